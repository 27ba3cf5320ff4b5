/*
 * Builds text in buffers the caller provides, with no allocation and no length checks, so the
 * sizes promised in metrics.h must hold.
 */
#include "metrics.h"

#include <string.h>

void format_decimal(char *out, int negative, uint32_t whole, uint32_t fraction, int decimals)
{
    char *p = out;
    // Zero never gets a sign, so "-0" cannot appear.
    if (negative && (whole || fraction))
        *p++ = '-';
    char digits[16];
    int count = 0;
    // Runs at least once, so a whole part of 0 still yields its digit. Digits come out lowest
    // first and are copied back reversed.
    do {
        digits[count++] = (char)('0' + whole % 10);
        whole /= 10;
    } while (whole);
    while (count)
        *p++ = digits[--count];
    // The fraction's digits, most significant first, without the trailing
    // zeros.
    for (int i = 0; i < decimals; i++) {
        // Filled from the right to the full width, which keeps leading zeros: fraction 390625 with
        // 8 decimals becomes 00390625, printed as ".00390625".
        digits[decimals - 1 - i] = (char)('0' + fraction % 10);
        fraction /= 10;
    }
    int kept = decimals;
    while (kept > 0 && digits[kept - 1] == '0')
        kept--;
    if (kept)
        *p++ = '.';
    for (int i = 0; i < kept; i++)
        *p++ = digits[i];
    *p = 0;
}

int escape_label(char *out, const char *text, int length)
{
    int n = 0;
    for (int i = 0; i < length; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c == '\\' || c == '"') {
            out[n++] = '\\';
            out[n++] = (char)c;
        } else if (c == '\n') {
            out[n++] = '\\';
            out[n++] = 'n';
        } else
            out[n++] = c >= 0x20 && c <= 0x7e ? (char)c : '?';
    }
    out[n] = 0;
    return n;
}

int module_text_label(char *out, const uint8_t *field, int length)
{
    // Trimmed before escaping, while padding NULs are still NULs and not '?'. A field of padding
    // alone gives an empty label.
    while (length > 0 && (field[length - 1] == ' ' || field[length - 1] == 0))
        length--;
    return escape_label(out, (const char *)field, length);
}
