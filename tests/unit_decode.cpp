// Decoding that depends on bytes alone.

#include <math.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include "inspector.h"
#include "reporter.h"

namespace {

TEST(ConnectorNames, StandardVendorAndReservedCodes)
{
    const std::pair<int, const char *> cases[] = {
        {0x00, "Unknown"},        {0x07, "LC"},
        {0x0b, "Optical pigtail"}, {0x0c, "MPO 1x12"},
        {0x0d, "MPO 2x16"},       {0x0e, "Reserved"},
        {0x0f, "Reserved"},       {0x10, "Reserved"},
        {0x1f, "Reserved"},       {0x20, "HSSDC II"},
        {0x22, "RJ45"},           {0x28, "MPO 1x16"},
        {0x29, "Reserved"},       {0x7f, "Reserved"},
        {0x80, "Vendor specific"}, {0xff, "Vendor specific"},
    };
    for (auto [code, name] : cases)
        EXPECT_STREQ(connector_name((uint8_t)code), name) << code;
}

TEST(TransceiverClass, DecisionOrderAndMasks)
{
    struct Case {
        uint8_t byte3, byte4, byte6;
        const char *line;
    } cases[] = {
        {0x10, 0x00, 0x01, "\nTransceiver is 1000Base SX"}, // byte 6 wins over byte 3
        {0x00, 0x00, 0x00, "\nTransceiver is unknown"},
        {0x80, 0x00, 0x00, "\nTransceiver is unknown"}, // no row tests bit 7
        {0x00, 0x04, 0x00, "\nTransceiver is 10GBase-ZR"},
        {0x00, 0x08, 0x00, "\nTransceiver is 10GBase-ZR"},
        {0x00, 0x00, 0x10, "\nTransceiver is 100Base FX"},
        {0x00, 0x00, 0x20, "\nTransceiver is unknown"},
        {0x00, 0x00, 0x08, "\nTransceiver is 1000Base TX"},
        {0x00, 0x00, 0x04, "\nTransceiver is 1000Base CX"},
        {0x00, 0x00, 0x02, "\nTransceiver is 1000Base LX"},
        {0x40, 0x00, 0x00, "\nTransceiver is 10GBase-ER"},
        {0x20, 0x00, 0x00, "\nTransceiver is 10GBase-LRM"},
        {0x18, 0x00, 0x00, "\nTransceiver is 10GBase-LR"},
        {0x08, 0x0c, 0x00, "\nTransceiver is 10GBase-ZR"}, // ZR is tested before SR
        {0x08, 0x00, 0x00, "\nTransceiver is 10GBase-SR"},
    };
    for (const auto &c : cases) {
        PageImage page = {};
        page[ID_TRANSCEIVER_3] = c.byte3;
        page[ID_TRANSCEIVER_4] = c.byte4;
        page[ID_TRANSCEIVER_6] = c.byte6;
        EXPECT_STREQ(transceiver_line(page), c.line)
            << std::hex << +c.byte3 << " " << +c.byte4 << " " << +c.byte6;
    }
}

TEST(Checksum, LowEightBitsOfThePlainSum)
{
    PageImage page = {};
    for (int i = 0; i < 63; i++)
        page[i] = 0xff;
    EXPECT_EQ(page_checksum(page, 0, 63), (63 * 0xff) & 0xff);
    EXPECT_EQ(page_checksum(page, 64, 95), 0);
}

std::string formatted(const char *format, double value)
{
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

TEST(InspectorScaling, LiveValuesAndDbm)
{
    struct Case {
        int quantity;
        uint8_t hi, lo;
        const char *format;
        bool dbm;
        const char *text;
    } cases[] = {
        {DIAG_TEMPERATURE, 0x19, 0x80, "%4.2f", false, "25.50"},
        {DIAG_TEMPERATURE, 0xff, 0x80, "%4.2f", false, "-0.50"},
        {DIAG_TEMPERATURE, 0xff, 0x00, "%g", false, "-1"},
        {DIAG_TEMPERATURE, 0x80, 0x00, "%g", false, "-128"},
        {DIAG_VCC, 0x80, 0xe8, "%4.2f", false, "3.30"},
        {DIAG_VCC, 0xff, 0xff, "%.4f", false, "6.5535"},
        {DIAG_TX_BIAS, 0x0d, 0x48, "%4.2f", false, "6.80"},
        {DIAG_TX_POWER, 0x27, 0x10, "%4.2f", true, "0.00"},
        {DIAG_TX_POWER, 0x03, 0xe8, "%4.2f", true, "-10.00"},
        {DIAG_RX_POWER, 0x00, 0x00, "%4.2f", true, "-inf"},
    };
    for (const auto &c : cases) {
        PageImage page = {};
        page[diag_live_offset(c.quantity)] = c.hi;
        page[diag_live_offset(c.quantity) + 1] = c.lo;
        double value = diag_value(page, c.quantity);
        if (c.dbm)
            value = milliwatts_to_dbm(value);
        EXPECT_EQ(formatted(c.format, (float)value), c.text) << c.quantity;
    }
}

TEST(DumpCharacters, DotsQuestionMarksAndPrintables)
{
    const std::pair<int, char> cases[] = {{0x00, '.'}, {0xff, '.'}, {0x41, 'A'}, {0x20, ' '},
                                          {0x7e, '~'}, {0x7f, '?'}, {0x80, '?'}, {0x1f, '?'}};
    for (auto [byte, c] : cases)
        EXPECT_EQ(dump_char((uint8_t)byte), c) << byte;
}

TEST(ReporterScaling, SinglePrecisionQuotients)
{
    struct Case {
        uint8_t hi, lo;
        uint16_t scale;
        int is_signed;
        const char *format;
        const char *text;
    } cases[] = {
        {0x80, 0x00, 256, 1, "% 7.2f", "-128.00"},
        {0x7f, 0xff, 256, 1, "% 7.2f", " 128.00"},
        {0xff, 0xff, 10, 1, "% 5.2f", "-0.10"},
        {0xff, 0xff, 10000, 0, "% 4.2f", " 6.55"},
        {0x27, 0x10, 10000, 0, "% 2.3f", " 1.000"},
        {0x00, 0x19, 10000, 0, "%.3f", "0.002"}, // 0.003 in double precision
    };
    for (const auto &c : cases) {
        const uint8_t p[2] = {c.hi, c.lo};
        EXPECT_EQ(formatted(c.format, decode_raw(p, c.scale, c.is_signed)), c.text)
            << std::hex << +c.hi << +c.lo;
    }
}

} // namespace

namespace {

TEST(TaggedLines, MarkersByKind)
{
    const std::pair<int, const char *> cases[] = {
        {MarkAll, "[∀] m\n"}, {MarkPlus, "[+] m\n"}, {MarkBang, "[!] m\n"},
        {MarkQuery, "[?] m\n"}, {5, "[] m\n"},       {-1, "[] m\n"}};
    for (auto [kind, line] : cases) {
        testing::internal::CaptureStdout();
        print_tagged(kind, "m");
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), line) << kind;
    }
    EXPECT_EQ(std::string("∀"), "\xe2\x88\x80");
}

} // namespace
