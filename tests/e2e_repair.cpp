// -c: the repair question, its answers, and the one byte it may write.

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

#include "harness.h"

namespace {

// The copper sample with both checksums wrong: base one too high, extended
// two too high.
struct BrokenModule {
    Bytes a0;
    uint8_t base, ext; // the correct sums
    BrokenModule() : a0(sample("copper-1g-rj45.bin"))
    {
        base = a0[63];
        ext = a0[95];
        a0[63] = (uint8_t)(base + 1);
        a0[95] = (uint8_t)(ext + 2);
    }
};

std::string format(const char *f, unsigned a, unsigned b)
{
    char text[256];
    snprintf(text, sizeof text, f, a, b);
    return text;
}

std::string base_question(const BrokenModule &m)
{
    return format("\ncc_base = %x, sum = %x", (uint8_t)(m.base + 1), m.base) +
           format("\nCheck Sum failed, Do you want to write the\tchecksum value %x to address byte "
                  "\"%x\" ?\t(Y/N)",
                  m.base, 63);
}

std::string ext_question(const BrokenModule &m)
{
    return format("\nextended cc_base = %x and sum = %x\n", (uint8_t)(m.ext + 2), m.ext) +
           format("\nCheck Sum failed, Do you want to write the\tchecksum value %x to address byte "
                  "\"%x\" ?\t(Y/N)",
                  m.ext, 95);
}

std::string written(unsigned end, unsigned sum)
{
    return format("end_byte = %x and sum = %x - yes\n", end, sum);
}

std::string store(int fd, unsigned offset, unsigned value)
{
    char text[96];
    snprintf(text, sizeof text, "smbus-write-byte-data fd=%d addr=0x50 off=0x%02x val=0x%02x", fd,
             offset, value);
    return text;
}

std::string checksum_part(const std::string &out)
{
    return out.substr(out.find("\ncc_base"));
}

TEST(Repair, AnswersDecideWhatIsWritten)
{
    const BrokenModule m;
    const std::string no = "nothing written\n";
    struct Case {
        std::string input;
        std::string out;
        std::vector<std::string> writes;
    } cases[] = {
        {"y\ny\n", base_question(m) + written(63, m.base) + ext_question(m) + written(95, m.ext),
         {store(4, 63, m.base), store(5, 95, m.ext)}},
        {"n\nn\n", base_question(m) + no + ext_question(m) + no, {}},
        {"", base_question(m) + no + ext_question(m) + no, {}},
        // The rest of "yes" goes with its line; the next question meets end of input.
        {"yes\n", base_question(m) + written(63, m.base) + ext_question(m) + no,
         {store(4, 63, m.base)}},
        {"yes\nyes\n", base_question(m) + written(63, m.base) + ext_question(m) + written(95, m.ext),
         {store(4, 63, m.base), store(5, 95, m.ext)}},
        // A bare Enter is a no and leaves the next line for the next question.
        {"\nY\n", base_question(m) + no + ext_question(m) + written(95, m.ext),
         {store(4, 95, m.ext)}},
        {"nY\ny", base_question(m) + no + ext_question(m) + written(95, m.ext),
         {store(4, 95, m.ext)}},
    };
    for (const auto &c : cases) {
        Result r = inspector({.args = {"-c"}, .a0 = m.a0, .input = c.input});
        EXPECT_EQ(checksum_part(r.out), c.out) << c.input;
        EXPECT_EQ(r.writes(), c.writes) << c.input;
        EXPECT_EQ(r.err, "") << c.input;
        EXPECT_EQ(r.status, 0) << c.input;
    }
}

TEST(Repair, WriteIsReadBackAndFailuresAreReported)
{
    const BrokenModule m;
    struct Case {
        std::string name;
        std::string faults;
        std::string err;
        int status;
        size_t failed_readbacks;
    } cases[] = {
        {"NACKed", "nack-writes@50", "xio: Unable to write i2c address 0x50: Remote I/O error\n", 1, 0},
        {"write-protected", "ignore-writes@50",
         format("Check Sum not written: byte \"%x\" still holds %x\n", 63, (uint8_t)(m.base + 1)), 1,
         0},
        {"write cycle", "busy@50=3", "", 0, 3},
        {"write cycle that never ends", "busy@50=1000",
         "xio: Unable to read i2c address 0x50: No such device or address\n", 1, 10},
    };
    for (const auto &c : cases) {
        Result r = inspector({.args = {"-c"}, .a0 = m.a0, .faults = c.faults, .input = "y\nn\n"});
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        // The report goes on after a failed repair.
        EXPECT_EQ(checksum_part(r.out),
                  base_question(m) + written(63, m.base) + ext_question(m) + "nothing written\n")
            << c.name;
        auto writes = r.writes();
        ASSERT_EQ(writes.size(), 1u) << c.name;
        EXPECT_EQ(writes[0].rfind(store(4, 63, m.base), 0), 0u) << c.name;
        size_t failed = 0;
        for (const auto &line : r.ops("smbus-read-byte-data"))
            failed += line.find("fd=4") != std::string::npos && line.find("fail=") != std::string::npos;
        EXPECT_EQ(failed, c.failed_readbacks) << c.name;
    }
}

// The read-backs of the repaired byte: reads of its offset through the
// repair descriptor after the write.
std::vector<std::string> readbacks(const Result &r, int fd, unsigned offset)
{
    char prefix[64];
    snprintf(prefix, sizeof prefix, "smbus-read-byte-data fd=%d addr=0x50 off=0x%02x ", fd, offset);
    std::vector<std::string> found;
    bool written = false;
    for (const auto &line : r.log) {
        written |= line.rfind(store(fd, offset, 0).substr(0, 50), 0) == 0 &&
                   line.find("smbus-write-byte-data") == 0;
        if (written && line.rfind(prefix, 0) == 0)
            found.push_back(line.substr(strlen(prefix)));
    }
    return found;
}

TEST(Repair, ModuleIsCheckedAgainBeforeTheWrite)
{
    const BrokenModule m;
    write_file(scratch_path("same.bin"), m.a0);
    write_file(scratch_path("other.bin"), page_of(sample("sr-10g-lc.bin"), 0));
    // One byte of the vendor name changed: CC_BASE's range differs, CC_EXT's
    // does not.
    write_file(scratch_path("vendor.bin"), edited(m.a0, {{20, {'X'}}}));
    const std::string changed = "Check Sum not written: module changed since it was read\n";
    const std::string no_module = "xio: Unable to read i2c address 0x50: " + target_strerror("ENXIO") + "\n";
    struct Case {
        std::string name;
        std::string faults;
        std::string out; // from the base question on
        std::string err;
        int status;
        std::vector<std::string> writes;
    } cases[] = {
        // The module is swapped while the question stands: the checks run
        // on the module now in the cage.
        {"another module", "exchange@50=128:" + scratch_path("other.bin"),
         base_question(m) + ext_question(m), changed + changed, 1, {}},
        {"the same module back", "exchange@50=128:" + scratch_path("same.bin"),
         base_question(m) + written(63, m.base) + ext_question(m) + written(95, m.ext), "", 0,
         {store(4, 63, m.base), store(5, 95, m.ext)}},
        {"a byte of CC_BASE's range changed", "exchange@50=128:" + scratch_path("vendor.bin"),
         base_question(m) + ext_question(m) + written(95, m.ext), changed, 1, {store(5, 95, m.ext)}},
        // The module stops answering during the check: nothing is written.
        {"gone during the check", "stop@50=140", base_question(m) + ext_question(m),
         no_module + no_module, 1, {}},
    };
    for (const auto &c : cases) {
        Result r = inspector({.args = {"-c"}, .a0 = m.a0, .faults = c.faults, .input = "y\ny\n"});
        EXPECT_EQ(checksum_part(r.out), c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.writes(), c.writes) << c.name;
        // The check reads the whole range, the stored byte included, on the
        // repair descriptor, after the exchange.
        if (c.faults.rfind("exchange", 0) == 0) {
            auto exchange = std::find(r.log.begin(), r.log.end(), "exchange addr=0x50 after=128");
            ASSERT_NE(exchange, r.log.end()) << c.name;
            EXPECT_EQ(exchange[1], "smbus-read-byte-data fd=4 addr=0x50 off=0x00 val=0x03") << c.name;
            EXPECT_EQ(exchange[64].rfind("smbus-read-byte-data fd=4 addr=0x50 off=0x3f val=", 0), 0u)
                << c.name;
            EXPECT_NE(exchange[65].rfind("smbus-read-byte-data fd=4 addr=0x50 off=0x40", 0), 0u) << c.name;
        }
    }
}

TEST(Repair, ReadBackWaitsForTheNewByte)
{
    const BrokenModule m;
    char old_byte[16], new_byte[16];
    snprintf(old_byte, sizeof old_byte, "val=0x%02x", (uint8_t)(m.base + 1));
    snprintf(new_byte, sizeof new_byte, "val=0x%02x", m.base);
    const std::string enxio = "fail=ENXIO";
    struct Case {
        std::string faults;
        std::string err;
        int status;
        std::vector<std::string> readbacks; // of byte 63, after the write
    } cases[] = {
        {"", "", 0, {new_byte}},
        // A module that ACKs while it commits: the old byte twice, then the new.
        {"stale-reads@50=2", "", 0, {old_byte, old_byte, new_byte}},
        {"busy@50=3", "", 0, {enxio, enxio, enxio, new_byte}},
        // Write-protected: ten reads, then the byte it still holds.
        {"ignore-writes@50",
         format("Check Sum not written: byte \"%x\" still holds %x\n", 63, (uint8_t)(m.base + 1)), 1,
         std::vector<std::string>(10, old_byte)},
    };
    for (const auto &c : cases) {
        Result r = inspector({.args = {"-c"}, .a0 = m.a0, .faults = c.faults, .input = "y\nn\n"});
        EXPECT_EQ(r.err, c.err) << c.faults;
        EXPECT_EQ(r.status, c.status) << c.faults;
        EXPECT_EQ(readbacks(r, 4, 63), c.readbacks) << c.faults;
    }
}

TEST(Repair, FailuresOfTheRepairsOwnDeviceAndOfModulesWithDiagnostics)
{
    // The SR sample announces diagnostics: a failed repair still fails the
    // run after the diagnostics have been printed.
    Bytes sr = page_of(sample("sr-10g-lc.bin"), 0);
    sr[63] += 1; // 0x4c
    const BrokenModule copper;
    struct Case {
        std::string name;
        Bytes a0;
        std::string faults;
        std::string err;
    } cases[] = {
        {"write-protected, with diagnostics", sr, "ignore-writes@50",
         "Check Sum not written: byte \"3f\" still holds 4c\n"},
        // The repair opens and binds a descriptor of its own: the second
        // open and the second bind of the run.
        {"the repair's open refused", copper.a0, "open#2=EACCES",
         "Unable to open device: " + device_path + "\n"},
        {"the repair's bind refused", copper.a0, "bind#2=EBUSY",
         "xio: Unable to initialise I2C: " + target_strerror("EBUSY") + "\n"},
    };
    for (const auto &c : cases) {
        Result r = inspector({.args = {"-c"}, .a0 = c.a0, .a2 = page_of(sample("sr-10g-lc.bin"), 1),
                              .faults = c.faults, .input = "y\nn\n"});
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.writes().size(), c.faults == "ignore-writes@50" ? 1u : 0u) << c.name;
    }
    Result r = inspector({.args = {"-c"}, .a0 = sr, .a2 = page_of(sample("sr-10g-lc.bin"), 1),
                          .faults = "ignore-writes@50", .input = "y\n"});
    const std::string last = "\nOptical power Rx = -3.01 dBm\n";
    ASSERT_GE(r.out.size(), last.size());
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
    EXPECT_EQ(r.status, 1);
}

TEST(Repair, ReadBackIsPacedThroughTheWriteCycle)
{
    // Nine NACKed read-backs, each followed by a 10 ms pause, before the
    // byte shows: the run lasts at least 90 ms.
    const BrokenModule m;
    Result r = inspector({.args = {"-c"}, .a0 = m.a0, .faults = "busy@50=9", .input = "y\nn\n"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readbacks(r, 4, 63).size(), 10u);
    EXPECT_GE(r.seconds, 0.09);
}

TEST(Repair, FlagHoldsForLaterReportsWhichReadTheModuleAgain)
{
    const BrokenModule m;
    // -r never asks; -c fixes the base checksum; the later -r sees it fixed
    // and, -c still in force, asks about the extended one only.
    Result r = inspector({.args = {"-r", "-c", "-r"}, .a0 = m.a0, .input = "y\nn\nn\n"});
    const std::string report = "modscope-generic Version:0.2\n\n";
    size_t second = r.out.find(report, 1), third = r.out.find(report, second + 1);
    ASSERT_NE(third, std::string::npos);
    const std::string first_report = r.out.substr(0, second);
    EXPECT_EQ(first_report.find("Check Sum failed"), std::string::npos);
    EXPECT_EQ(checksum_part(r.out.substr(second, third - second)),
              base_question(m) + written(63, m.base) + ext_question(m) + "nothing written\n");
    EXPECT_EQ(checksum_part(r.out.substr(third)),
              format("\ncc_base = %x, sum = %x", m.base, m.base) + ext_question(m) +
                  "nothing written\n");
    EXPECT_EQ(r.writes(), std::vector<std::string>{store(5, 63, m.base)});
    EXPECT_EQ(r.status, 0);
}

TEST(Repair, QuestionThatCannotBeShownIsNotAnswered)
{
    const BrokenModule m;
    Result r = inspector({.args = {"-c"}, .a0 = m.a0, .input = "y\ny\n", .out = Stream::DevFull});
    EXPECT_TRUE(r.writes().empty());
    EXPECT_EQ(r.err, "Unable to write standard output: No space left on device\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace
