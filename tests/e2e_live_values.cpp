// The live values of page A2h (96-109), which the module updates while the
// programs read: each is read in one transfer of two bytes wherever the
// adapter and the module can do that, so that no printed value is one the
// module never held.

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// The SR sample with the 16-bit value at offset of A2h fixed at value.
Bytes with_value(int offset, uint16_t value)
{
    return edited(sr(), {{256 + offset, {(uint8_t)(value >> 8), (uint8_t)value}}});
}

std::string live_fault(int offset, uint16_t a, uint16_t b)
{
    char text[48];
    snprintf(text, sizeof text, "live=%d:0x%04x:0x%04x", offset, a, b);
    return text;
}

// Each value moves between two neighbours whose bytes both differ, after
// every transfer: read as two single bytes it is always torn, its MSB from
// one of them and its LSB from the other. 0x00FF and 0x0100 tear into
// 0x0000 and 0x01FF: in dBm -inf and -12.92 where the module holds -15.93
// or -15.92, a dark fibre on a working link. 0x28FF and 0x2900 (41.00 degC
// either way) tear into 40.00 and 42.00.
const struct LiveRow {
    int offset;
    uint16_t a, b;
    bool inspector_prints; // the inspector shows five of the seven
} live_rows[] = {
    {96, 0x28ff, 0x2900, true},  // module temperature
    {98, 0x00ff, 0x0100, true},  // supply voltage
    {100, 0x00ff, 0x0100, true}, // laser bias current
    {102, 0x00ff, 0x0100, true}, // TX power
    {104, 0x00ff, 0x0100, true}, // RX power
    {106, 0x00ff, 0x0100, false}, // laser temperature
    {108, 0x00ff, 0x0100, false}, // TEC current
};

enum class Expect {
    Whole,   // one transfer of two bytes: the output is one the module held
    Split,   // two single bytes: torn, wherever the program prints it
    Refused, // the adapter cannot serve the program at all
};

const struct Setting {
    std::string name;
    std::string faults;
    Expect inspector, reporter;
} settings[] = {
    {"full I2C adapter", "", Expect::Whole, Expect::Whole},
    // The inspector's control: word reads refused, two byte-data reads.
    {"SMBus byte data only", "byte-data-only", Expect::Split, Expect::Refused},
    // The reporter through the address counter: one read of two bytes.
    {"no combined transfers", "no-combined", Expect::Refused, Expect::Whole},
    // Both programs' control: a module that answers a two-byte read with
    // one byte and zeros is read one byte at a time.
    {"byte-IO module", "byte-io@51", Expect::Split, Expect::Split},
};

// The log line prefixes of one live value's read, as each program makes it.
std::vector<std::string> value_reads(bool inspector, const Setting &s, int offset)
{
    char a[80], b[80];
    const bool whole = (inspector ? s.inspector : s.reporter) == Expect::Whole;
    if (inspector && whole) {
        snprintf(a, sizeof a, "smbus-read-word-data fd=3 addr=0x51 off=0x%02x word=", offset);
        return {a};
    }
    if (inspector) {
        snprintf(a, sizeof a, "smbus-read-byte-data fd=3 addr=0x51 off=0x%02x val=", offset);
        snprintf(b, sizeof b, "smbus-read-byte-data fd=3 addr=0x51 off=0x%02x val=", offset + 1);
        return {a, b};
    }
    if (whole) {
        snprintf(a, sizeof a, s.faults == "no-combined" ? "read fd=3 addr=0x51 off=0x%02x len=2 val="
                                                        : "rdwr-read addr=0x51 off=0x%02x len=2 val=",
                 offset);
        return {a};
    }
    snprintf(a, sizeof a, "rdwr-read addr=0x51 off=0x%02x val=", offset);
    snprintf(b, sizeof b, "rdwr-read addr=0x51 off=0x%02x val=", offset + 1);
    return {a, b};
}

// The log lines of the A2h reads that start with one of the prefixes.
std::vector<std::string> matching(const Result &r, const std::vector<std::string> &prefixes)
{
    std::vector<std::string> found;
    for (const auto &line : r.log)
        for (const auto &p : prefixes)
            if (line.rfind(p, 0) == 0)
                found.push_back(p);
    return found;
}

TEST(LiveValues, EachIsAValueTheModuleHeld)
{
    const std::string eopnotsupp = std::to_string(target_errno("EOPNOTSUPP"));
    for (const auto &row : live_rows) {
        for (bool inspector : {true, false}) {
            const std::vector<std::string> args = inspector ? std::vector<std::string>{"-m"}
                                                            : std::vector<std::string>{};
            const std::string program = inspector ? "modscope-generic -m" : "modreport";
            // The module holding either value, then moving between them
            // under each setting.
            std::vector<::Run> runs = {{.a0 = with_value(row.offset, row.a)}, {.a0 = with_value(row.offset, row.b)}};
            for (const auto &s : settings) {
                std::string faults = live_fault(row.offset, row.a, row.b);
                if (!s.faults.empty())
                    faults += "," + s.faults;
                runs.push_back({.a0 = sr(), .faults = faults});
            }
            const std::vector<Result> results =
                run_each(inspector ? "modscope-generic" : "modreport", {.args = args}, runs);
            const std::string &as_a = results[0].out, &as_b = results[1].out;
            for (size_t i = 0; i < std::size(settings); i++) {
                const auto &s = settings[i];
                const std::string what = program + ", value at " + std::to_string(row.offset) + ", " + s.name;
                const Result &r = results[2 + i];
                const Expect expect = inspector ? s.inspector : s.reporter;
                if (expect == Expect::Refused) {
                    EXPECT_EQ(r.status, 1) << what;
                    if (inspector)
                        EXPECT_EQ(r.err, "xio: Unable to read i2c address 0x51: " +
                                             target_strerror("EOPNOTSUPP") + "\n")
                            << what;
                    else
                        EXPECT_NE(r.out.find("[+] DIAG\n[!] write < 0\nErrno: " + eopnotsupp + "\n"),
                                  std::string::npos)
                            << what;
                    continue;
                }
                EXPECT_EQ(r.status, 0) << what << ": " << r.err;
                const bool held = r.out == as_a || r.out == as_b;
                if (expect == Expect::Whole || (inspector && !row.inspector_prints))
                    EXPECT_TRUE(held) << what << ":\n" << r.out;
                else
                    EXPECT_FALSE(held) << what << ": the control did not tear";
                const auto reads = value_reads(inspector, s, row.offset);
                EXPECT_EQ(matching(r, reads), reads) << what;
            }
        }
    }
}

// A module that answers any multi-byte read with its first byte and zeros
// gives the reports of a module read byte by byte: the probe pair (8d cc
// at 8, read as 8d 00) gives it away.
TEST(LiveValues, ByteIoModuleIsReadByteByByte)
{
    const std::string golden = read_text(std::string(MODSCOPE_SOURCE_DIR) + "/tests/golden/modreport-sr.txt");
    const Result quiet = inspector({.args = {"-r", "-m"}, .a0 = sr()});
    ASSERT_EQ(quiet.status, 0);
    struct Case {
        std::string faults;
        std::string probe; // the reporter's probe read, as logged
    } cases[] = {
        {"byte-io", "rdwr-read addr=0x51 off=0x08 len=2 val=0x8d,0x00"},
        {"byte-io@51", "rdwr-read addr=0x51 off=0x08 len=2 val=0x8d,0x00"},
        {"byte-io@51,no-combined", "read fd=3 addr=0x51 off=0x08 len=2 val=0x8d,0x00"},
    };
    for (const auto &c : cases) {
        Result report = reporter({.a0 = sr(), .faults = c.faults});
        EXPECT_EQ(report.out, golden) << c.faults;
        EXPECT_EQ(report.status, 0) << c.faults;
        EXPECT_EQ(matching(report, {c.probe}).size(), 1u) << c.faults;
        EXPECT_TRUE(matching(report, {"rdwr-read addr=0x51 off=0x60 len=2", "read fd=3 addr=0x51 off=0x60 len=2"})
                        .empty())
            << c.faults;
        if (c.faults.find("no-combined") != std::string::npos)
            continue;
        Result r = inspector({.args = {"-r", "-m"}, .a0 = sr(), .faults = c.faults});
        EXPECT_EQ(r.out, quiet.out) << c.faults;
        EXPECT_EQ(r.status, 0) << c.faults;
        // Both acquisitions of A2h probe, and neither reads a word more.
        EXPECT_EQ(r.ops("smbus-read-word-data"),
                  (std::vector<std::string>{"smbus-read-word-data fd=4 addr=0x51 off=0x08 word=0x008d",
                                            "smbus-read-word-data fd=5 addr=0x51 off=0x08 word=0x008d"}))
            << c.faults;
    }
}

// Without a 16-bit field in bytes 0-95 whose second byte is not zero,
// nothing tells a byte-IO module from another: the live values are read a
// byte at a time, at no extra cost.
TEST(LiveValues, NoProbePairMeansByteByByte)
{
    Bytes image = sr();
    for (int offset = 256 + 1; offset < 256 + 96; offset += 2)
        image[offset] = 0;
    Result r = inspector({.args = {"-m"}, .a0 = image});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.ops("smbus-read-word-data").empty());
    // And byte 92 of A0h, which says how the module is calibrated.
    EXPECT_EQ(r.ops("smbus-read-byte-data").size(), 128u + 1);
    Result report = reporter({.a0 = image});
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.ops("rdwr").size(), 512u);
    for (const auto &line : report.ops("rdwr-read"))
        EXPECT_EQ(line.find(" len="), std::string::npos) << line;
}

// The bus transfers of a run. An adapter's first refusal of a word read
// decides for the rest of the run: one refused transfer, then byte reads.
TEST(LiveValues, TransferCounts)
{
    auto transfers = [](const Result &r) {
        int n = 0;
        for (const auto &line : r.log)
            for (const char *op : {"smbus-read-", "rdwr ", "read ", "write "})
                if (line.rfind(op, 0) == 0)
                    n++;
        return n;
    };
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string faults;
        int transfers;
    } cases[] = {
        // 128 of A0h; of A2h 96 bytes, the probe, 7 live values, 18 bytes.
        {"modscope-generic", {"-r"}, "", 128 + 96 + 1 + 7 + 18},
        {"modscope-generic", {"-r"}, "byte-data-only", 128 + 1 + 128},
        // Without A0h acquired in the run, each -m reads its byte 92 too;
        // after -r, -m reads nothing of A0h.
        {"modscope-generic", {"-m", "-m"}, "byte-data-only", 1 + 128 + 1 + 128 + 1},
        {"modscope-generic", {"-m", "-m"}, "byte-io@51", 1 + 128 + 1 + 1 + 128 + 1},
        {"modscope-generic", {"-m"}, "", 96 + 1 + 7 + 18 + 1},
        {"modscope-generic", {"-r", "-m"}, "", 128 + 2 * (96 + 1 + 7 + 18)},
        // Each page: its offset write and a combined transfer per read.
        {"modreport", {}, "", 1 + 256 + 1 + 96 + 1 + 7 + 146},
        // Through the counter: a second offset write after the refused
        // combined transfer; the probe's offset write, its read and the
        // offset write that puts the counter back at 96.
        {"modreport", {}, "no-combined", 3 + 256 + 3 + 96 + 3 + 7 + 146},
    };
    for (const auto &c : cases) {
        Result r = run_program(c.program, {.args = c.args, .a0 = sr(), .faults = c.faults});
        EXPECT_EQ(r.status, 0) << c.program << " " << c.faults;
        EXPECT_EQ(transfers(r), c.transfers) << c.program << " " << c.faults;
    }
}

} // namespace
