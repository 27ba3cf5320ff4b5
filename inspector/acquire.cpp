#include <errno.h>
#include <string.h>

#include "bus.h"
#include "inspector.h"
#include "stdio_guard.h"

PageImage id_page;
PageImage diag_page;

int acquire_page(int address)
{
    address &= 0xff;
    uint8_t *image = address == ADDR_ID_PAGE ? id_page : diag_page;

    // Each acquisition has a descriptor of its own, held until the process
    // ends.
    int fd = bus_open();
    if (fd < 0) {
        print_error("Unable to open device: %s\n", MODULE_DEVICE_PATH);
        return 1;
    }
    if (bus_bind(fd, address) < 0) {
        print_error("xio: Unable to initialise I2C: %s\n", strerror(errno));
        return 1;
    }
    // One SMBus transaction per byte: the slowest way, and the one every
    // adapter and every module's EEPROM answers.
    for (int offset = 0; offset < PAGE_LOWER_SIZE; offset++) {
        uint8_t value;
        if (bus_read_byte_data(fd, (uint8_t)offset, &value) != 0) {
            print_error("xio: Unable to read i2c address 0x%x: %s\n", address, strerror(errno));
            return 1;
        }
        image[offset] = value;
    }
    return 0;
}
