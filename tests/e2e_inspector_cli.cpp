// The inspector's command line, acquisition and what it does on the bus.

#include <gtest/gtest.h>

#include "harness.h"

namespace {

const std::string usage_a =
    "Usage: modscope-generic\n\t-r read the sfp or sfp+\n\t-c calculate checksums bytes\n"
    "\t-m Print DOM values if SFP supports DOM\n\t-d filename - dump the eprom to a file\n";
const std::string usage_b =
    "Usage: modscope-generic\n\t-r read the sfp or sfp+\n\t-c calculate checksum bytes\n"
    "\t-m Print DOM values if SFP suppors DOM\n\t-d filename - save the eprom to a file\n";

const std::string sr_diagnostics =
    "Internal SFP Temperature = 33.50C\nInternal supply voltage = 3.30V\n"
    "TX bias current = 6.80mA\nOptical power Tx = -2.22 dBm\nOptical power Rx = -3.01 dBm\n";

struct CommandLineCase {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

TEST(InspectorCommandLine, UsageTextsAndPlainWords)
{
    const CommandLineCase cases[] = {
        {{}, "", usage_b, 1},
        {{"-x"}, "", getopt_invalid("modscope-generic", 'x') + usage_a, 1},
        {{"-d"}, "", getopt_missing_argument("modscope-generic", 'd') + usage_a, 1},
        {{"-m", "-x"}, sr_diagnostics, getopt_invalid("modscope-generic", 'x') + usage_a, 1},
        {{"word"}, "", "", 0},
    };
    for (const auto &c : cases) {
        Result r = inspector({.args = c.args, .a0 = sample("sr-10g-lc.bin")});
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.status, c.status) << what;
        if (c.out.empty()) {
            EXPECT_TRUE(r.log.empty()) << what << ": the module was touched";
        }
    }
}

struct AcquireCase {
    std::string name;
    std::vector<std::string> args;
    Bytes a0;
    std::string faults;
    std::string out;
    std::string err;
};

TEST(InspectorAcquisition, FailuresEndTheRunWithTheirMessage)
{
    const Bytes sr = sample("sr-10g-lc.bin");
    const Bytes copper = sample("copper-1g-rj45.bin");
    const AcquireCase cases[] = {
        {"device missing", {"-r"}, sr, "open=ENOENT", banner, "Unable to open device: " + device_path + "\n"},
        {"not permitted", {"-m"}, sr, "open=EACCES", "", "Unable to open device: " + device_path + "\n"},
        {"driver owns 0x50", {"-r"}, sr, "bind@50=EBUSY", banner,
         "xio: Unable to initialise I2C: " + target_strerror("EBUSY") + "\n"},
        {"empty cage", {"-r"}, {}, "", banner,
         "xio: Unable to read i2c address 0x50: No such device or address\n"},
        {"no A2h", {"-m"}, copper, "", "",
         "xio: Unable to read i2c address 0x51: No such device or address\n"},
        {"A2h NACKs", {"-m"}, sr, "absent@51=EREMOTEIO", "",
         "xio: Unable to read i2c address 0x51: Remote I/O error\n"},
        {"dump of an empty cage", {"-d", "never.txt"}, {}, "", "",
         "xio: Unable to read i2c address 0x50: No such device or address\n"},
    };
    for (const auto &c : cases) {
        Result r = inspector({.args = c.args, .a0 = c.a0, .faults = c.faults});
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_TRUE(r.writes().empty()) << c.name;
    }
    EXPECT_NE(access(scratch_path("never.txt").c_str(), F_OK), 0) << "dump created without a page";
}

TEST(InspectorAcquisition, ModuleThatStopsMidPage)
{
    // After 37 bytes the module is gone: the read of offset 37 is the last
    // request, and the dump is never written.
    Result r = inspector({.args = {"-d", "part.txt"}, .a0 = sample("sr-10g-lc.bin"),
                          .faults = "stop@50=37:EREMOTEIO"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "xio: Unable to read i2c address 0x50: Remote I/O error\n");
    EXPECT_EQ(r.status, 1);
    auto reads = r.ops("smbus-read-byte-data");
    ASSERT_EQ(reads.size(), 38u);
    EXPECT_EQ(reads[36], "smbus-read-byte-data fd=3 addr=0x50 off=0x24 val=0x00");
    EXPECT_EQ(reads[37], "smbus-read-byte-data fd=3 addr=0x50 off=0x25 fail=EREMOTEIO");
    EXPECT_NE(access(scratch_path("part.txt").c_str(), F_OK), 0);
}

TEST(InspectorAcquisition, OneDescriptorAnd128BytesPerPage)
{
    Result r = inspector({.args = {"-r", "-m"}, .a0 = sample("sr-10g-lc.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    // -r acquires A0h and, the module announcing diagnostics, A2h; -m A2h again.
    const std::vector<std::pair<int, int>> acquisitions = {{3, 0x50}, {4, 0x51}, {5, 0x51}};
    std::vector<std::string> expected;
    for (auto [fd, address] : acquisitions) {
        char line[96];
        expected.push_back("open " + device_path + " fd=" + std::to_string(fd));
        snprintf(line, sizeof line, "bind fd=%d addr=0x%02x", fd, address);
        expected.push_back(line);
        const Bytes page = page_of(sample("sr-10g-lc.bin"), address == 0x50 ? 0 : 1);
        // Of A2h, bytes 8 and 9 (8d cc) are the first 16-bit field whose
        // second byte is not zero: read again as one word, they show that
        // the module answers a word whole, and each live value is one word
        // read, its first byte (the MSB) the word's low half.
        const int probe = address == 0x51 ? 8 : -1;
        for (auto [offset, length] : page_reads(128, probe, address == 0x51)) {
            if (length == 1)
                snprintf(line, sizeof line, "smbus-read-byte-data fd=%d addr=0x%02x off=0x%02x val=0x%02x",
                         fd, address, offset, page[offset]);
            else
                snprintf(line, sizeof line, "smbus-read-word-data fd=%d addr=0x%02x off=0x%02x word=0x%02x%02x",
                         fd, address, offset, page[offset + 1], page[offset]);
            expected.push_back(line);
        }
    }
    // No block transfer, no plain transfer, no write, and no close: each
    // descriptor is held until the process ends.
    EXPECT_EQ(r.log, expected);
}

} // namespace
