#include "reader.h"

#include "bus.h"
#include "live_values.h"

// A value read as two single bytes is taken when its MSB, read again after
// the LSB, has not moved; a module updating it is given this many tries.
enum { SETTLE_TRIES = 4 };

static int capabilities;
static int use_blocks;
static int use_words;

int reader_start(int fd)
{
    capabilities = 0;
    use_blocks = 0;
    use_words = 0;
    if (bus_capabilities(fd, &capabilities) != 0)
        return -1;
    use_blocks = (capabilities & BUS_CAN_READ_BLOCK) != 0;
    return 0;
}

int reader_uses_blocks(void)
{
    return use_blocks;
}

static int read_bytes(int fd, int offset, int length, uint8_t *page, int *first_failed)
{
    for (int i = 0; i < length; i++) {
        int rc = bus_read_byte_data(fd, (uint8_t)(offset + i), &page[offset + i]);
        if (rc != 0) {
            *first_failed = *first_failed && i == 0;
            return rc;
        }
    }
    *first_failed = 0;
    return 0;
}

int reader_read_run(int fd, int offset, int length, uint8_t *page, int *first_failed)
{
    if (!use_blocks)
        return read_bytes(fd, offset, length, page, first_failed);
    for (int done = 0; done < length; done += READER_BLOCK_MAX) {
        int n = length - done < READER_BLOCK_MAX ? length - done : READER_BLOCK_MAX;
        int rc = bus_read_block(fd, (uint8_t)(offset + done), &page[offset + done], n);
        if (rc != 0) {
            *first_failed = *first_failed && done == 0;
            return rc;
        }
    }
    *first_failed = 0;
    return 0;
}

int reader_read_first(int fd, uint8_t *page, int *first_failed)
{
    *first_failed = 1;
    int rc = reader_read_run(fd, 0, READER_BLOCK_MAX, page, first_failed);
    if (rc != 0 || !use_blocks)
        return rc;
    // A byte-IO module answers the block with byte 0 and zeros: byte 1,
    // read on its own, tells. Where it cannot tell (byte 1 is zero) the
    // module is read a byte at a time, which is whole either way.
    uint8_t alone = 0;
    if ((rc = bus_read_byte_data(fd, 1, &alone)) != 0)
        return rc;
    if (!block_read_whole(page, alone)) {
        use_blocks = 0;
        page[1] = alone;
        return read_bytes(fd, 2, READER_BLOCK_MAX - 2, page, first_failed);
    }
    return 0;
}

int reader_decide_values(int fd, const uint8_t *page)
{
    use_words = 0;
    if (use_blocks || !(capabilities & BUS_CAN_READ_WORD))
        return 0;
    int whole = smbus_reads_whole(fd, page);
    if (whole < 0)
        return -1;
    use_words = whole;
    return 0;
}

int reader_read_value(int fd, int offset, uint8_t *page)
{
    if (use_words)
        return smbus_read_value(fd, (uint8_t)offset, &page[offset]);
    for (int tries = 0; tries < SETTLE_TRIES; tries++) {
        uint8_t msb, lsb, again;
        if (bus_read_byte_data(fd, (uint8_t)offset, &msb) != 0 ||
            bus_read_byte_data(fd, (uint8_t)(offset + 1), &lsb) != 0 ||
            bus_read_byte_data(fd, (uint8_t)offset, &again) != 0)
            return -1;
        if (msb == again) {
            page[offset] = msb;
            page[offset + 1] = lsb;
            return 0;
        }
    }
    return -2;
}
