// The interpreted identity block of page A0h.

#include <stdio.h>

#include "module_text.h"
#include "reporter.h"

// Text fields keep their width: each byte is one character, module text
// made safe for the terminal. The OUI is three numbers, not text.
static void print_field(const uint8_t *image, const char *format, const char *label, int start,
                        int count, int is_text)
{
    printf("%s: ", label);
    // Both arms of the conditional promote to int, so one argument serves %c and %02X alike.
    // Padding is kept, and a zero byte does not cut the field short.
    for (int i = start; i < start + count; i++)
        printf(format, is_text ? module_text_byte(image[i]) : image[i]);
    printf("\n");
}

// Rows print in this order, not by offset. The format and is_text must agree: a %c row with
// is_text 0 would send raw module bytes to the terminal.
static const struct {
    const char *format;
    const char *label;
    uint8_t start;
    uint8_t count;
    uint8_t is_text;
} identity_fields[] = {
    {"%c", "Hersteller", ID_VENDOR_NAME, ID_VENDOR_NAME_LEN, 1},
    {"%02X", "OUI", ID_VENDOR_OUI, ID_VENDOR_OUI_LEN, 0},
    {"%c", "Rev", ID_VENDOR_REV, ID_VENDOR_REV_LEN, 1},
    {"%c", "PN", ID_VENDOR_PN, ID_VENDOR_PN_LEN, 1},
    {"%c", "SN", ID_VENDOR_SN, ID_VENDOR_SN_LEN, 1},
    {"%c", "DC", ID_DATE_CODE, ID_DATE_CODE_SHORT_LEN, 1},
};

// Needs the bytes up to 89 filled in, the last one the date code takes; main calls it only after a
// complete page read.
void print_identity_fields(const uint8_t *image)
{
    for (const auto &field : identity_fields)
        print_field(image, field.format, field.label, field.start, field.count, field.is_text);

    printf("Typ: 0x%02X\n", image[ID_IDENTIFIER]);
    printf("Connector: 0x%02X\n", image[ID_CONNECTOR]);
    printf("Bitrate: %u MBd\n", image[ID_BR_NOMINAL] * 100u);
    // The high byte comes first: 0x03 0x52 gives 3 * 256 + 82 = 850 nm.
    printf("Wavelength: %u nm\n", image[ID_WAVELENGTH] * 256u + image[ID_WAVELENGTH + 1]);
    printf("             %-6s %-6s %-6s %-6s %-6s\n", "SM", "OM1", "OM2", "OM3", "OM4");
    // OM1 is stored after OM2, so the arguments follow the column heads, not the offsets. Adding
    // 0u makes the kilometre byte unsigned for %u, as 10u does for the rest.
    printf("Max length: %3u km %4u m %4u m %4u m %4u m\n", image[ID_LENGTH_SMF_KM] + 0u,
           image[ID_LENGTH_OM1] * 10u, image[ID_LENGTH_OM2] * 10u, image[ID_LENGTH_OM3] * 10u,
           image[ID_LENGTH_OM4] * 10u);

    // The end is exclusive, so byte 63 is not summed into itself. A mismatch is only reported: the
    // fields are already printed and the exit status does not change.
    uint8_t sum = page_checksum(image, 0, ID_CC_BASE);
    printf("Datacheck : ");
    if (sum == image[ID_CC_BASE])
        printf("OK 0x%02X\n", sum);
    else
        printf("ERROR: 0x%02X vs. 0x%02X\n", sum, image[ID_CC_BASE]);
}
