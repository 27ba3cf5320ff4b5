#include <errno.h>
#include <string.h>

#include "bus.h"
#include "inspector.h"
#include "live_values.h"
#include "stdio_guard.h"

PageImage id_page;
PageImage diag_page;
int id_page_acquired;

static int read_failed(int address)
{
    print_error("xio: Unable to read i2c address 0x%x: %s\n", address, strerror(errno));
    return 1;
}

// Each acquisition has a descriptor of its own, held until the process
// ends. The descriptor bound to address, or -1 after a message.
static int open_module(int address)
{
    int fd = bus_open();
    if (fd < 0) {
        print_error("Unable to open device: %s\n", MODULE_DEVICE_PATH);
        return -1;
    }
    if (bus_bind(fd, address) < 0) {
        print_error("xio: Unable to initialise I2C: %s\n", strerror(errno));
        return -1;
    }
    return fd;
}

int acquire_page(int address)
{
    address &= 0xff;
    uint8_t *image = address == ADDR_ID_PAGE ? id_page : diag_page;

    int fd = open_module(address);
    if (fd < 0)
        return 1;
    // One SMBus transaction per byte: the slowest way, and the one every
    // adapter and every module's EEPROM answers. The live values of A2h
    // are the exception: each is one word read, so that it is the value
    // the module held, where the adapter and the module can read a word.
    int whole = 0;
    for (int offset = 0; offset < PAGE_LOWER_SIZE; offset++) {
        int rc;
        if (address == ADDR_DIAG_PAGE && offset == DIAG_LIVE_VALUES) {
            whole = smbus_reads_whole(fd, image);
            if (whole < 0)
                return read_failed(address);
        }
        if (whole && is_live_value(offset)) {
            rc = smbus_read_value(fd, (uint8_t)offset, image + offset);
            offset++;
        } else
            rc = bus_read_byte_data(fd, (uint8_t)offset, image + offset);
        if (rc != 0)
            return read_failed(address);
    }
    if (address == ADDR_ID_PAGE)
        id_page_acquired = 1;
    return 0;
}

int acquire_id_byte(int offset, uint8_t *value)
{
    int fd = open_module(ADDR_ID_PAGE);
    if (fd < 0)
        return 1;
    if (bus_read_byte_data(fd, (uint8_t)offset, value) != 0)
        return read_failed(ADDR_ID_PAGE);
    return 0;
}
