// Whole-page reads through plain I2C transfers, and their hex listing.

#include <errno.h>
#include <stdio.h>

#include "bus.h"
#include "reporter.h"

// A transfer that moved no byte without an error from the kernel is
// reported as EIO.
static page_read failed(const char *call, long rc)
{
    return {call, rc < 0 ? errno : EIO};
}

// The page through the EEPROM's own address counter: one offset write, then
// 256 one-byte reads. Another master's transfer between them moves the
// counter, so this is only for an adapter that cannot do better.
static page_read read_through_counter(uint8_t *image)
{
    uint8_t transfer = 0;
    long rc = bus_write_offset(bus_fd, transfer);
    if (rc != 1)
        return failed("write < 0", rc);
    for (int i = 0; i < PAGE_SIZE; i++) {
        rc = bus_read_byte(bus_fd, &transfer);
        if (rc != 1)
            return failed("read < 0", rc);
        image[i] = transfer;
    }
    return {nullptr, 0};
}

// Every byte is one combined transfer that names its offset, as the
// kernel's SFP driver reads the module: the bus is shared with that driver,
// hwmon and monitoring scripts, and any transfer of theirs between an offset
// write and a read would move the EEPROM's address counter under the page.
// The plain offset write first is what tells an empty cage (ENXIO) or an
// SMBus-only controller (EOPNOTSUPP) apart. An adapter without repeated
// START refuses combined transfers with EOPNOTSUPP on the first byte; the
// page is then read through the address counter. The first transfer that
// fails ends the read, so nothing but the module's own bytes is listed.
page_read read_whole_page(uint8_t *image, int address)
{
    uint8_t transfer = 0;
    long rc = bus_write_offset(bus_fd, transfer);
    if (rc != 1)
        return failed("write < 0", rc);
    rc = bus_read_at(bus_fd, address, 0, &transfer);
    if (rc < 0 && errno == EOPNOTSUPP)
        return read_through_counter(image);
    for (int i = 0; i < PAGE_SIZE; i++) {
        if (i > 0)
            rc = bus_read_at(bus_fd, address, (uint8_t)i, &transfer);
        if (rc != 2)
            return failed("read < 0", rc);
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
