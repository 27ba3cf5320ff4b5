// Module text reaches the terminal as printable ASCII: a byte outside
// 0x20-0x7E is shown as '?', a zero byte keeps its place, every field its
// width, in both programs.

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// The text between a label and the next line break.
std::string field(const std::string &out, const std::string &label)
{
    size_t at = out.find(label);
    if (at == std::string::npos)
        return "(no " + label + ")";
    at += label.size();
    return out.substr(at, out.find('\n', at) - at);
}

TEST(ModuleText, BytesOutsidePrintableAsciiAreShownAsQuestionMarks)
{
    // The vendor name is "ACME OPTICS" and spaces: the byte goes inside the
    // name (offset 3 of the field) and at its last place (offset 15).
    struct Case {
        uint8_t byte;
        std::string inspector_inside, inspector_end; // after "Vendor = "
        std::string reporter_inside, reporter_end;   // after "Hersteller: "
    } cases[] = {
        {0x1b, "ACM? OPTICS     ", "ACME OPTICS    ?", "ACM? OPTICS     ", "ACME OPTICS    ?"},
        {0x9b, "ACM? OPTICS     ", "ACME OPTICS    ?", "ACM? OPTICS     ", "ACME OPTICS    ?"},
        {0x0d, "ACM? OPTICS     ", "ACME OPTICS    ?", "ACM? OPTICS     ", "ACME OPTICS    ?"},
        {0x08, "ACM? OPTICS     ", "ACME OPTICS    ?", "ACM? OPTICS     ", "ACME OPTICS    ?"},
        {0x09, "ACM? OPTICS     ", "ACME OPTICS    ?", "ACM? OPTICS     ", "ACME OPTICS    ?"},
        {0x7f, "ACM? OPTICS     ", "ACME OPTICS    ?", "ACM? OPTICS     ", "ACME OPTICS    ?"},
        {0x80, "ACM? OPTICS     ", "ACME OPTICS    ?", "ACM? OPTICS     ", "ACME OPTICS    ?"},
        {0xff, "ACM? OPTICS     ", "ACME OPTICS    ?", "ACM? OPTICS     ", "ACME OPTICS    ?"},
        // A zero ends the inspector's field and is written as it is by the
        // reporter.
        {0x00, "ACM", "ACME OPTICS    ", std::string("ACM\0 OPTICS     ", 16),
         std::string("ACME OPTICS    \0", 16)},
        // Printable bytes are unchanged.
        {'~', "ACM~ OPTICS     ", "ACME OPTICS    ~", "ACM~ OPTICS     ", "ACME OPTICS    ~"},
    };
    std::vector<::Run> inspected, reported;
    for (const auto &c : cases) {
        for (int place : {3, 15}) {
            const Bytes a0 = with_checksums(edited(sr_a0(), {{20 + place, {c.byte}}}));
            inspected.push_back({.a0 = a0, .a2 = page_of(sample("sr-10g-lc.bin"), 1)});
            reported.push_back({.a0 = a0});
        }
    }
    const std::vector<Result> inspections = run_each("modscope-generic", {.args = {"-r"}}, inspected);
    const std::vector<Result> reports = run_each("modreport", {}, reported);
    size_t run = 0;
    for (const auto &c : cases) {
        for (int place : {3, 15}) {
            const bool inside = place == 3;
            const Result &r = inspections[run], &report = reports[run];
            run++;
            EXPECT_EQ(field(r.out, "\nVendor = "), inside ? c.inspector_inside : c.inspector_end)
                << std::hex << int(c.byte) << " at " << place;
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(field(report.out, "Hersteller: "), inside ? c.reporter_inside : c.reporter_end)
                << std::hex << int(c.byte) << " at " << place;
        }
    }
}

TEST(ModuleText, EveryTextFieldAndNoNumberField)
{
    // An escape sequence in each text field; the OUI bytes 1B 9B 00 are
    // numbers and print as hex.
    const Bytes a0 = with_checksums(edited(sr_a0(), {{20, {0x1b, '['}},
                                                    {37, {0x1b, 0x9b, 0x00}},
                                                    {40, {0x1b, ']'}},
                                                    {56, {0x07}},
                                                    {68, {0x9b, '2', 'J'}},
                                                    {84, {'1', 0x1b}}}));
    Result r = inspector({.args = {"-r"}, .a0 = a0, .a2 = page_of(sample("sr-10g-lc.bin"), 1)});
    EXPECT_EQ(field(r.out, "\nVendor = "), "?[ME OPTICS     ");
    EXPECT_EQ(field(r.out, "\nPartnumber = "), "?]P-10G-SR      ");
    EXPECT_EQ(field(r.out, "\nSerial = "), "?2J905120042    ");
    EXPECT_EQ(field(r.out, "\ndate = "), "1?0512  ");
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    Result report = reporter({.a0 = a0});
    EXPECT_EQ(field(report.out, "Hersteller: "), "?[ME OPTICS     ");
    EXPECT_EQ(field(report.out, "OUI: "), "1B9B00");
    EXPECT_EQ(field(report.out, "PN: "), "?]P-10G-SR      ");
    EXPECT_EQ(field(report.out, "Rev: "), "?   ");
    EXPECT_EQ(field(report.out, "SN: "), "?2J905120042    ");
    EXPECT_EQ(field(report.out, "DC: "), "1?0512");
    EXPECT_EQ(report.out.find('\x1b'), std::string::npos);
}

} // namespace
