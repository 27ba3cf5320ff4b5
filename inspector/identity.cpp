// -r and -c: what the module says about itself.

#include <stdio.h>

#include "inspector.h"
#include "module_text.h"
#include "stdio_guard.h"

static const double version = 0.2;

// Connector codes (byte 2), as SFF-8024 names them.
static const struct {
    uint8_t code;
    const char *name;
} connector_names[] = {
    {0x00, "Unknown"},
    {0x01, "SC"},
    {0x02, "Fibre Channel Style 1 copper connector"},
    {0x03, "Fibre Channel Style 2 copper connector"},
    {0x04, "BNC/TNC"},
    {0x05, "Fibre Channel coaxial headers"},
    {0x06, "FiberJack"},
    {0x07, "LC"},
    {0x08, "MT-RJ"},
    {0x09, "MU"},
    {0x0a, "SG"},
    {0x0b, "Optical pigtail"},
    {0x0c, "MPO 1x12"},
    {0x0d, "MPO 2x16"},
    {0x20, "HSSDC II"},
    {0x21, "Copper pigtail"},
    {0x22, "RJ45"},
    {0x23, "No separable connector"},
    {0x24, "MXC 2x16"},
    {0x25, "CS optical connector"},
    {0x26, "SN optical connector"},
    {0x27, "MPO 2x12"},
    {0x28, "MPO 1x16"},
};

enum { CONNECTOR_VENDOR_SPECIFIC = 0x80 };

const char *connector_name(uint8_t code)
{
    for (const auto &row : connector_names)
        if (row.code == code)
            return row.name;
    return code >= CONNECTOR_VENDOR_SPECIFIC ? "Vendor specific" : "Reserved";
}

// The first row whose bits are set in its compliance byte names the class.
// Ethernet (byte 6) goes before 10G Ethernet (byte 3): a dual-rate module is
// reported by its 1G side.
static const struct {
    uint8_t offset;
    uint8_t mask;
    const char *line;
} transceiver_classes[] = {
    {ID_TRANSCEIVER_6, 0x10, "\nTransceiver is 100Base FX"},
    {ID_TRANSCEIVER_6, 0x08, "\nTransceiver is 1000Base TX"},
    {ID_TRANSCEIVER_6, 0x04, "\nTransceiver is 1000Base CX"},
    {ID_TRANSCEIVER_6, 0x02, "\nTransceiver is 1000Base LX"},
    {ID_TRANSCEIVER_6, 0x01, "\nTransceiver is 1000Base SX"},
    {ID_TRANSCEIVER_3, 0x40, "\nTransceiver is 10GBase-ER"},
    {ID_TRANSCEIVER_3, 0x20, "\nTransceiver is 10GBase-LRM"},
    {ID_TRANSCEIVER_3, 0x10, "\nTransceiver is 10GBase-LR"},
    {ID_TRANSCEIVER_4, 0x0c, "\nTransceiver is 10GBase-ZR"},
    {ID_TRANSCEIVER_3, 0x08, "\nTransceiver is 10GBase-SR"},
};

const char *transceiver_line(const uint8_t *page)
{
    for (const auto &row : transceiver_classes)
        if (page[row.offset] & row.mask)
            return row.line;
    return "\nTransceiver is unknown";
}

// The ASCII fields are space padded but may stop early at a zero byte.
static void print_text_field(const uint8_t *page, const char *format, int offset, int length)
{
    char text[ID_VENDOR_NAME_LEN + 1];
    for (int i = 0; i < length; i++)
        text[i] = (char)module_text_byte(page[offset + i]);
    text[length] = 0;
    printf(format, text);
}

void print_identity(const uint8_t *page)
{
    printf("Connector Type = %s", connector_name(page[ID_CONNECTOR]));
    printf("%s", transceiver_line(page));
    printf("\nWavelength = %d.%d", page[ID_WAVELENGTH] << 8 | page[ID_WAVELENGTH + 1],
           page[ID_WAVELENGTH_FRACTION]);
    print_text_field(page, "\nVendor = %s", ID_VENDOR_NAME, ID_VENDOR_NAME_LEN);
    print_text_field(page, "\nPartnumber = %s", ID_VENDOR_PN, ID_VENDOR_PN_LEN);
    print_text_field(page, "\nSerial = %s", ID_VENDOR_SN, ID_VENDOR_SN_LEN);
    print_text_field(page, "\ndate = %s", ID_DATE_CODE, ID_DATE_CODE_LEN);
}

int report_identity(void)
{
    printf("modscope-generic Version:%0.1f\n\n", version);
    if (acquire_page(ADDR_ID_PAGE) != 0)
        finish(1);
    print_identity(id_page);

    // A repair that failed is reported, but the report goes on.
    int failed = verify_checksum(0, ID_CC_BASE);
    failed |= verify_checksum(ID_CC_BASE + 1, ID_CC_EXT);

    if (id_page[ID_DIAG_MON_TYPE] & DIAG_MON_IMPLEMENTED_MASK)
        failed |= report_diagnostics();
    return failed;
}
