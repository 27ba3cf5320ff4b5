// -d FILE: the dump file of page A0h.

#include <gtest/gtest.h>
#include <unistd.h>

#include "harness.h"

namespace {

// Runs the inspector with -d against emulated module images and checks the file it leaves in the
// scratch folder, along with its output, error text and exit status. Expected text comes from a
// golden file or is built by hand, so layout changes must be made in both. The later tests combine
// -d with other options, which run in the order given.
TEST(Dump, SampleModuleByteForByte)
{
    // A longer file already at the path is truncated.
    write_file(scratch_path("sr.dump"), Bytes(5000, 'x'));
    Result r = inspector({.args = {"-d", "sr.dump"}, .a0 = sample("sr-10g-lc.bin")});
    EXPECT_EQ(r.out, "Dump eeprom contents to sr.dump\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_text(scratch_path("sr.dump")), read_text(golden_dir + "sr-10g-lc.dump"));
    EXPECT_TRUE(r.writes().empty());
}

TEST(Dump, CharacterColumnAndUpperHalf)
{
    // The upper half of the module holds 0xAA, which the inspector never reads.
    Bytes a0(256, 0xaa);
    // Bytes on both sides of the printable range: 0x20 and 0x7e show as themselves, 0x1f and 0x7f
    // as '?', while 0x00 and 0xff show as '.'.
    const uint8_t row0[16] = {0x00, 0xff, 0x7f, 0x80, 0x20, 0x41, 0x7e, 0x1f,
                              0x09, 0x30, 0x61, 0xfe, 0x01, 0x5c, 0x25, 0x22};
    std::copy(row0, row0 + 16, a0.begin());
    std::fill(a0.begin() + 16, a0.begin() + 128, 0xff);
    Result r = inspector({.args = {"-d", "chars.dump"}, .a0 = a0});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string dump = read_text(scratch_path("chars.dump"));
    std::string expected =
        "     0   1   2   3   4   5   6   7   8   9   a   b   c   d   e   f   0123456789abcdef  \n"
        "00:  00  ff  7f  80  20  41  7e  1f  09  30  61  fe  01  5c  25  22  ..?? A~??0a??\\%\"\n";
    for (int row = 1; row < 16; row++) {
        char label[8];
        snprintf(label, sizeof label, "%02x:", row * 16);
        expected += label;
        for (int i = 0; i < 16; i++)
            expected += row < 8 ? "  ff" : "  00";
        expected += "  ................";
        // The dump ends right after the last character column, without a newline.
        if (row < 15)
            expected += "\n";
    }
    EXPECT_EQ(dump, expected);
}

TEST(Dump, SecondDumpOfTheSameFileShowsTheRepairedModule)
{
    // Both acquisitions replace offsets 0-127; the upper half stays zero.
    Bytes a0 = page_of(sample("sr-10g-lc.bin"), 0);
    // A filler unlike the expected zeros, so reading past offset 127 would break the match with
    // the golden file.
    std::fill(a0.begin() + 128, a0.end(), 0x55);
    // The sample holds 0x4b here; zeroing it gives -c something to repair once "y" is answered.
    a0[63] = 0x00;
    Result r = inspector({.args = {"-d", "twice.dump", "-c", "-d", "twice.dump"}, .a0 = a0,
                          .a2 = page_of(sample("sr-10g-lc.bin"), 1), .input = "y\n"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string dump = read_text(scratch_path("twice.dump"));
    EXPECT_EQ(dump, read_text(golden_dir + "sr-10g-lc.dump"));
    EXPECT_NE(r.out.find("Dump eeprom contents to twice.dump\nmodscope-generic"), std::string::npos);
}

TEST(Dump, FilesThatCannotBeWrittenLetTheRunGoOn)
{
    // Opening a directory for writing fails, as does a path in a missing folder; /dev/full opens
    // and fails only when written.
    mkdir(scratch_path("a-directory").c_str(), 0755);
    struct Case {
        std::string path;
        std::string err;
    } cases[] = {
        {"missing/x.dump", "File not created okay, errno = No such file or directory\n"},
        {"a-directory", "File not created okay, errno = Is a directory\n"},
        {"/dev/full", "File not written okay, errno = No space left on device\n"},
    };
    for (const auto &c : cases) {
        Result r = inspector({.args = {"-d", c.path, "-m"}, .a0 = sample("sr-10g-lc.bin")});
        EXPECT_EQ(r.err, c.err) << c.path;
        // The failed dump still decides the exit status, although -m succeeds after it.
        EXPECT_EQ(r.status, 1) << c.path;
        // The next option still ran.
        EXPECT_NE(r.out.find("Optical power Rx = -3.01 dBm\n"), std::string::npos) << c.path;
    }
}

} // namespace
