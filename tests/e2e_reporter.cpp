// modreport: the fixed report, its bus traffic and its failures.

#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

namespace {

const std::string greeting = "[∀] Ohai\n";

std::string listing(const Bytes &page)
{
    std::string s;
    for (int row = 0; row < 256; row += 16) {
        for (int i = 0; i < 16; i++) {
            char b[4];
            snprintf(b, sizeof b, i < 15 ? "%02X " : "%02X\n", page[row + i]);
            s += b;
        }
    }
    return s;
}

// The identity block and the table of a report.
std::string interpretation(const std::string &out)
{
    const std::string heading = "[+] Interpretiert:\n";
    return out.substr(out.find(heading) + heading.size());
}

TEST(Reporter, SampleModuleReport)
{
    const std::string golden = read_text(golden_dir + "modreport-sr.txt");
    // Arguments are not examined.
    const std::vector<std::string> argsets[] = {{}, {"-r", "anything"}};
    for (const auto &args : argsets) {
        Result r = reporter({.args = args, .a0 = sample("sr-10g-lc.bin")});
        EXPECT_EQ(r.out, golden);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    // And the golden file is the image, listed.
    const Bytes image = sample("sr-10g-lc.bin");
    EXPECT_EQ(golden.substr(0, 200), (greeting + "[+] INFO\n" + listing(page_of(image, 0))).substr(0, 200));
}

TEST(Reporter, BusTrafficPerPage)
{
    Result r = reporter({.a0 = sample("sr-10g-lc.bin")});
    ASSERT_EQ(r.status, 0);
    const Bytes image = sample("sr-10g-lc.bin");
    std::vector<std::string> expected;
    for (int pass = 0; pass < 2; pass++) {
        const int fd = 3, address = 0x50 + pass;
        char line[96];
        expected.push_back("open " + device_path + " fd=3");
        snprintf(line, sizeof line, "bind fd=%d addr=0x%02x", fd, address);
        expected.push_back(line);
        snprintf(line, sizeof line, "write fd=%d addr=0x%02x off=0x00", fd, address);
        expected.push_back(line);
        // Then every byte is one combined transfer that names its offset;
        // of A2h, the probe pair (bytes 8 and 9, 8d cc) and the seven live
        // values are combined transfers of two bytes each.
        const Bytes page = page_of(image, pass);
        for (auto [i, length] : page_reads(256, pass ? 8 : -1, pass == 1)) {
            snprintf(line, sizeof line, "rdwr fd=%d msgs=2", fd);
            expected.push_back(line);
            snprintf(line, sizeof line, "rdwr-write addr=0x%02x off=0x%02x", address, i);
            expected.push_back(line);
            if (length == 1)
                snprintf(line, sizeof line, "rdwr-read addr=0x%02x off=0x%02x val=0x%02x", address, i,
                         page[i]);
            else
                snprintf(line, sizeof line, "rdwr-read addr=0x%02x off=0x%02x len=2 val=0x%02x,0x%02x",
                         address, i, page[i], page[i + 1]);
            expected.push_back(line);
        }
        if (pass == 0)
            expected.push_back("close fd=3"); // the second descriptor stays open
    }
    EXPECT_EQ(r.log, expected);
}

TEST(Reporter, DeviceAndAddressRefused)
{
    const Bytes image = sample("sr-10g-lc.bin");
    const std::string first_pass = greeting + "[+] INFO\n" + listing(page_of(image, 0)) + "\n";
    struct Case {
        std::string faults;
        std::string out;
    } cases[] = {
        {"open=ENOENT", greeting + "[!] fh_i2c < 0\nErrno: 2"},
        {"open=EACCES", greeting + "[!] fh_i2c < 0\nErrno: 13"},
        {"bind@50=EBUSY", greeting + "[!] ioctl < 0\n"},
        {"bind@51=EBUSY", first_pass + "[!] ioctl < 0\n"},
    };
    for (const auto &c : cases) {
        Result r = reporter({.a0 = image, .faults = c.faults});
        EXPECT_EQ(r.out, c.out) << c.faults;
        EXPECT_EQ(r.err, "") << c.faults;
        EXPECT_EQ(r.status, 1) << c.faults;
    }
}

TEST(Reporter, TransferFailuresAreReportedNotListed)
{
    const Bytes image = sample("sr-10g-lc.bin");
    const Bytes copper = sample("copper-1g-rj45.bin");
    const std::string golden = read_text(golden_dir + "modreport-sr.txt");
    const std::string identity = interpretation(golden).substr(0, interpretation(golden).find("\n\n") + 1);
    const std::string enxio = "Errno: " + std::to_string(target_errno("ENXIO")) + "\n";
    const std::string eremoteio = "Errno: " + std::to_string(target_errno("EREMOTEIO")) + "\n";
    // Page A0h listed, up to the report of A2h; and after a report of A0h,
    // the rest: A2h listed, and no table, whose counts mean nothing without
    // A0h's byte 92.
    const std::string a0_listed = greeting + "[+] INFO\n" + listing(page_of(image, 0)) + "\n[+] DIAG\n";
    const std::string a0_failed_rest = "\n[+] DIAG\n" + listing(page_of(image, 1)) + "\n[+] Interpretiert:\n";

    struct Case {
        std::string name;
        Bytes a0;
        std::string faults;
        std::string out;
    } cases[] = {
        {"empty cage", {}, "",
         greeting + "[+] INFO\n[!] write < 0\n" + enxio + "\n[+] DIAG\n[!] write < 0\n" + enxio +
             "\n[+] Interpretiert:\n"},
        {"no module at 0x51", copper, "",
         greeting + "[+] INFO\n" + listing(copper) + "\n[+] DIAG\n[!] write < 0\n" + enxio +
             "\n[+] Interpretiert:\n" + interpretation(reporter({.a0 = copper}).out)},
        {"stops after 100 bytes", image, "stop@50=100:EREMOTEIO",
         greeting + "[+] INFO\n[!] read < 0\n" + eremoteio + a0_failed_rest},
        {"A2h stops after its first byte", image, "stop@51=1",
         a0_listed + "[!] read < 0\n" + enxio + "\n[+] Interpretiert:\n" + identity},
        // A read that moves no byte and reports no error: EIO stands in.
        {"A2h reads move nothing", image, "empty-reads@51",
         a0_listed + "[!] read < 0\nErrno: 5\n\n[+] Interpretiert:\n" + identity},
        // A first combined transfer that fails for any other reason than
        // EOPNOTSUPP is a failure, not an adapter to fall back for.
        {"the first combined read", image, "transfer#2=EIO",
         greeting + "[+] INFO\n[!] read < 0\nErrno: 5\n" + a0_failed_rest},
        // Of A2h, transfer 258 is the offset write, 259 to 354 bytes 0-95,
        // and 355 the probe pair.
        {"the probe's combined read", image, "transfer#355=EREMOTEIO",
         a0_listed + "[!] read < 0\n" + eremoteio + "\n[+] Interpretiert:\n" + identity},
        // Through the address counter, on an adapter without combined
        // transfers: its own offset write is transfer 3, after the first
        // and the refused combined transfer. Of A2h, 263 to 358 read bytes
        // 0-95, then come the probe's offset write, its read, and the
        // offset write that puts the counter back at 96.
        {"the counter's offset write", image, "no-combined,transfer#3=ENXIO",
         greeting + "[+] INFO\n[!] write < 0\n" + enxio + a0_failed_rest},
        {"a read through the counter", image, "no-combined,stop@50=100:EREMOTEIO",
         greeting + "[+] INFO\n[!] read < 0\n" + eremoteio + a0_failed_rest},
        {"the probe's offset write", image, "no-combined,transfer#359=ENXIO",
         a0_listed + "[!] write < 0\n" + enxio + "\n[+] Interpretiert:\n" + identity},
        {"the probe's read", image, "no-combined,transfer#360=EREMOTEIO",
         a0_listed + "[!] read < 0\n" + eremoteio + "\n[+] Interpretiert:\n" + identity},
        {"the counter put back", image, "no-combined,transfer#361=ENXIO",
         a0_listed + "[!] write < 0\n" + enxio + "\n[+] Interpretiert:\n" + identity},
        // The module stops after 99 bytes of A2h: 96, the probe's two and
        // the first of the first live value.
        {"a live value through the counter", image, "no-combined,stop@51=99",
         a0_listed + "[!] read < 0\n" + enxio + "\n[+] Interpretiert:\n" + identity},
    };
    for (const auto &c : cases) {
        Result r = reporter({.a0 = c.a0, .faults = c.faults});
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
    }
}

// An adapter without repeated START refuses combined transfers; the page
// is then read through the address counter, and the report is the same.
TEST(Reporter, AdapterWithoutCombinedTransfersFallsBackToTheCounter)
{
    const std::string golden = read_text(golden_dir + "modreport-sr.txt");
    Result r = reporter({.a0 = sample("sr-10g-lc.bin"), .faults = "no-combined"});
    EXPECT_EQ(r.out, golden);
    EXPECT_EQ(r.status, 0);
    const Bytes image = sample("sr-10g-lc.bin");
    for (int pass = 0; pass < 2; pass++) {
        const int address = 0x50 + pass;
        char line[96];
        std::vector<std::string> expected = {
            "bind fd=3 addr=0x" + std::string(pass ? "51" : "50"),
            "write fd=3 addr=0x" + std::string(pass ? "51" : "50") + " off=0x00",
            "rdwr fd=3 msgs=2 fail=EOPNOTSUPP",
            "write fd=3 addr=0x" + std::string(pass ? "51" : "50") + " off=0x00",
        };
        // Of A2h, the probe pair is read from its own offset (8) and the
        // counter put back at 96; each live value is one read of two bytes.
        const Bytes page = page_of(image, pass);
        for (auto [i, length] : page_reads(256, pass ? 8 : -1, pass == 1)) {
            if (i == 8 && length == 2)
                expected.push_back("write fd=3 addr=0x51 off=0x08");
            if (length == 1)
                snprintf(line, sizeof line, "read fd=3 addr=0x%02x off=0x%02x val=0x%02x", address, i, page[i]);
            else
                snprintf(line, sizeof line, "read fd=3 addr=0x%02x off=0x%02x len=2 val=0x%02x,0x%02x",
                         address, i, page[i], page[i + 1]);
            expected.push_back(line);
            if (i == 8 && length == 2)
                expected.push_back("write fd=3 addr=0x51 off=0x60");
        }
        const auto first = std::find(r.log.begin(), r.log.end(), expected[0]);
        ASSERT_NE(first, r.log.end()) << pass;
        EXPECT_EQ(std::vector<std::string>(first, first + expected.size()), expected) << pass;
    }

    // The SMBus byte-data reads the i2c core builds from two messages fail
    // on such an adapter as well.
    Result i = inspector({.args = {"-r"}, .a0 = image, .faults = "no-combined"});
    EXPECT_EQ(i.err, "xio: Unable to read i2c address 0x50: " + target_strerror("EOPNOTSUPP") + "\n");
    EXPECT_EQ(i.status, 1);
}

// Another master on the same bus (the kernel's SFP driver polling A2h byte
// 110, hwmon reading the diagnostics, a script reading A0h) moves the
// EEPROM's address counter between the program's transfers. Every byte of
// the report names its offset, so the report stays the quiet one; through
// the counter, on an adapter without combined transfers, the pages shift.
TEST(Reporter, OtherBusUsersLeaveThePagesAlone)
{
    const Bytes image = sample("sr-10g-lc.bin");
    const std::string golden = read_text(golden_dir + "modreport-sr.txt");
    const Result quiet_inspector = inspector({.args = {"-r", "-m"}, .a0 = image});
    ASSERT_EQ(quiet_inspector.status, 0);
    const char *users[] = {
        "other@51=110:1",       // the SFP driver's soft LOS/TX fault byte, before every transfer
        "other@51=110:10",
        "other@51=110:97",
        "other@51=96+10:3",     // hwmon: the live diagnostics
        "other@50=0:1",         // a script reading the identifier
        "other@50=0:7",
        "other@50=254:5",       // leaves the counter on the page's last byte
        "other@51=255:2",       // leaves it past the end, where it wraps to 0
        "other@50=20+16:4,other@51=110:3", // two of them
    };
    // Each user beside the reporter, then the control: through the address
    // counter the fault bites, and the report cannot tell.
    std::vector<::Run> reports, inspections;
    for (const char *user : users) {
        reports.push_back({.a0 = image, .faults = user});
        reports.push_back({.a0 = image, .faults = std::string(user) + ",no-combined"});
        inspections.push_back({.a0 = image, .faults = user});
    }
    const std::vector<Result> reported = run_each("modreport", {}, reports);
    const std::vector<Result> inspected = run_each("modscope-generic", {.args = {"-r", "-m"}}, inspections);
    for (size_t n = 0; n < std::size(users); n++) {
        const char *user = users[n];
        const Result &r = reported[2 * n], &shifted = reported[2 * n + 1], &i = inspected[n];
        EXPECT_EQ(r.out, golden) << user;
        EXPECT_EQ(r.status, 0) << user;
        EXPECT_GT(r.ops("other").size(), 1u) << user;
        EXPECT_EQ(i.out, quiet_inspector.out) << user;
        EXPECT_EQ(i.status, 0) << user;
        EXPECT_NE(shifted.out, golden) << user;
        EXPECT_EQ(shifted.status, 0) << user;
    }
}

TEST(Reporter, IdentityFields)
{
    Bytes a0 = edited(page_of(sample("sr-10g-lc.bin"), 0),
                      {{0, {0x03, 0x04, 0x22}},
                       {12, {2}},
                       {14, {10, 0, 55, 27, 0, 30}},
                       {20, {'V', 0, 'N', 0x01, '\n', 0xff}},
                       {37, {0x00, 0x0a, 0xbc}},
                       {60, {0x05, 0x1e}}});
    a0 = with_checksums(a0);
    Result r = reporter({.a0 = a0});
    std::string vendor = "Hersteller: V";
    vendor += '\0';
    vendor += "N???";
    vendor += "PTICS     \n";
    char check[48];
    snprintf(check, sizeof check, "Datacheck : OK 0x%02X\n", a0[63]);
    const std::string expected_start = vendor + "OUI: 000ABC\n";
    const std::string identity = interpretation(r.out);
    EXPECT_EQ(identity.substr(0, expected_start.size()), expected_start);
    EXPECT_NE(identity.find("Typ: 0x03\nConnector: 0x22\nBitrate: 200 MBd\nWavelength: 1310 nm\n"
                            "             SM     OM1    OM2    OM3    OM4   \n"
                            "Max length:  10 km  270 m  550 m  300 m    0 m\n" +
                            std::string(check)),
              std::string::npos)
        << identity;

    // One above the sum: sum first, then the stored byte.
    a0[63] += 1;
    snprintf(check, sizeof check, "Datacheck : ERROR: 0x%02X vs. 0x%02X\n", (uint8_t)(a0[63] - 1),
             a0[63]);
    EXPECT_NE(reporter({.a0 = a0}).out.find(check), std::string::npos);
}

TEST(Reporter, HexListingIsUpperCaseAndPadded)
{
    Bytes a0 = edited(page_of(sample("sr-10g-lc.bin"), 0), {{240, {0xab, 0x05, 0x00, 0xff}}});
    Result r = reporter({.a0 = a0});
    EXPECT_NE(r.out.find("\nAB 05 00 FF 00 00 00 00 00 00 00 00 00 00 00 00\n\n[+] DIAG\n"),
              std::string::npos);
}

TEST(Reporter, LimitsTableSignedAndUnsignedColumns)
{
    // High alarms: temperature 0x8000, VCC 0xFFFF, TX power 0x2710, RX power
    // 0x0019, laser temperature 0x7FFF, TEC 0xFFFF.
    Bytes a2(256, 0);
    a2 = edited(a2, {{0, {0x80, 0x00}}, {8, {0xff, 0xff}}, {24, {0x27, 0x10}}, {32, {0x00, 0x19}},
                     {40, {0x7f, 0xff}}, {48, {0xff, 0xff}}, {96, {0x19, 0x80}}});
    // Low alarms (+2): the other extremes. The laser temperature is signed
    // too, and the TEC current positive and two digits wide.
    a2 = edited(a2, {{2, {0x7f, 0xff}}, {10, {0x00, 0x01}}, {18, {0xff, 0xff}}, {26, {0xff, 0xff}},
                     {34, {0xff, 0xff}}, {42, {0xff, 0x00}}, {50, {0x00, 0x64}}});
    Bytes image = page_of(sample("sr-10g-lc.bin"), 0);
    image.insert(image.end(), a2.begin(), a2.end());
    Result r = reporter({.a0 = image});
    const std::string zeros = ":     0.00 °C  0.00 V   0.00 mA  0.000 mW  0.000 mW    0.00 °C  0.00 mA\n";
    const std::string expected =
        "\n            Temperatur   VCC    TX bias   TX power  RX power  Laser Temp  TEC\n"
        "+ Error  :  -128.00 °C  6.55 V   0.00 mA  1.000 mW  0.002 mW  128.00 °C -0.10 mA\n"
        "+ Warning" + zeros +
        "  Value  :    25.50 °C  0.00 V   0.00 mA  0.000 mW  0.000 mW    0.00 °C  0.00 mA\n"
        "- Warning" + zeros +
        "- Error  :   128.00 °C  0.00 V  131.07 mA  6.554 mW  6.554 mW   -1.00 °C  10.00 mA\n";
    const std::string out = interpretation(r.out);
    EXPECT_EQ(out.substr(out.find("\n\n") + 1), expected);
    EXPECT_EQ(r.status, 0);
}

TEST(Reporter, UnwritableOutputIsAFailure)
{
    Result r = reporter({.a0 = sample("sr-10g-lc.bin"), .out = Stream::DevFull});
    EXPECT_EQ(r.err, "Unable to write standard output: No space left on device\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace
