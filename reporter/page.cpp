// Whole-page reads through plain I2C transfers, and their hex listing.

#include <errno.h>
#include <stdio.h>

#include "bus.h"
#include "reporter.h"

// One offset write, then the EEPROM's own address counter walks the page:
// 257 transfers per page. The first transfer that fails ends the read, so
// nothing but the module's own bytes is ever listed. A transfer that moved
// no byte without an error from the kernel is reported as EIO.
page_read read_whole_page(uint8_t *image)
{
    uint8_t transfer = 0;
    long rc = bus_write_offset(bus_fd, transfer);
    if (rc != 1)
        return {"write < 0", rc < 0 ? errno : EIO};
    for (int i = 0; i < PAGE_SIZE; i++) {
        rc = bus_read_byte(bus_fd, &transfer);
        if (rc != 1)
            return {"read < 0", rc < 0 ? errno : EIO};
        image[i] = transfer;
    }
    return {nullptr, 0};
}

void print_hex_listing(const uint8_t *image)
{
    for (int row = 0; row < PAGE_SIZE; row += 16) {
        const uint8_t *b = image + row;
        printf("%02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X\n",
               b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
               b[13], b[14], b[15]);
    }
}

void print_page(const uint8_t *image, page_read result)
{
    if (!result.failed_call) {
        print_hex_listing(image);
        return;
    }
    print_tagged(MarkBang, result.failed_call);
    printf("Errno: %i\n", result.error);
}
