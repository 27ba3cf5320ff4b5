// -r and -m: the identity report, checksum lines and diagnostics.

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// Goes in as .a2 beside an edited sr_a0(), so a test can change the identity bytes and still have
// the sample's own readings to print.
Bytes sr_a2() { return page_of(sr(), 1); }

TEST(IdentityReport, SampleModuleWithDiagnostics)
{
    Result r = inspector({.args = {"-r"}, .a0 = sample("sr-10g-lc.bin")});
    // The whole output is compared, so order and padding count: the text fields keep their
    // trailing spaces, 16 characters wide for vendor, part number and serial and 8 for the date.
    EXPECT_EQ(r.out, banner +
                         "Connector Type = LC\n"
                         "Transceiver is 10GBase-LR\n"
                         "Wavelength = 850.0\n"
                         "Vendor = ACME OPTICS     \n"
                         "Partnumber = SFP-10G-SR      \n"
                         "Serial = AC1905120042    \n"
                         "date = 190512  \n"
                         "cc_base = 4b, sum = 4b\n"
                         "extended cc_base = e3 and sum = e3\n"
                         "Internal SFP Temperature = 33.50C\n"
                         "Internal supply voltage = 3.30V\n"
                         "TX bias current = 6.80mA\n"
                         "Optical power Tx = -2.22 dBm\n"
                         "Optical power Rx = -3.01 dBm\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(IdentityReport, ConnectorLineCarriesNoLineBreak)
{
    const std::pair<int, std::string> cases[] = {
        {0x07, "LC"}, {0x0c, "MPO 1x12"}, {0x0e, "Reserved"}, {0x80, "Vendor specific"}};
    for (const auto &[code, name] : cases) {
        // Byte 2 is among the bytes the base checksum covers, so with_checksums comes after the
        // edit.
        Bytes a0 = with_checksums(edited(sr_a0(), {{2, {(uint8_t)code}}}));
        Result r = inspector({.args = {"-r"}, .a0 = a0, .a2 = sr_a2()});
        // Takes what lies between the banner and the Wavelength line. A stray line break after the
        // connector name would land in this slice and fail the comparison.
        EXPECT_EQ(r.out.substr(banner.size(), r.out.find("\nWavelength") - banner.size()),
                  "Connector Type = " + name + "\nTransceiver is 10GBase-LR");
    }
}

TEST(IdentityReport, TransceiverLineFromEachComplianceByte)
{
    // The SR sample has byte 3 = 0x10; byte 6 goes first.
    const std::pair<std::vector<Edit>, std::string> cases[] = {
        {{{6, {0x08}}}, "Transceiver is 1000Base TX"},
        {{{6, {0x20}}}, "Transceiver is 10GBase-LR"},
        {{{3, {0x00}}, {4, {0x08}}}, "Transceiver is 10GBase-ZR"},
        {{{3, {0x80}}}, "Transceiver is unknown"},
    };
    // In the first case byte 3 still holds 0x10, yet byte 6 decides the name; the 10GBase-ZR case
    // clears byte 3 so that byte 4 can.
    for (const auto &[edits, line] : cases) {
        Result r = inspector({.args = {"-r"}, .a0 = with_checksums(edited(sr_a0(), edits)), .a2 = sr_a2()});
        // The line breaks on both sides make this a match of the whole line, in its place just
        // before the wavelength.
        EXPECT_NE(r.out.find("\n" + line + "\nWavelength"), std::string::npos) << line << "\n" << r.out;
    }
}

TEST(IdentityReport, TextFieldsStopAtZeroOrFullWidth)
{
    // A 16-character vendor fills the field with no terminator; a part
    // number cut short by a zero byte; a date with no spaces.
    Bytes a0 = edited(sr_a0(), {{20, text_field("ABCDEFGHIJKLMNOP", 16)},
                                {40, {'S', 'F', 'P', 0, 'X', 'Y'}},
                                {84, text_field("26121801", 8)}});
    // Only six bytes of the part number are replaced, so text still follows the zero: printing the
    // full width would show XY and the rest. The vendor tests the other end, where only the width
    // of 16 stops the text.
    Result r = inspector({.args = {"-r"}, .a0 = with_checksums(a0), .a2 = sr_a2()});
    EXPECT_NE(r.out.find("\nVendor = ABCDEFGHIJKLMNOP\nPartnumber = SFP\nSerial = AC1905120042    "
                         "\ndate = 26121801\ncc_base"),
              std::string::npos)
        << r.out;
}

TEST(IdentityReport, DiagnosticsFollowOnlyWhenAnnounced)
{
    // Either 0x20 or 0x40 is enough to bring the readings; 0x10 alone is not.
    const std::pair<int, bool> cases[] = {{0x68, true}, {0x20, true}, {0x40, true},
                                          {0x10, false}, {0x00, false}};
    for (auto [type, follows] : cases) {
        Bytes a0 = with_checksums(edited(sr_a0(), {{92, {(uint8_t)type}}}));
        Result r = inspector({.args = {"-r"}, .a0 = a0, .a2 = sr_a2()});
        // The tail runs to the end of the output, so in the cases without diagnostics equality
        // also proves that nothing comes after the checksum line.
        const std::string tail = r.out.substr(r.out.find("extended cc_base"));
        // Byte 92 counts towards the extended checksum, so its value differs from case to case and
        // is taken from the edited page.
        unsigned char ext = a0[95];
        char expected[64];
        snprintf(expected, sizeof expected, "extended cc_base = %x and sum = %x\n", ext, ext);
        if (follows)
            EXPECT_EQ(tail, expected + std::string("Internal SFP Temperature = 33.50C\n"
                                                   "Internal supply voltage = 3.30V\n"
                                                   "TX bias current = 6.80mA\n"
                                                   "Optical power Tx = -2.22 dBm\n"
                                                   "Optical power Rx = -3.01 dBm\n"))
                << type;
        else
            EXPECT_EQ(tail, expected) << type;
        // The second bind appears only when diagnostics follow.
        EXPECT_EQ(r.ops("bind").size(), follows ? 2u : 1u) << type;
        EXPECT_EQ(r.status, 0);
    }
}

TEST(IdentityReport, ChecksumLinesShowStoredThenComputed)
{
    // Stored bytes one off in both places; without -c nothing is asked.
    Bytes a0 = sample("copper-1g-rj45.bin");
    // Neither checksum byte is part of its own sum, so these edits change the stored values and
    // leave the computed ones as they were.
    a0[63] += 1;
    a0[95] = 0x05;
    Result r = inspector({.args = {"-r"}, .a0 = a0});
    Bytes good = sample("copper-1g-rj45.bin");
    char expected[128];
    // The untouched sample's stored bytes stand for the computed sums. The cast wraps the raised
    // byte at 256, as the page does, and %x prints 0x05 as a plain 5, with no leading zero.
    snprintf(expected, sizeof expected, "\ncc_base = %x, sum = %x\nextended cc_base = 5 and sum = %x\n",
             (uint8_t)(good[63] + 1), good[63], good[95]);
    EXPECT_EQ(r.out.substr(r.out.find("\ncc_base")), expected);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.writes().empty());

    // The extended sum starts at byte 64, which the samples leave zero.
    Bytes first = edited(good, {{64, {0x10}}});
    // Left without with_checksums on purpose: the stored byte stays and the computed sum rises by
    // 0x10, modulo 256. A sum that began at byte 65 would still print the stored value twice.
    r = inspector({.args = {"-r"}, .a0 = first});
    snprintf(expected, sizeof expected, "extended cc_base = %x and sum = %x\n", good[95],
             (uint8_t)(good[95] + 0x10));
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

TEST(Diagnostics, LiveValuesAsPrinted)
{
    // Ten bytes from 96 hold five big-endian 16-bit values. In the first case 0x1980 / 256 is
    // 25.50C, 0x80e8 = 33000 steps of 0.1 mV is 3.30V, 0x0d48 = 3400 steps of 2 uA is 6.80mA, and
    // 0x2710 = 10000 steps of 0.1 uW is 1 mW, or 0 dBm. Temperature is signed, so 0xff80 gives
    // -0.50C; zero power has no finite logarithm and prints as -inf.
    struct Case {
        std::vector<Edit> edits;
        std::string out;
    } cases[] = {
        {{{96, {0x19, 0x80, 0x80, 0xe8, 0x0d, 0x48, 0x27, 0x10, 0x03, 0xe8}}},
         "Internal SFP Temperature = 25.50C\nInternal supply voltage = 3.30V\n"
         "TX bias current = 6.80mA\nOptical power Tx = 0.00 dBm\nOptical power Rx = -10.00 dBm\n"},
        {{{96, {0xff, 0x80, 0xff, 0xff, 0xff, 0xff, 0x00, 0x01, 0x00, 0x00}}},
         "Internal SFP Temperature = -0.50C\nInternal supply voltage = 6.55V\n"
         "TX bias current = 131.07mA\nOptical power Tx = -40.00 dBm\nOptical power Rx = -inf dBm\n"},
        // The other extremes: the most negative temperature, the smallest
        // voltage and current, the most power, and exactly 1 mW received.
        {{{96, {0x80, 0x00, 0x00, 0x01, 0x00, 0x01, 0xff, 0xff, 0x27, 0x10}}},
         "Internal SFP Temperature = -128.00C\nInternal supply voltage = 0.00V\n"
         "TX bias current = 0.00mA\nOptical power Tx = 8.16 dBm\nOptical power Rx = 0.00 dBm\n"},
    };
    for (const auto &c : cases) {
        Result r = inspector({.args = {"-m"}, .a0 = sr_a0(), .a2 = edited(sr_a2(), c.edits)});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Diagnostics, EachOptionReadsTheModuleAfresh)
{
    Result r = inspector({.args = {"-r", "-m"}, .a0 = sample("sr-10g-lc.bin")});
    // Starts at the first reading and runs to the end, so it holds the block from -r followed by
    // the one from -m. The two should be equal, which makes half its length one block.
    const std::string lines = r.out.substr(r.out.find("Internal SFP"));
    EXPECT_EQ(r.out.substr(r.out.size() - lines.size() / 2), lines.substr(0, lines.size() / 2));
    // The text alone would look the same if -m repeated values kept from -r; the number of opens
    // tells the two apart.
    EXPECT_EQ(r.ops("open").size(), 3u);
}

TEST(StandardOutput, UnwritableOutputIsAFailure)
{
    const std::vector<std::string> argsets[] = {{"-r"}, {"-m"}, {"-r", "-r", "-r"}};
    for (const auto &args : argsets) {
        Result r = inspector({.args = args, .a0 = sample("sr-10g-lc.bin"), .out = Stream::DevFull});
        // Even three reports in one run must give this message once, not once per report.
        EXPECT_EQ(r.err, "Unable to write standard output: No space left on device\n");
        EXPECT_EQ(r.status, 1);
    }
}

} // namespace
