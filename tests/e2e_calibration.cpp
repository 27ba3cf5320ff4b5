// Externally calibrated modules (A0h byte 92 bit 4): both programs print
// the values the module's constants make of its counts, and read what they
// need to know it.

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// The sample with byte 92 of A0h replaced, CC_EXT recomputed.
Bytes with_byte92(uint8_t value)
{
    Bytes image = ext();
    Bytes a0 = with_checksums(edited(page_of(image, 0), {{92, {value}}}));
    a0.insert(a0.end(), image.begin() + 256, image.end());
    return a0;
}

TEST(ExternalCalibration, SampleModule)
{
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string golden;
    } cases[] = {
        {"modscope-generic", {"-m"}, "ext-cal-lx-m.txt"},
        {"modscope-generic", {"-r"}, "ext-cal-lx-r.txt"},
        {"modreport", {}, "modreport-ext-cal-lx.txt"},
    };
    for (const auto &c : cases) {
        Result r = run_program(c.program, {.args = c.args, .a0 = ext()});
        EXPECT_EQ(r.out, read_text(golden_dir + c.golden)) << c.golden;
        EXPECT_EQ(r.err, "") << c.golden;
        EXPECT_EQ(r.status, 0) << c.golden;
    }
    // The hex listing keeps the module's own bytes, counts and constants.
    const std::string report = read_text(golden_dir + "modreport-ext-cal-lx.txt");
    EXPECT_NE(report.find("\n2F 80 80 20 0A F0 08 FC 03 E8 00 00 00 00 00 00\n"), std::string::npos);
    EXPECT_NE(report.find("\n34 00 D9 59 3E 1D 78 81 3F C0 00 00 01 40 00 00\n"), std::string::npos);
}

TEST(ExternalCalibration, BitFourAloneDecides)
{
    // The counts as they are: 47.50 degC, 3.28 V, 5.60 mA, 0.23 mW, 0.1 mW.
    const std::string raw = "Internal SFP Temperature = 47.50C\nInternal supply voltage = 3.28V\n"
                            "TX bias current = 5.60mA\nOptical power Tx = -6.38 dBm\n"
                            "Optical power Rx = -10.00 dBm\n";
    const std::string converted = read_text(golden_dir + "ext-cal-lx-m.txt");
    const std::pair<uint8_t, std::string> cases[] = {
        {0x58, converted}, {0x10, converted}, {0x48, raw}, {0x68, raw}, {0x00, raw}};
    for (const auto &[byte92, out] : cases) {
        Result r = inspector({.args = {"-m"}, .a0 = with_byte92(byte92)});
        EXPECT_EQ(r.out, out) << std::hex << +byte92;
        EXPECT_EQ(r.status, 0) << std::hex << +byte92;
    }
    // Mask 0x60 still decides whether -r shows diagnostics.
    EXPECT_EQ(inspector({.args = {"-r"}, .a0 = with_byte92(0x10)}).out.find("Internal SFP"),
              std::string::npos);
}

TEST(ExternalCalibration, InspectorReadsByte92OnlyWhereItHasNoA0h)
{
    // -m alone: A2h, then a descriptor of its own bound to 0x50 and one
    // byte-data read of byte 92, kept open.
    Result m = inspector({.args = {"-m"}, .a0 = ext()});
    ASSERT_EQ(m.status, 0) << m.err;
    ASSERT_GE(m.log.size(), 3u);
    const std::vector<std::string> tail(m.log.end() - 3, m.log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"open " + device_path + " fd=4", "bind fd=4 addr=0x50",
                                              "smbus-read-byte-data fd=4 addr=0x50 off=0x5c val=0x58"}));
    EXPECT_TRUE(m.ops("close").empty());
    // After -r or -d has acquired A0h, nothing more of it is read.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-r", "-m"}, std::vector<std::string>{"-d", "x.dump", "-m"}}) {
        Result r = inspector({.args = args, .a0 = ext()});
        EXPECT_EQ(r.status, 0) << args[0];
        int a0_reads = 0;
        for (const auto &line : r.ops("smbus-read-byte-data"))
            a0_reads += line.find(" addr=0x50 ") != std::string::npos;
        EXPECT_EQ(a0_reads, 128) << args[0];
        EXPECT_NE(r.out.find(read_text(golden_dir + "ext-cal-lx-m.txt")), std::string::npos) << args[0];
    }
}

TEST(ExternalCalibration, InspectorFailsWhereByte92CannotBeRead)
{
    const std::string m_out = read_text(golden_dir + "ext-cal-lx-m.txt");
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string faults;
        std::string out, err;
    } cases[] = {
        {"second open", {"-m"}, "open#2=EACCES", "", "Unable to open device: " + device_path + "\n"},
        {"bind of 0x50", {"-m"}, "bind@50=EBUSY", "",
         "xio: Unable to initialise I2C: " + target_strerror("EBUSY") + "\n"},
        {"read of byte 92", {"-m", "-r"}, "stop@50=0:EREMOTEIO", "",
         "xio: Unable to read i2c address 0x50: Remote I/O error\n"},
        // The first -m printed its lines before the second one failed.
        {"the second -m", {"-m", "-m"}, "stop@50=1:EREMOTEIO", m_out,
         "xio: Unable to read i2c address 0x50: Remote I/O error\n"},
        // An empty cage still fails on A2h first.
        {"empty cage", {"-m"}, "absent@51", "", "xio: Unable to read i2c address 0x51: " +
                                                    target_strerror("ENXIO") + "\n"},
    };
    for (const auto &c : cases) {
        Result r = inspector({.args = c.args, .a0 = ext(), .faults = c.faults, .merged = true});
        EXPECT_EQ(r.out, c.out + c.err) << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_TRUE(r.writes().empty()) << c.name;
    }
}

} // namespace
