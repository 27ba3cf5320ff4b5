// Module image files as people bring them: raw pages as `ethtool -m DEV raw
// on` saves them, i2cdump's byte-mode text as posted in forums, and the
// inspector's own -d dump.

#include <stdio.h>
#include <string.h>

#include "modsim.h"

namespace modsim {
namespace {

int hex_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Text dumps: rows "00: 03 04 07 ..." as i2cdump's byte mode prints them, or
// "00:  03  04  07 ..." as the inspector's -d file does. Each row label is
// followed by 16 two-digit bytes; whatever comes after them (the character
// column) is ignored. Returns the rows seen, or -1 with the reason.
int parse_text_dump(const uint8_t *text, size_t length, uint8_t *page, char *error,
                    size_t error_size)
{
    int rows_seen[16] = {0};
    int rows = 0;
    size_t i = 0;
    while (i < length) {
        size_t end = i;
        while (end < length && text[end] != '\n')
            end++;
        const uint8_t *line = text + i;
        size_t n = end - i;
        i = end + 1;
        if (n < 3 || line[2] != ':' || hex_value(line[0]) < 0 || hex_value(line[1]) < 0)
            continue; // header or blank line
        int row = hex_value(line[0]) * 16 + hex_value(line[1]);
        if (row % 16 != 0) {
            snprintf(error, error_size, "row label %.2s is not a multiple of 0x10", (const char *)line);
            return -1;
        }
        size_t p = 3;
        for (int b = 0; b < 16; b++) {
            while (p < n && line[p] == ' ')
                p++;
            if (p + 2 > n || hex_value(line[p]) < 0 || hex_value(line[p + 1]) < 0 ||
                (p + 2 < n && line[p + 2] != ' ')) {
                snprintf(error, error_size,
                         "row %.2s: byte %d is not two hex digits (XX marks a byte i2cdump could "
                         "not read)",
                         (const char *)line, b);
                return -1;
            }
            page[row + b] = (uint8_t)(hex_value(line[p]) * 16 + hex_value(line[p + 1]));
            p += 2;
        }
        if (!rows_seen[row / 16]) {
            rows_seen[row / 16] = 1;
            rows++;
        }
    }
    return rows;
}

} // namespace

int parse_image(const uint8_t *data, size_t size, uint8_t *first, uint8_t *second, char *error,
                size_t error_size)
{
    if (size == PAGE_BYTES) {
        memcpy(first, data, PAGE_BYTES);
        return 1;
    }
    if (size == 2 * PAGE_BYTES) {
        memcpy(first, data, PAGE_BYTES);
        memcpy(second, data + PAGE_BYTES, PAGE_BYTES);
        return 2;
    }
    // A text dump fills a page of its own, so that a malformed one leaves
    // the module as it was.
    uint8_t page[PAGE_BYTES] = {0};
    int rows = parse_text_dump(data, size, page, error, error_size);
    if (rows < 0)
        return 0;
    if (rows == 16) {
        memcpy(first, page, PAGE_BYTES);
        return 1;
    }
    if (rows > 0)
        snprintf(error, error_size, "a text dump needs all 16 rows 00: to f0:, found %d", rows);
    else
        snprintf(error, error_size,
                 "%zu bytes is not a module image: give 256 bytes (one page), 512 bytes (A0h then "
                 "A2h, as ethtool -m writes them raw), or the text of i2cdump's byte mode or of a "
                 "modscope-generic -d dump",
                 size);
    return 0;
}

} // namespace modsim
