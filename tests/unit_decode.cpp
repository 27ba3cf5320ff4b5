// Decoding that depends on bytes alone.

#include <math.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include "inspector.h"
#include "reporter.h"

namespace {

// The two unassigned ranges are sampled at their edges: 0x0e to 0x1f between MPO 2x16 and HSSDC
// II, and 0x29 to 0x7f below the vendor block, which starts at 0x80. A new code taken from a gap
// needs its own row here.
TEST(ConnectorNames, StandardVendorAndReservedCodes)
{
    // Every code SFF-8024 assigns, pinned with its name, and the gaps.
    const std::pair<int, const char *> cases[] = {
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
        {0x0e, "Reserved"},
        {0x0f, "Reserved"},
        {0x10, "Reserved"},
        {0x1f, "Reserved"},
        {0x20, "HSSDC II"},
        {0x21, "Copper pigtail"},
        {0x22, "RJ45"},
        {0x23, "No separable connector"},
        {0x24, "MXC 2x16"},
        {0x25, "CS optical connector"},
        {0x26, "SN optical connector"},
        {0x27, "MPO 2x12"},
        {0x28, "MPO 1x16"},
        {0x29, "Reserved"},
        {0x7f, "Reserved"},
        {0x80, "Vendor specific"},
        {0xff, "Vendor specific"},
    };
    for (auto [code, name] : cases)
        EXPECT_STREQ(connector_name((uint8_t)code), name) << code;
}

// One bit is enough to choose a class, so what matters is which byte is asked first. The row 0x10,
// 0x00, 0x01 has both an LR bit and the SX bit set and must come out as SX.
TEST(TransceiverClass, DecisionOrderAndMasks)
{
    struct Case {
        uint8_t byte3, byte4, byte6;
        const char *line;
        // Rows that leave this out get 0 from aggregate initialization; only the last row sets it,
        // to show that 0xff in bytes 5 and 7 still yields unknown.
        uint8_t others;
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
        // Bits no class tests.
        {0x07, 0x00, 0x00, "\nTransceiver is unknown"},
        {0x00, 0xf3, 0x00, "\nTransceiver is unknown"},
        {0x00, 0x00, 0xe0, "\nTransceiver is unknown"},
        {0x00, 0x00, 0x00, "\nTransceiver is unknown", 0xff},
    };
    // The page is rebuilt zeroed for each row, so no bit of one case can decide the next.
    for (const auto &c : cases) {
        // Offsets as SFF-8472 numbers the compliance bytes; byte 5 (SONET
        // and others) and byte 7 are tested by no class.
        PageImage page = {};
        page[3] = c.byte3;
        page[4] = c.byte4;
        page[6] = c.byte6;
        page[5] = page[7] = c.others;
        // The unary plus promotes the bytes to int; streamed as uint8_t they would print as
        // characters.
        EXPECT_STREQ(transceiver_line(page), c.line)
            << std::hex << +c.byte3 << " " << +c.byte4 << " " << +c.byte6;
    }
}

// The second argument is the first byte summed and the third is the end, itself excluded. Both
// stored checksum positions hold nonzero values so that an off-by-one shows: including byte 63
// would give 0x38 instead of 0xc1, and including byte 95 would give 0x58 instead of 0x03.
TEST(Checksum, LowEightBitsOfThePlainSum)
{
    PageImage page = {};
    for (int i = 0; i < 63; i++)
        page[i] = 0xff;
    page[63] = 0x77; // the stored byte is not summed
    page[64] = 0x01;
    page[94] = 0x02;
    page[95] = 0x55;
    EXPECT_EQ(page_checksum(page, 0, 63), 0xc1); // 63 * 0xff = 0x3ec1
    EXPECT_EQ(page_checksum(page, 64, 95), 0x03);
}

// Shared by both scaling tests, which compare printed text instead of floating-point values. The
// format must consume exactly one double, and output beyond 63 characters would be cut.
std::string formatted(const char *format, double value)
{
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

// Each expected text follows from the big-endian count and its unit. Temperature is signed in
// 1/256 degree: 0xff80 is -128, hence -0.50. Bias steps by 0.002 mA: 0x0d48 is 3400, hence 6.80.
// Power steps by 0.0001 mW: 0x03e8 is 1000, so 0.1 mW, hence -10.00 dBm. A zero power count has no
// finite logarithm and must print as -inf.
TEST(InspectorScaling, LiveValuesAndDbm)
{
    struct Case {
        int quantity; // k: 0 temperature, 1 VCC, 2 bias, 3 TX power, 4 RX power
        uint8_t hi, lo;
        const char *format;
        bool dbm;
        const char *text;
    } cases[] = {
        {0, 0x19, 0x80, "%4.2f", false, "25.50"},
        {0, 0xff, 0x80, "%4.2f", false, "-0.50"},
        {0, 0xff, 0x00, "%g", false, "-1"},
        {0, 0x80, 0x00, "%g", false, "-128"},
        {1, 0x80, 0xe8, "%4.2f", false, "3.30"},
        {1, 0xff, 0xff, "%.4f", false, "6.5535"},
        {2, 0x0d, 0x48, "%4.2f", false, "6.80"},
        {3, 0x27, 0x10, "%4.2f", true, "0.00"},
        {3, 0x03, 0xe8, "%4.2f", true, "-10.00"},
        {4, 0x00, 0x00, "%4.2f", true, "-inf"},
        {4, 0x27, 0x10, "%4.2f", true, "0.00"}, // -0.00 were the scale 10001
        {2, 0xff, 0xff, "%4.2f", false, "131.07"},
    };
    for (const auto &c : cases) {
        // Live values at 96 + 2k, as SFF-8472 places them.
        PageImage page = {};
        page[96 + 2 * c.quantity] = c.hi;
        page[96 + 2 * c.quantity + 1] = c.lo;
        // 0x68 has bit 4 clear, so the count is taken as it stands although the page holds no
        // calibration constants.
        double value = diag_value(0x68, page, c.quantity); // internally calibrated
        if (c.dbm)
            value = milliwatts_to_dbm(value);
        EXPECT_EQ(formatted(c.format, (float)value), c.text) << c.quantity;
    }
}

// Bytes 0x00 and 0xff share the dot, while other unprintable values become question marks. The
// pairs 0x1f/0x20 and 0x7e/0x7f pin both ends of the printable range.
TEST(DumpCharacters, DotsQuestionMarksAndPrintables)
{
    const std::pair<int, char> cases[] = {{0x00, '.'}, {0xff, '.'}, {0x41, 'A'}, {0x20, ' '},
                                          {0x7e, '~'}, {0x7f, '?'}, {0x80, '?'}, {0x1f, '?'}};
    for (auto [byte, c] : cases)
        EXPECT_EQ(dump_char((uint8_t)byte), c) << byte;
}

// The quotient is rounded to two or three decimals by the format, so 0x7fff / 256 = 127.996 prints
// as 128.00. The same bytes 0xffff give -0.10 when signed with scale 10 and 6.55 when unsigned
// with scale 10000. The space flag in a format accounts for the leading blank on positive values.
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

// Kinds outside 0 to 3, negative ones included, still print the message, with empty brackets.
TEST(TaggedLines, MarkersByKind)
{
    const std::pair<int, const char *> cases[] = {
        {MarkAll, "[∀] m\n"}, {MarkPlus, "[+] m\n"}, {MarkBang, "[!] m\n"},
        {MarkQuery, "[?] m\n"}, {4, "[] m\n"},       {5, "[] m\n"},
        {-1, "[] m\n"}};
    for (auto [kind, line] : cases) {
        testing::internal::CaptureStdout();
        // Flushing pushes the text out of the stdio buffer to the redirected descriptor before the
        // capture is read. Each capture must be ended before the next begins, since googletest
        // permits one on stdout at a time.
        print_tagged(kind, "m");
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), line) << kind;
    }
    // The markers by number, as the report's format fixes them.
    const std::pair<int, const char *> numbered[] = {
        {0, "[\xe2\x88\x80] m\n"}, {1, "[+] m\n"}, {2, "[!] m\n"}, {3, "[?] m\n"}};
    // The first table would still pass if the enumerators were renumbered along with their
    // markers; this one would not. The first marker is spelled as its UTF-8 bytes, which ties the
    // output to that encoding.
    for (auto [kind, line] : numbered) {
        testing::internal::CaptureStdout();
        print_tagged(kind, "m");
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), line) << kind;
    }
}

} // namespace
