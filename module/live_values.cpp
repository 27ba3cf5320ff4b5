/*
 * Decides whether two-byte reads of the module can be trusted, by repeating as one transfer a pair
 * already read byte by byte and comparing. The image passed in must therefore come from
 * single-byte reads, or the comparison proves nothing.
 */
#include "live_values.h"

#include <errno.h>

#include "bus.h"
#include "sff8472.h"

// Set by the adapter's first refusal of a word read, for the rest of the run.
static int word_reads_refused;

int is_live_value(int offset)
{
    return offset >= DIAG_LIVE_VALUES && offset < diag_live_offset(DIAG_QUANTITY_COUNT) &&
           (offset - DIAG_LIVE_VALUES) % 2 == 0;
}

int whole_read_probe(const uint8_t *image)
{
    // With bytes 5A 00 D8 00 55 0A the answer is 4, since a zero second byte looks the same from
    // either kind of module.
    for (int offset = 0; offset < DIAG_LIVE_VALUES; offset += 2)
        if (image[offset + 1] != 0)
            return offset;
    return -1;
}

int probe_read_whole(const uint8_t *image, int probe, const uint8_t pair[2])
{
    return pair[0] == image[probe] && pair[1] == image[probe + 1];
}

int block_read_whole(const uint8_t *block, uint8_t second_alone)
{
    return second_alone != 0 && block[1] == second_alone;
}

static int read_word(int fd, uint8_t offset, uint8_t bytes[2])
{
    int rc = bus_read_word_data(fd, offset, bytes);
    // Only this error is remembered; other failures may pass, so a later call tries again.
    if (rc != 0 && errno == EOPNOTSUPP)
        word_reads_refused = 1;
    return rc;
}

int smbus_reads_whole(int fd, const uint8_t *image)
{
    int probe = whole_read_probe(image);
    if (probe < 0 || word_reads_refused)
        return 0;
    uint8_t pair[2];
    // A refusal is an answer, 0, and the caller can fall back to byte reads; -1 is kept for a
    // transfer that really failed.
    if (read_word(fd, (uint8_t)probe, pair) != 0)
        return word_reads_refused ? 0 : -1;
    return probe_read_whole(image, probe, pair);
}

int smbus_read_value(int fd, uint8_t offset, uint8_t bytes[2])
{
    return bus_read_word_data(fd, offset, bytes);
}
