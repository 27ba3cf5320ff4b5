// -d FILE: page A0h as a hex and character table, for the operator's records.

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "inspector.h"
#include "stdio_guard.h"

static const char dump_header[] =
    "     0   1   2   3   4   5   6   7   8   9   a   b   c   d   e   f   0123456789abcdef";

// Erased EEPROM (0xFF) and unset bytes (0x00) show as dots, other bytes that
// are not printable ASCII as question marks.
char dump_char(uint8_t byte)
{
    if (byte == 0x00 || byte == 0xff)
        return '.';
    if (byte >= 0x20 && byte <= 0x7e)
        return (char)byte;
    return '?';
}

static void write_char_column(FILE *file, const uint8_t *row)
{
    for (int i = 0; i < 16; i++)
        fputc(dump_char(row[i]), file);
}

// Each row's gap and character column are written at the start of the
// next row; the last row gets its own at the end.
void write_dump(FILE *file, const uint8_t *page)
{
    fputs(dump_header, file);
    for (int i = 0; i < PAGE_SIZE; i++) {
        if (i % 16 == 0) {
            fputs("  ", file);
            if (i > 0)
                write_char_column(file, page + i - 16);
            fprintf(file, "\n%02x:", i);
        }
        fprintf(file, "  %02x", page[i]);
    }
    fputs("  ", file);
    write_char_column(file, page + PAGE_SIZE - 16);
}

int dump_id_page(const char *path)
{
    if (acquire_page(ADDR_ID_PAGE) != 0)
        finish(1);

    FILE *file = fopen(path, "w");
    if (!file) {
        print_error("File not created okay, errno = %s\n", strerror(errno));
        return 1;
    }
    printf("Dump eeprom contents to %s\n", path);
    write_dump(file, id_page);

    // The table is smaller than the stream's buffer, so every write error
    // shows here, with its errno.
    int failed = fflush(file) != 0 || ferror(file);
    int error = errno;
    if (fclose(file) != 0 && !failed) {
        failed = 1;
        error = errno;
    }
    if (failed) {
        print_error("File not written okay, errno = %s\n", strerror(error));
        return 1;
    }
    return 0;
}
