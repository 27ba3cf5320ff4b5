// Hostile conditions: closed or broken standard streams, dump paths that
// cannot be written, and a module that stops answering at every offset.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

namespace {

// The copper sample with both checksums wrong: every -c asks twice.
Bytes broken_copper()
{
    Bytes a0 = sample("copper-1g-rj45.bin");
    a0[63] += 1;
    a0[95] += 1;
    return a0;
}

// The device descriptor of every open in the log.
std::vector<int> device_fds(const Result &r)
{
    std::vector<int> fds;
    for (const auto &line : r.ops("open"))
        fds.push_back(std::stoi(line.substr(line.find("fd=") + 3)));
    return fds;
}

TEST(ClosedStreams, DeviceNeverTakesAStandardDescriptor)
{
    struct Case {
        std::string name;
        Stream in, out, err;
        std::string program;
        std::string expected_err;
        int status = 1;
    } cases[] = {
        {"inspector, stdout closed", Stream::Capture, Stream::Closed, Stream::Capture,
         "modscope-generic", "Unable to write standard output: Bad file descriptor\n"},
        {"inspector, all closed", Stream::Closed, Stream::Closed, Stream::Closed, "modscope-generic", ""},
        // No answer can come: both questions are declined.
        {"inspector, stdin closed", Stream::Closed, Stream::Capture, Stream::Capture,
         "modscope-generic", "", 0},
        {"reporter, stdout closed", Stream::Capture, Stream::Closed, Stream::Capture, "modreport",
         "Unable to write standard output: Bad file descriptor\n"},
        {"reporter, all closed", Stream::Closed, Stream::Closed, Stream::Closed, "modreport", ""},
    };
    for (const auto &c : cases) {
        Result r = run_program(c.program, {.args = {"-c", "-m"}, .a0 = broken_copper(),
                                           .a2 = page_of(sample("sr-10g-lc.bin"), 1),
                                           .input = "y\ny\n", .in = c.in, .out = c.out, .err = c.err});
        EXPECT_EQ(r.status, c.status) << c.name;
        if (c.err == Stream::Capture) {
            EXPECT_EQ(r.err, c.expected_err) << c.name;
        }
        for (int fd : device_fds(r))
            EXPECT_GT(fd, 2) << c.name;
        // Nothing of the report reached the bus, and no unseen question was
        // answered.
        EXPECT_TRUE(r.writes().empty()) << c.name;
        EXPECT_TRUE(r.ops("write").empty() || c.program == "modreport") << c.name;
    }
}

TEST(StandardStreams, OutputComesBeforeTheMessageThatFollowsIt)
{
    // Standard output and error into one file, as a terminal or a log sees
    // them: the identity report, then the message of the page that failed.
    Result r = inspector({.args = {"-r"}, .a0 = page_of(sample("sr-10g-lc.bin"), 0), .merged = true});
    const std::string message =
        "xio: Unable to read i2c address 0x51: " + target_strerror("ENXIO") + "\n";
    ASSERT_GT(r.out.size(), message.size());
    EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message);
    EXPECT_EQ(r.out.rfind("modscope-generic Version:0.2\n\nConnector Type = LC", 0), 0u);
    EXPECT_EQ(r.status, 1);
    // A handler's output, then the option parser's complaint.
    r = inspector({.args = {"-m", "-x"}, .a0 = sample("sr-10g-lc.bin"), .merged = true});
    EXPECT_EQ(r.out.find("Internal SFP"), 0u);
    EXPECT_NE(r.out.find("dBm\n" + getopt_invalid("modscope-generic", 'x')), std::string::npos) << r.out;
}

TEST(StandardStreams, NoDevNullToFillAClosedDescriptor)
{
    if (!can_unshare_mounts())
        GTEST_SKIP() << "needs root for a mount namespace";
    // Without /dev/null a closed standard descriptor cannot be filled, and
    // running on would hand its number to the device: both programs stop.
    for (const char *program : {"modscope-generic", "modreport"}) {
        Result r = run_program(program, {.args = {"-r"}, .a0 = sample("sr-10g-lc.bin"),
                                          .out = Stream::Closed, .empty_dev = true});
        EXPECT_EQ(r.status, 1) << program;
        EXPECT_EQ(r.err, "") << program;
        EXPECT_TRUE(r.log.empty()) << program;
    }
}

TEST(ClosedStreams, NoAnswerMeansNoRepair)
{
    struct Case {
        std::string name;
        Stream in;
        std::string input;
    } cases[] = {
        {"closed", Stream::Closed, ""},
        {"empty", Stream::Capture, ""},
        {"/dev/null", Stream::DevNull, ""},
        {"binary junk", Stream::Capture, std::string("\x00\xff\x80\x19\x01", 5)},
        {"junk lines", Stream::Capture, std::string("\xff\x00y\n\x00Y\n", 7)},
    };
    for (const auto &c : cases) {
        Result r = inspector({.args = {"-c"}, .a0 = broken_copper(), .input = c.input, .in = c.in});
        EXPECT_TRUE(r.writes().empty()) << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        size_t declined = 0;
        for (size_t at = r.out.find("nothing written\n"); at != std::string::npos;
             at = r.out.find("nothing written\n", at + 1))
            declined++;
        EXPECT_EQ(declined, 2u) << c.name;
    }
}

TEST(DumpPaths, EachFailureHasItsMessageAndTheRunGoesOn)
{
    mkdir(scratch_path("dir").c_str(), 0755);
    write_file(scratch_path("readonly.dump"), Bytes{'o', 'l', 'd'});
    chmod(scratch_path("readonly.dump").c_str(), 0444);
    chmod(scratch_dir().c_str(), 0777);
    struct Case {
        std::string path;
        std::string err;
        bool as_nobody;
    } cases[] = {
        {"dir", "File not created okay, errno = Is a directory\n", false},
        {"no/such/dir/a.dump", "File not created okay, errno = No such file or directory\n", false},
        {"readonly.dump", "File not created okay, errno = Permission denied\n", true},
        {"/dev/full", "File not written okay, errno = No space left on device\n", false},
    };
    int serial = 0;
    for (const auto &c : cases) {
        const std::string after = "after" + std::to_string(++serial) + ".dump";
        Result r = inspector({.args = {"-d", c.path, "-d", after, "-m"},
                              .a0 = sample("sr-10g-lc.bin"), .as_nobody = c.as_nobody});
        EXPECT_EQ(r.err, c.err) << c.path;
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_NE(r.out.find("Dump eeprom contents to " + after + "\nInternal SFP Temperature"),
                  std::string::npos)
            << c.path << ": " << r.out;
        EXPECT_EQ(read_text(scratch_path(after)),
                  read_text(std::string(MODSCOPE_SOURCE_DIR) + "/tests/golden/sr-10g-lc.dump"))
            << c.path;
    }
    EXPECT_EQ(read_text(scratch_path("readonly.dump")), "old");
}

// ---- a module that stops answering at every offset ---------------------------

std::string message(int address, const std::string &error)
{
    char text[96];
    snprintf(text, sizeof text, "xio: Unable to read i2c address 0x%x: %s\n", address, error.c_str());
    return text;
}

// The read of a page in which the module's byte number stop (counted from
// 0 in the order it gives them) was due, its place among the reads, and
// whether the module had given a first byte of it.
struct Stop {
    PageRead read;
    size_t index;
    bool inside;
};
Stop stopped_in(const std::vector<PageRead> &reads, int stop)
{
    int given = 0;
    for (size_t i = 0; i < reads.size(); i++) {
        if (given + reads[i].length > stop)
            return {reads[i], i, given < stop};
        given += reads[i].length;
    }
    ADD_FAILURE() << "no read reaches byte " << stop;
    return {{-1, 0}, reads.size(), false};
}

TEST(FaultSweep, InspectorAtEveryOffset)
{
    const Bytes image = sample("sr-10g-lc.bin");
    const std::string full = inspector({.args = {"-r"}, .a0 = image}).out;
    const std::string identity = full.substr(0, full.find("Internal SFP"));
    struct Option {
        std::vector<std::string> args;
        int address;
        std::string out; // everything printed before the failure
        int bytes = 128; // that the option reads at the address
    } options[] = {
        {{"-r"}, 0x50, banner},
        {{"-r"}, 0x51, identity},
        {{"-c"}, 0x50, banner},
        {{"-c"}, 0x51, identity},
        {{"-m"}, 0x51, ""},
        // -m alone reads byte 92 of A0h after A2h, through a descriptor of
        // its own.
        {{"-m"}, 0x50, "", 1},
        {{"-d", "sweep.dump"}, 0x50, ""},
    };
    int runs = 0;
    for (const auto &o : options) {
        std::vector<::Run> stops;
        for (int offset = 0; offset < o.bytes; offset++) {
            char fault[32];
            snprintf(fault, sizeof fault, "stop@%x=%d:EREMOTEIO", o.address, offset);
            stops.push_back({.a0 = image, .faults = fault, .input = "y\ny\n"});
        }
        const std::vector<Result> results = run_each("modscope-generic", {.args = o.args}, stops);
        for (int offset = 0; offset < o.bytes; offset++) {
            const Result &r = results[offset];
            const std::string &fault = stops[offset].faults;
            runs++;
            const std::string what = o.args[0] + " " + fault;
            ASSERT_EQ(r.out, o.out) << what;
            ASSERT_EQ(r.err, message(o.address, "Remote I/O error")) << what;
            ASSERT_EQ(r.status, 1) << what;
            ASSERT_TRUE(r.writes().empty()) << what;
            // The read that failed was the last one asked for: the one in
            // which the module's offset-th byte (counted from 0) was due,
            // a byte-data read, or one of the probe and live-value words.
            const PageRead failing =
                o.bytes == 1 ? PageRead{92, 1}
                             : stopped_in(page_reads(128, o.address == 0x51 ? 8 : -1, o.address == 0x51), offset).read;
            std::vector<std::string> reads;
            for (const auto &line : r.log)
                if (line.rfind("smbus-read-", 0) == 0)
                    reads.push_back(line);
            ASSERT_FALSE(reads.empty());
            const int fd = o.args[0] == "-m" ? (o.address == 0x51 ? 3 : 4) : (o.address == 0x51 ? 4 : 3);
            char last[96];
            snprintf(last, sizeof last, "%s fd=%d addr=0x%02x off=0x%02x fail=",
                     failing.length == 1 ? "smbus-read-byte-data" : "smbus-read-word-data", fd, o.address,
                     failing.offset);
            ASSERT_EQ(reads.back().rfind(last, 0), 0u) << what << ": " << reads.back();
        }
    }
    EXPECT_NE(access(scratch_path("sweep.dump").c_str(), F_OK), 0);
    printf("%d runs, each stopped at its offset\n", runs);
}

TEST(FaultSweep, ReporterAtEveryOffset)
{
    const Bytes image = sample("sr-10g-lc.bin");
    const std::string golden = reporter({.a0 = image}).out;
    const std::string info = golden.substr(0, golden.find("\n[+] DIAG\n") + 1);
    const std::string diag_heading = "[+] DIAG\n";
    const std::string diag = golden.substr(info.size(), golden.find("\n[+] Interpretiert:\n") + 1 - info.size());
    const std::string heading = "[+] Interpretiert:\n";
    const std::string interpretation = golden.substr(info.size() + diag.size() + heading.size());
    const std::string identity = interpretation.substr(0, interpretation.find("\n\n") + 1);
    const std::string errno_line = "Errno: " + std::to_string(target_errno("EREMOTEIO")) + "\n";
    int runs = 0;
    for (int address : {0x50, 0x51}) {
        std::vector<::Run> stops;
        for (int offset = 0; offset < 256; offset++) {
            char fault[32];
            snprintf(fault, sizeof fault, "stop@%x=%d:EREMOTEIO", address, offset);
            stops.push_back({.a0 = image, .faults = fault});
        }
        const std::vector<Result> results = run_each("modreport", {}, stops);
        for (int offset = 0; offset < 256; offset++) {
            const Result &r = results[offset];
            const char *fault = stops[offset].faults.c_str();
            runs++;
            // With no byte answered, even the offset write goes unacknowledged.
            const std::string failed = (offset == 0 ? "[!] write < 0\n" : "[!] read < 0\n") + errno_line;
            const std::string expected =
                address == 0x50
                    ? "[∀] Ohai\n[+] INFO\n" + failed + "\n" + diag + heading
                    : info + diag_heading + failed + "\n" + heading + identity;
            ASSERT_EQ(r.out, expected) << fault;
            ASSERT_EQ(r.status, 1) << fault;
            ASSERT_TRUE(r.writes().empty()) << fault;
            // The module stops answering at the START of the combined
            // transfer after its last byte, or inside a read of two bytes
            // of which it gave the first: one rdwr-read line for each read
            // it answered, and one for that one.
            const auto a2h = page_reads(256, 8, true);
            const Stop stop = stopped_in(address == 0x50 ? page_reads(256, -1, false) : a2h, offset);
            int lines = (int)stop.index + (stop.inside ? 1 : 0);
            lines += address == 0x50 ? (int)a2h.size() : 256;
            ASSERT_EQ(r.ops("rdwr-read").size(), (size_t)lines) << fault;
        }
    }
    printf("%d runs, each stopped at its offset\n", runs);
}

} // namespace
