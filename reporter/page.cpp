// Whole-page reads through plain I2C transfers, and their hex listing.

#include <errno.h>
#include <stdio.h>

#include "bus.h"
#include "live_values.h"
#include "reporter.h"

// A transfer that moved no byte without an error from the kernel is
// reported as EIO.
static page_read failed(const char *call, long rc)
{
    return {call, rc < 0 ? errno : EIO};
}

static const page_read read_ok = {nullptr, 0};

// The live values of A2h are each read in one transfer of two bytes, so
// that each is a value the module held, once the probe pair (see
// live_values.h) has shown that the module answers such a read whole.
// Every other byte is a transfer of its own.
static int field_length(int offset, int whole)
{
    return whole && is_live_value(offset) ? 2 : 1;
}

// Whether the probe pair reads whole in one combined transfer.
static page_read combined_probe(const uint8_t *image, int address, int *whole)
{
    int probe = whole_read_probe(image);
    if (probe < 0)
        return read_ok;
    uint8_t pair[2];
    long rc = bus_read_at(bus_fd, address, (uint8_t)probe, pair, 2);
    if (rc != 2)
        return failed("read < 0", rc);
    *whole = probe_read_whole(image, probe, pair);
    return read_ok;
}

// Through the counter: the probe pair from its own offset, then the counter
// put back where the page read stands.
static page_read counter_probe(const uint8_t *image, int resume, int *whole)
{
    int probe = whole_read_probe(image);
    if (probe < 0)
        return read_ok;
    uint8_t pair[2];
    long rc = bus_write_offset(bus_fd, (uint8_t)probe);
    if (rc != 1)
        return failed("write < 0", rc);
    rc = bus_read_bytes(bus_fd, pair, 2);
    if (rc != 2)
        return failed("read < 0", rc);
    *whole = probe_read_whole(image, probe, pair);
    rc = bus_write_offset(bus_fd, (uint8_t)resume);
    if (rc != 1)
        return failed("write < 0", rc);
    return read_ok;
}

// The page through the EEPROM's own address counter: one offset write, then
// one read per byte or live value. Another master's transfer between them
// moves the counter, so this is only for an adapter that cannot do better.
static page_read read_through_counter(uint8_t *image, int address)
{
    long rc = bus_write_offset(bus_fd, 0);
    if (rc != 1)
        return failed("write < 0", rc);
    int whole = 0;
    for (int i = 0, length; i < PAGE_SIZE; i += length) {
        if (address == ADDR_DIAG_PAGE && i == DIAG_LIVE_VALUES) {
            page_read probed = counter_probe(image, i, &whole);
            if (probed.failed_call)
                return probed;
        }
        length = field_length(i, whole);
        rc = bus_read_bytes(bus_fd, image + i, length);
        if (rc != length)
            return failed("read < 0", rc);
    }
    return read_ok;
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
    long rc = bus_write_offset(bus_fd, 0);
    if (rc != 1)
        return failed("write < 0", rc);
    rc = bus_read_at(bus_fd, address, 0, image, 1);
    if (rc < 0 && errno == EOPNOTSUPP)
        return read_through_counter(image, address);
    int whole = 0;
    for (int i = 0, length; i < PAGE_SIZE; i += length) {
        if (address == ADDR_DIAG_PAGE && i == DIAG_LIVE_VALUES) {
            page_read probed = combined_probe(image, address, &whole);
            if (probed.failed_call)
                return probed;
        }
        length = field_length(i, whole);
        if (i > 0)
            rc = bus_read_at(bus_fd, address, (uint8_t)i, image + i, length);
        if (rc != 2)
            return failed("read < 0", rc);
    }
    return read_ok;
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
