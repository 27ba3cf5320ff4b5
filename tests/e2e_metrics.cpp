// modscope-metrics: the modules of any number of cages for monitoring, in
// the Prometheus text format, read in the fewest transfers that give whole
// data on every adapter class.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "harness.h"

namespace {

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// A golden exposition, for the node under test.
std::string golden(const std::string &name)
{
    return replaced(read_text(golden_dir + name), "@DEVICE@", device_path);
}

// The text of the families named, in the order of the text.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The exposition without the families named; a name ending in _ stands
// for every family it begins.
std::string without(const std::string &text, const std::vector<std::string> &families)
{
    std::string kept;
    for (const auto &line : lines_of(text)) {
        bool drop = false;
        std::string name = line.rfind("# ", 0) == 0 ? line.substr(7) : line;
        for (const auto &f : families)
            if (name.rfind(f, 0) == 0 &&
                (f.back() == '_' || name[f.size()] == ' ' || name[f.size()] == '{'))
                drop = true;
        if (!drop)
            kept += line + "\n";
    }
    return kept;
}

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The families that need A2h, and those that need its data ready.
const std::vector<std::string> diagnostics_families = {
    "modscope_data_ready", "modscope_temperature_", "modscope_supply_voltage_", "modscope_tx_bias_current_",
    "modscope_tx_power_", "modscope_rx_power_", "modscope_alarm_flag", "modscope_rx_los", "modscope_tx_fault",
    "modscope_tx_disabled"};
const std::vector<std::string> live_families = {
    "modscope_temperature_celsius", "modscope_supply_voltage_volts", "modscope_tx_bias_current_amperes",
    "modscope_tx_power_watts", "modscope_rx_power_watts", "modscope_alarm_flag", "modscope_rx_los",
    "modscope_tx_fault", "modscope_tx_disabled"};

std::string read_ok_zero(const std::string &text)
{
    return replaced(text, "modscope_read_ok{device=\"" + device_path + "\"} 1",
                    "modscope_read_ok{device=\"" + device_path + "\"} 0");
}

std::string empty_cage(int read_ok)
{
    const std::string d = "{device=\"" + device_path + "\"}";
    return "# HELP modscope_module_present Whether a module answered at 0x50 (0: an empty cage).\n"
           "# TYPE modscope_module_present gauge\nmodscope_module_present" +
           d + " 0\n# HELP modscope_read_ok Whether every field this exporter reads of the cage came in whole.\n"
               "# TYPE modscope_read_ok gauge\nmodscope_read_ok" +
           d + (read_ok ? " 1\n" : " 0\n");
}

// The program's bus transfers: every logged operation but open, bind,
// I2C_FUNCS and close.
std::vector<std::string> transfers(const Result &r)
{
    std::vector<std::string> t;
    for (const auto &line : r.log)
        if (line.rfind("open ", 0) != 0 && line.rfind("bind ", 0) != 0 && line.rfind("funcs ", 0) != 0 &&
            line.rfind("close ", 0) != 0 && line.rfind("dup ", 0) != 0)
            t.push_back(line);
    return t;
}

TEST(Metrics, SampleModulesInTheFewestTransfers)
{
    // Internally calibrated: A0h 0-95 in six blocks and the byte-IO
    // decision, A2h 0-39 in three, 96-117 in two. Externally: A2h 56-91 in
    // three more.
    const struct {
        Bytes image;
        std::string golden;
        size_t transfers;
    } cases[] = {{sr(), "metrics-sr-10g-lc.prom", 12}, {ext(), "metrics-ext-cal-lx.prom", 15}};
    for (const auto &c : cases) {
        Result r = metrics({.a0 = c.image});
        EXPECT_EQ(r.out, golden(c.golden)) << c.golden;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        auto t = transfers(r);
        EXPECT_EQ(t.size(), c.transfers) << c.golden;
        for (const auto &line : t) {
            if (line.find("i2c-block") != std::string::npos) {
                EXPECT_NE(line.find(" len="), std::string::npos) << line;
            }
        }
    }
    // The blocks as the kernel's SFP driver reads: 16 bytes at most, each
    // live value within one.
    Result r = metrics({.a0 = ext()});
    const std::string blocks[] = {"addr=0x50 off=0x00 len=16", "addr=0x50 off=0x10 len=16",
                                  "addr=0x50 off=0x50 len=16", "addr=0x51 off=0x00 len=16",
                                  "addr=0x51 off=0x20 len=8",  "addr=0x51 off=0x38 len=16",
                                  "addr=0x51 off=0x48 len=16", "addr=0x51 off=0x58 len=4",
                                  "addr=0x51 off=0x60 len=16", "addr=0x51 off=0x70 len=6"};
    for (const auto &b : blocks) {
        bool seen = false;
        for (const auto &line : r.log)
            seen = seen || line.find("smbus-read-i2c-block fd=3 " + b) != std::string::npos;
        EXPECT_TRUE(seen) << b;
    }
}

TEST(Metrics, EveryAdapterClassAndByteIoModuleGiveTheSameOutput)
{
    // Byte data where there are no blocks: A0h 96 reads, A2h 40 (and 36),
    // the live values as words after the probe where the adapter has word
    // reads (1 + 7), else as MSB, LSB, MSB (21), and 110-117 (8). A byte-IO
    // module on a full adapter: its first block, the decision, then A0h's
    // other 94 bytes one at a time and the probe, which fails too.
    const struct {
        std::string faults;
        size_t internal, external;
    } cases[] = {
        {"", 12, 15},
        {"smbus-block=16", 12, 15},
        {"smbus-only", 96 + 40 + 8 + 8, 96 + 76 + 8 + 8},
        {"byte-data-only", 96 + 40 + 21 + 8, 96 + 76 + 21 + 8},
        {"byte-io", 2 + 94 + 40 + 1 + 21 + 8, 2 + 94 + 76 + 1 + 21 + 8},
        {"byte-data-only,byte-io", 96 + 40 + 21 + 8, 96 + 76 + 21 + 8},
    };
    for (const auto &c : cases) {
        Result i = metrics({.a0 = sr(), .faults = c.faults});
        EXPECT_EQ(i.out, golden("metrics-sr-10g-lc.prom")) << c.faults;
        EXPECT_EQ(i.err, "") << c.faults;
        EXPECT_EQ(i.status, 0) << c.faults;
        EXPECT_EQ(transfers(i).size(), c.internal) << c.faults;
        Result e = metrics({.a0 = ext(), .faults = c.faults});
        EXPECT_EQ(e.out, golden("metrics-ext-cal-lx.prom")) << c.faults;
        EXPECT_EQ(e.status, 0) << c.faults;
        EXPECT_EQ(transfers(e).size(), c.external) << c.faults;
    }
    // A controller that holds fewer bytes than a block refuses it: the
    // control, showing that the 16-byte class above was held to 16.
    Result r = metrics({.a0 = sr(), .faults = "smbus-block=15"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "modscope-metrics: " + device_path + ": reading A0h: " + target_strerror("EINVAL") + "\n");
}

TEST(Metrics, EmptyCageByEachNack)
{
    for (const std::string error : {"ENXIO", "EREMOTEIO", "EIO"})
        for (const std::string adapter : {"", ",byte-data-only", ",smbus-block=16"}) {
            Result r = metrics({.faults = "absent=" + error + adapter});
            EXPECT_EQ(r.out, empty_cage(1)) << error << adapter;
            EXPECT_EQ(r.err, "") << error << adapter;
            EXPECT_EQ(r.status, 0) << error << adapter;
            EXPECT_EQ(transfers(r).size(), 1u) << error << adapter;
        }
    // Any other error is a failure, not an empty cage.
    for (const std::string error : {"ETIMEDOUT", "EAGAIN", "EBUSY"}) {
        Result r = metrics({.faults = "absent=" + error});
        EXPECT_EQ(r.out, empty_cage(0)) << error;
        EXPECT_EQ(r.err, "modscope-metrics: " + device_path + ": reading A0h: " + target_strerror(error) + "\n");
        EXPECT_EQ(r.status, 1) << error;
    }
}

TEST(Metrics, DeviceFailures)
{
    const struct {
        std::string faults, message;
    } cases[] = {
        {"open=ENOENT", "opening: " + target_strerror("ENOENT")},
        {"open=EACCES", "opening: " + target_strerror("EACCES")},
        {"bind@50=EBUSY", "binding 0x50: " + target_strerror("EBUSY")},
    };
    for (const auto &c : cases) {
        Result r = metrics({.a0 = sr(), .faults = c.faults});
        EXPECT_EQ(r.out, empty_cage(0)) << c.faults;
        EXPECT_EQ(r.err, "modscope-metrics: " + device_path + ": " + c.message + "\n");
        EXPECT_EQ(r.status, 1);
    }
}

TEST(Metrics, ModulesWithoutDiagnostics)
{
    const std::string sr_golden = golden("metrics-sr-10g-lc.prom");
    const std::string identity = without(sr_golden, diagnostics_families);
    const std::string none = replaced(identity, "modscope_diagnostics_present{device=\"" + device_path + "\"} 1",
                                      "modscope_diagnostics_present{device=\"" + device_path + "\"} 0");
    ASSERT_NE(none, identity);
    const std::string oma = replaced(none, "rx_power_measurement=\"average\"", "rx_power_measurement=\"oma\"");
    const struct {
        std::string what;
        Bytes a0;
        std::string out;
    } cases[] = {
        // Byte 92 bit 6 clear: none implemented.
        {"none announced", with_checksums(edited(page_of(sr(), 0), {{92, {0x20}}})), oma},
        // Bit 2 set: an address change first, which this program does not make.
        {"address change", with_checksums(edited(page_of(sr(), 0), {{92, {0x6c}}})), none},
        // Announced, and 0x51 NACKs its first transfer.
        {"no page A2h", page_of(sr(), 0), none},
    };
    for (const auto &c : cases) {
        Result r = metrics({.a0 = c.a0});
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
        int a2_reads = 0;
        for (const auto &line : transfers(r))
            a2_reads += line.find("addr=0x51") != std::string::npos;
        EXPECT_EQ(a2_reads, c.what == "no page A2h" ? 1 : 0) << c.what;
    }
}

TEST(Metrics, NoValueFromAPartialRead)
{
    const std::string sr_golden = golden("metrics-sr-10g-lc.prom");
    // A2h stops after its first block: the identity, and nothing of A2h.
    const std::string identity_only =
        read_ok_zero(without(sr_golden, plus(diagnostics_families, {"modscope_diagnostics_present"})));
    Result r = metrics({.a0 = sr(), .faults = "stop@51=20"});
    EXPECT_EQ(r.out, identity_only);
    EXPECT_EQ(r.err, "modscope-metrics: " + device_path + ": reading A2h: " + target_strerror("ENXIO") + "\n");
    EXPECT_EQ(r.status, 1);
    // The same on the byte path, and with the failure in the live values.
    for (const std::string faults : {"byte-data-only,stop@51=30", "byte-data-only,stop@51=45", "stop@51=50"}) {
        Result b = metrics({.a0 = sr(), .faults = faults});
        EXPECT_EQ(b.out, identity_only) << faults;
        EXPECT_EQ(b.status, 1) << faults;
    }
    // A0h stops halfway: a module is there, nothing else is said of it.
    for (const std::string faults : {"stop@50=40", "byte-data-only,stop@50=40", "byte-data-only,stop@50=1"}) {
        Result a = metrics({.a0 = sr(), .faults = faults});
        std::string expected = replaced(empty_cage(0), "modscope_module_present{device=\"" + device_path + "\"} 0",
                                        "modscope_module_present{device=\"" + device_path + "\"} 1");
        EXPECT_EQ(a.out, expected) << faults;
        EXPECT_EQ(a.err, "modscope-metrics: " + device_path + ": reading A0h: " + target_strerror("ENXIO") + "\n")
            << faults;
        EXPECT_EQ(a.status, 1) << faults;
    }
}

TEST(Metrics, DataNotReady)
{
    // Data_Ready_Bar set: the thresholds stand, the live values, flags and
    // states are left out.
    Bytes image = edited(sr(), {{256 + 110, {0x01}}});
    Result r = metrics({.a0 = image});
    std::string expected = replaced(without(golden("metrics-sr-10g-lc.prom"), live_families),
                                    "modscope_data_ready{device=\"" + device_path + "\"} 1",
                                    "modscope_data_ready{device=\"" + device_path + "\"} 0");
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 0);
}

TEST(Metrics, FlagsAndStatesAsTheModuleAnnouncesThem)
{
    // Temperature high alarm (112 bit 7), TX power low alarm (112 bit 0),
    // RX power low alarm (113 bit 6) and low warning (117 bit 6); RX LOS
    // (110 bit 1) and the soft TX disable (110 bit 6).
    Bytes image = edited(sr(), {{256 + 112, {0x81, 0x40}}, {256 + 117, {0x40}}, {256 + 110, {0x42}}});
    const std::string d = "{device=\"" + device_path + "\"";
    const std::string on[] = {
        "modscope_alarm_flag" + d + ",quantity=\"temperature\",level=\"high_alarm\"} 1",
        "modscope_alarm_flag" + d + ",quantity=\"tx_power\",level=\"low_alarm\"} 1",
        "modscope_alarm_flag" + d + ",quantity=\"rx_power\",level=\"low_alarm\"} 1",
        "modscope_alarm_flag" + d + ",quantity=\"rx_power\",level=\"low_warning\"} 1",
        "modscope_rx_los" + d + "} 1",
        "modscope_tx_fault" + d + "} 0",
        "modscope_tx_disabled" + d + "} 1",
    };
    Result r = metrics({.a0 = image});
    for (const auto &line : on)
        EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line;
    int ones = 0;
    for (const auto &line : lines_of(r.out))
        ones += line.rfind("modscope_alarm_flag", 0) == 0 && line.back() == '1';
    EXPECT_EQ(ones, 4);
    // The TX disable pin (110 bit 7) alone, and a TX fault.
    Result pin = metrics({.a0 = edited(sr(), {{256 + 110, {0x84}}})});
    EXPECT_NE(pin.out.find("modscope_tx_disabled" + d + "} 1\n"), std::string::npos);
    EXPECT_NE(pin.out.find("modscope_tx_fault" + d + "} 1\n"), std::string::npos);
    EXPECT_NE(pin.out.find("modscope_rx_los" + d + "} 0\n"), std::string::npos);

    // A0h byte 93 says which the module implements: bit 7 the flags, bits
    // 6, 5, 4 TX disable, TX fault and RX LOS.
    const struct {
        uint8_t byte93;
        std::vector<std::string> present;
    } gates[] = {
        {0x00, {}},
        {0x80, {"modscope_alarm_flag"}},
        {0x10, {"modscope_rx_los"}},
        {0x20, {"modscope_tx_fault"}},
        {0x40, {"modscope_tx_disabled"}},
        {0xf0, {"modscope_alarm_flag", "modscope_rx_los", "modscope_tx_fault", "modscope_tx_disabled"}},
    };
    for (const auto &g : gates) {
        Bytes a0 = with_checksums(edited(page_of(image, 0), {{93, {g.byte93}}}));
        a0.insert(a0.end(), image.begin() + 256, image.end());
        Result gated = metrics({.a0 = a0});
        for (const std::string family :
             {"modscope_alarm_flag", "modscope_rx_los", "modscope_tx_fault", "modscope_tx_disabled"}) {
            bool expected = std::find(g.present.begin(), g.present.end(), family) != g.present.end();
            EXPECT_EQ(gated.out.find("# TYPE " + family + " gauge\n") != std::string::npos, expected)
                << family << " with byte 93 = " << +g.byte93;
        }
    }
}

TEST(Metrics, WavelengthOnlyOfALaser)
{
    const std::string line = "modscope_wavelength_meters{device=\"" + device_path + "\"} 0.00000085\n";
    const struct {
        std::string what;
        std::vector<Edit> edits;
        bool printed;
    } cases[] = {
        {"an SR laser", {}, true},
        {"a passive cable", {{8, {0x04}}}, false},
        {"an active cable", {{8, {0x08}}}, false},
        {"1000BASE-T", {{6, {0x08}}}, false},
        {"no wavelength", {{60, {0x00, 0x00}}}, false},
    };
    for (const auto &c : cases) {
        Result r = metrics({.a0 = with_checksums(edited(page_of(sr(), 0), c.edits))});
        EXPECT_EQ(r.out.find(line) != std::string::npos, c.printed) << c.what;
        EXPECT_EQ(r.out.find("modscope_wavelength_meters{") != std::string::npos, c.printed) << c.what;
    }
    Result r = metrics({.a0 = with_checksums(edited(page_of(sr(), 0), {{60, {0x05, 0x1e}}}))});
    EXPECT_NE(r.out.find("modscope_wavelength_meters{device=\"" + device_path + "\"} 0.00000131\n"),
              std::string::npos);
}

TEST(Metrics, ChecksumsAndInfoLabels)
{
    // Module text with a quote, a backslash, a newline, a byte outside
    // ASCII and trailing NULs; a wrong extended checksum.
    Bytes a0 = with_checksums(edited(page_of(sr(), 0), {{20, {'A', '"', 'B', '\\', 'C', '\n', 0xff, 'D', 0, 0, 0, 0, 0, 0, 0, 0}},
                                                         {40, text_field("PN 1", 16)},
                                                         {37, {0x00, 0x90, 0x65}}}));
    a0[95] ^= 1;
    Result r = metrics({.a0 = a0});
    EXPECT_NE(r.out.find("modscope_module_info{device=\"" + device_path +
                         "\",vendor=\"A\\\"B\\\\C\\n?D\",part_number=\"PN 1\",revision=\"A\",serial_number=\"AC1905120042\","
                         "date_code=\"190512\",vendor_oui=\"00:90:65\",calibration=\"internal\",rx_power_measurement=\"average\"} 1\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("modscope_id_checksum_ok{device=\"" + device_path + "\",field=\"base\"} 1\n"), std::string::npos);
    EXPECT_NE(r.out.find("modscope_id_checksum_ok{device=\"" + device_path + "\",field=\"extended\"} 0\n"),
              std::string::npos);
    Bytes bad_base = page_of(sr(), 0);
    bad_base[63] ^= 1;
    Result b = metrics({.a0 = bad_base});
    EXPECT_NE(b.out.find("field=\"base\"} 0\n"), std::string::npos);
    EXPECT_NE(b.out.find("field=\"extended\"} 1\n"), std::string::npos);
}

TEST(Metrics, AValueMovingBetweenItsByteReadsIsReadAgain)
{
    // RX power (104) moves from 0x00FF to 0x0100 between its MSB and LSB on
    // a byte-data-only adapter: A0h and A2h 0-39 are 136 transfers, the four
    // values before it 12, so its MSB is transfer 149. Read as it came,
    // 0x0000; read again, as the module holds it after the move.
    const std::string held_b = replaced(golden("metrics-sr-10g-lc.prom"),
                                        "modscope_rx_power_watts{device=\"" + device_path + "\"} 0.0005",
                                        "modscope_rx_power_watts{device=\"" + device_path + "\"} 0.0000256");
    Result r = metrics({.a0 = sr(), .faults = "byte-data-only,live=104:0x00ff:0x0100:149"});
    EXPECT_EQ(r.out, held_b);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> reads;
    for (const auto &line : transfers(r))
        if (line.find("addr=0x51 off=0x68 ") != std::string::npos || line.find("addr=0x51 off=0x69 ") != std::string::npos)
            reads.push_back(line.substr(line.find("off=")));
    const std::vector<std::string> expected = {"off=0x68 val=0x00", "off=0x69 val=0x00", "off=0x68 val=0x01",
                                               "off=0x68 val=0x01", "off=0x69 val=0x00", "off=0x68 val=0x01"};
    EXPECT_EQ(reads, expected);

    // A value that moves every other transfer never settles: a failed read.
    Result never = metrics({.a0 = sr(), .faults = "byte-data-only,live=104:0x00ff:0x0100:2"});
    EXPECT_EQ(never.out, read_ok_zero(without(golden("metrics-sr-10g-lc.prom"),
                                              plus(diagnostics_families, {"modscope_diagnostics_present"}))));
    EXPECT_EQ(never.err, "modscope-metrics: " + device_path + ": A2h offset 104: the value did not settle\n");
    EXPECT_EQ(never.status, 1);

    // In a block, or as a word, the value is whole, whenever it moves.
    const std::string held_a = golden("metrics-sr-10g-lc.prom");
    for (const std::string adapter : {"", "smbus-only", "smbus-block=16"})
        for (int period : {1, 2, 3}) {
            std::string faults = (adapter.empty() ? "" : adapter + ",") + "live=104:0x00ff:0x0100:" + std::to_string(period);
            Result w = metrics({.a0 = sr(), .faults = faults});
            const std::string a = replaced(held_a, "rx_power_watts{device=\"" + device_path + "\"} 0.0005",
                                           "rx_power_watts{device=\"" + device_path + "\"} 0.0000255");
            EXPECT_TRUE(w.out == a || w.out == held_b) << faults << "\n" << w.out;
            EXPECT_EQ(w.status, 0) << faults;
        }
}

TEST(Metrics, SeveralCagesWithNames)
{
    Result r = metrics({.args = {device_path + "=wan", "/dev/i2c-7=lan1", "/dev/i2c-8"},
                        .a0 = sr(),
                        .cages = {{.device = "/dev/i2c-7", .a0 = ext()}, {.device = "/dev/i2c-8"}}});
    EXPECT_EQ(r.out, golden("metrics-three-cages.prom"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Each family once, its samples together.
    std::vector<std::string> seen;
    for (const auto &line : lines_of(r.out))
        if (line.rfind("# TYPE ", 0) == 0) {
            EXPECT_EQ(std::find(seen.begin(), seen.end(), line), seen.end()) << line;
            seen.push_back(line);
        }
    // A failing cage fails the run, and the others are still read.
    Result f = metrics({.args = {device_path, "/dev/i2c-7"},
                        .a0 = sr(),
                        .cages = {{.device = "/dev/i2c-7", .a0 = ext(), .faults = "open=EACCES"}}});
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "modscope-metrics: /dev/i2c-7: opening: " + target_strerror("EACCES") + "\n");
    EXPECT_NE(f.out.find("modscope_read_ok{device=\"" + device_path + "\"} 1\n"), std::string::npos);
    EXPECT_NE(f.out.find("modscope_read_ok{device=\"/dev/i2c-7\"} 0\n"), std::string::npos);
    EXPECT_NE(f.out.find("modscope_rx_power_watts{device=\"" + device_path + "\"} 0.0005\n"), std::string::npos);
    // A device path and a name of any bytes give valid label text.
    std::string odd = scratch_path("odd\"cage\\1");
    Result o = metrics({.args = {odd + "=e\"t\\h\n0"}, .cages = {{.device = odd, .a0 = sr()}}});
    std::string escaped = replaced(replaced(odd, "\\", "\\\\"), "\"", "\\\"");
    EXPECT_NE(o.out.find("modscope_read_ok{device=\"" + escaped + "\",interface=\"e\\\"t\\\\h\\n0\"} 1\n"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(o.status, 0);
}

TEST(Metrics, OutputFileReplacedWhole)
{
    std::string dir = scratch_path("textfile");
    std::filesystem::create_directory(dir);
    std::string file = dir + "/modscope.prom";
    Result r = metrics({.args = {"-o", file}, .a0 = sr()});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_text(file), golden("metrics-sr-10g-lc.prom"));
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Run again, over the file: the folder holds it alone.
    Result again = metrics({.args = {"-o" + file}, .a0 = ext()});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(read_text(file), golden("metrics-ext-cal-lx.prom"));
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"modscope.prom"});

    // A file that cannot be written: its message, status 1, the file as it
    // was, and nothing left beside it.
    std::string blocked = dir + "/blocked.prom";
    std::filesystem::create_directory(blocked);
    Result b = metrics({.args = {"-o", blocked}, .a0 = sr()});
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.out, "");
    EXPECT_EQ(b.err, "modscope-metrics: " + blocked + ": writing: " + target_strerror("EISDIR") + "\n");
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    names.clear();
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"blocked.prom", "modscope.prom"}));
    std::string nowhere = file + "/x.prom";
    Result n = metrics({.args = {"-o", nowhere}, .a0 = sr()});
    EXPECT_EQ(n.status, 1);
    EXPECT_EQ(n.err, "modscope-metrics: " + nowhere + ": creating a file beside it: " + target_strerror("ENOTDIR") + "\n");
    EXPECT_EQ(read_text(file), golden("metrics-ext-cal-lx.prom"));
}

TEST(Metrics, UsageAndBadOptions)
{
    Result h = metrics({.args = {"-h"}, .a0 = sr()});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.err, "");
    EXPECT_EQ(h.out.rfind("Usage: modscope-metrics [-o FILE] [DEVICE[=NAME]]...\n", 0), 0u) << h.out;
    EXPECT_NE(h.out.find("(" + device_path + " when none is given)"), std::string::npos);
    EXPECT_TRUE(h.log.empty());
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-x"}, {"-o"}, {"-o", ""}, {device_path + "="}, {"=wan"}, {"-ho"}}) {
        Result r = metrics({.args = args, .a0 = sr()});
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.err, h.out) << args[0];
        EXPECT_TRUE(r.log.empty()) << args[0];
    }
}

} // namespace
