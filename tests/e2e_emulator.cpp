// The emulated bus itself: image formats, faults, and fidelity checked with
// i2c-tools, a client written elsewhere against real i2c-dev.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "harness.h"

namespace {

const std::string i2cget = "/usr/sbin/i2cget";
const std::string i2cdump = "/usr/sbin/i2cdump";

// i2c-tools name the bus by its number: N of /dev/i2c-N.
const std::string bus = device_path.rfind("/dev/i2c-", 0) == 0 ? device_path.substr(9) : "";

#define NEED_I2C_TOOLS()                                                              \
    do {                                                                              \
        if (!host_tools_usable())                                                     \
            GTEST_SKIP() << "the emulator under test is built for another machine";   \
        if (bus.empty())                                                              \
            GTEST_SKIP() << device_path << " is not an i2c-tools bus name";           \
        if (access(i2cdump.c_str(), X_OK) != 0)                                       \
            GTEST_FAIL() << "i2c-tools are not installed (apt-get install i2c-tools)"; \
    } while (0)

// The first 128 bytes of A0h as the inspector's dump shows them: the
// witness that an image was served as it should be.
std::string dumped(const Run &run)
{
    Run r = run;
    r.args = {"-d", "witness.dump"};
    Result result = inspector(r);
    EXPECT_EQ(result.status, 0) << result.err;
    return read_text(scratch_path("witness.dump"));
}

TEST(Emulator, ImageFormatsServeTheSameModule)
{
    NEED_I2C_TOOLS();
    const Bytes image = sample("sr-10g-lc.bin");
    const std::string expected = dumped({.a0 = image});

    // i2cdump's text, as people post module dumps.
    Result text = run_tool({i2cdump, "-y", bus, "0x50", "b"}, {.a0 = image});
    ASSERT_EQ(text.status, 0) << text.err;
    write_file(scratch_path("i2cdump.txt"), Bytes(text.out.begin(), text.out.end()));
    // The inspector's own dump file, read back as an image.
    write_file(scratch_path("own.dump"), Bytes(expected.begin(), expected.end()));

    // The bundled i2cdump text is what i2cdump prints of the SR sample.
    const std::string bundled = std::string(MODSCOPE_SOURCE_DIR) + "/samples/sr-10g-lc.i2cdump";
    EXPECT_EQ(text.out, read_text(bundled));

    const ::Run runs[] = {
        {.a0 = page_of(image, 0)},
        {.a0_file = scratch_path("i2cdump.txt")},
        {.a0_file = bundled},
        {.a0_file = scratch_path("own.dump")},
    };
    for (const auto &run : runs)
        EXPECT_EQ(dumped(run), expected);

    // A 512-byte file supplies A2h too; a 256-byte one leaves 0x51 empty.
    // Given as A2h, a 512-byte file serves its second page.
    const Result live = inspector({.args = {"-m"}, .a0 = image});
    EXPECT_EQ(live.status, 0);
    EXPECT_EQ(inspector({.args = {"-m"}, .a0 = page_of(image, 0)}).status, 1);
    EXPECT_EQ(inspector({.args = {"-m"}, .a0 = page_of(image, 0), .a2 = page_of(image, 1)}).out, live.out);
    EXPECT_EQ(inspector({.args = {"-m"}, .a0 = sample("copper-1g-rj45.bin"), .a2 = image}).out, live.out);
}

TEST(Emulator, I2cToolsReadExactlyTheImage)
{
    NEED_I2C_TOOLS();
    const Bytes image = sample("sr-10g-lc.bin");
    Result get = run_tool({i2cget, "-y", bus, "0x50", "0x3f"}, {.a0 = image});
    EXPECT_EQ(get.out, "0x4b\n");
    EXPECT_EQ(get.status, 0);

    Result dump = run_tool({i2cdump, "-y", bus, "0x51", "b"}, {.a0 = image});
    ASSERT_EQ(dump.status, 0) << dump.err;
    for (int row = 0; row < 256; row += 16) {
        std::string line;
        char b[8];
        snprintf(b, sizeof b, "%02x:", row);
        line = b;
        for (int i = 0; i < 16; i++) {
            snprintf(b, sizeof b, " %02x", image[256 + row + i]);
            line += b;
        }
        EXPECT_NE(dump.out.find("\n" + line + " "), std::string::npos) << line;
    }
    EXPECT_EQ(dump.ops("smbus-read-byte-data").size(), 256u);

    // A word read has the byte at the lower offset in its low half; an
    // I2C-block read gives the bytes in order.
    EXPECT_EQ(run_tool({i2cget, "-y", bus, "0x51", "8", "w"}, {.a0 = image}).out, "0xcc8d\n");
    EXPECT_EQ(run_tool({i2cdump, "-y", bus, "0x51", "i"}, {.a0 = image}).out, dump.out);
}

// A byte-IO module answers a read of more than one byte with its first
// byte and zeros; a controller of SMBus byte data only has no word reads
// and says so.
TEST(Emulator, ByteIoModulesAndByteDataOnlyAdapters)
{
    NEED_I2C_TOOLS();
    const Bytes image = sample("sr-10g-lc.bin");
    EXPECT_EQ(run_tool({i2cget, "-y", bus, "0x51", "8", "w"}, {.a0 = image, .faults = "byte-io@51"}).out,
              "0x008d\n");
    Result block = run_tool({i2cdump, "-y", bus, "0x51", "i"}, {.a0 = image, .faults = "byte-io@51"});
    EXPECT_NE(block.out.find("\n00: 4b 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "), std::string::npos)
        << block.out;
    EXPECT_NE(block.out.find("\n20: 27 00 00 00 "), std::string::npos) << block.out;
    EXPECT_EQ(run_tool({i2cget, "-y", bus, "0x51", "8", "b"}, {.a0 = image, .faults = "byte-io@51"}).out,
              "0x8d\n");
    Result word = run_tool({i2cget, "-y", bus, "0x51", "8", "w"}, {.a0 = image, .faults = "byte-data-only"});
    EXPECT_EQ(word.err, "Error: Adapter does not have SMBus read word capability\n");
    EXPECT_NE(word.status, 0);
}

TEST(Emulator, MissingModuleLooksAsOnRealHardware)
{
    NEED_I2C_TOOLS();
    Result get = run_tool({i2cget, "-y", bus, "0x51", "0"}, {.a0 = sample("copper-1g-rj45.bin")});
    EXPECT_EQ(get.err, "Error: Read failed\n");
    EXPECT_NE(get.status, 0);
    Result dump = run_tool({i2cdump, "-y", bus, "0x51", "b"}, {.a0 = sample("copper-1g-rj45.bin")});
    EXPECT_NE(dump.out.find("\n00: XX XX XX XX XX XX XX XX XX XX XX XX XX XX XX XX"), std::string::npos);
    // A driver that owns the address.
    Result busy = run_tool({i2cget, "-y", bus, "0x50", "0"},
                           {.a0 = sample("copper-1g-rj45.bin"), .faults = "bind@50=EBUSY"});
    EXPECT_NE(busy.err.find("Device or resource busy"), std::string::npos) << busy.err;
}

TEST(Emulator, WritesStayForTheProcessAndFaultsApplyToThem)
{
    NEED_I2C_TOOLS();
    const std::string i2cset = "/usr/sbin/i2cset";
    const Bytes image = sample("sr-10g-lc.bin");
    Result set = run_tool({i2cset, "-y", "-r", bus, "0x50", "0x7f", "0x42"}, {.a0 = image});
    EXPECT_EQ(set.out, "Value 0x42 written, readback matched\n");
    Result ignored = run_tool({i2cset, "-y", "-r", bus, "0x50", "0x7f", "0x42"},
                              {.a0 = image, .faults = "ignore-writes@50"});
    EXPECT_EQ(ignored.out, "Warning - data mismatch - wrote 0x42, read back 0x00\n");
    EXPECT_EQ(ignored.writes(),
              std::vector<std::string>{"smbus-write-byte-data fd=3 addr=0x50 off=0x7f val=0x42 ignored"});
}

TEST(Emulator, EveryOpenEntryReachesTheBus)
{
    if (!host_tools_usable())
        GTEST_SKIP() << "the emulator under test is built for another machine";
    // The node lies in a folder that does not exist: an entry the emulator
    // missed would fail here, or create a file, and never touch a real node.
    const std::string node = scratch_path("dev") + "/i2c-9";
    Result r = run_tool({OPEN_ENTRIES, node}, {.a0 = sample("sr-10g-lc.bin"), .device = node});
    EXPECT_EQ(r.out, "open: 0x4b\nopen64: 0x4b\nopenat: 0x4b\nopenat64: 0x4b\n__open_2: 0x4b\n"
                     "__open64_2: 0x4b\n__openat_2: 0x4b\n__openat64_2: 0x4b\n"
                     "fopen: 0x4b\nfopen64: 0x4b\n"
                     "fopen w, a byte to address 0: ENXIO\n"
                     "fopen r, a byte from address 0: ENXIO\n"
                     "fopen wx: EEXIST\n");
    EXPECT_EQ(r.ops("open").size(), 13u);
    EXPECT_EQ(r.ops("write"), std::vector<std::string>{"write fd=3 addr=0x00 len=1 fail=ENXIO"});
    ASSERT_EQ(r.ops("read").size(), 1u); // as much as the stream's buffer holds
    EXPECT_EQ(r.ops("read")[0].rfind("read fd=3 addr=0x00 off=0x00 len=", 0), 0u) << r.ops("read")[0];
    EXPECT_NE(r.ops("read")[0].find(" fail=ENXIO"), std::string::npos) << r.ops("read")[0];
    EXPECT_NE(access(scratch_path("dev").c_str(), F_OK), 0) << "a file was made for the node";

    // A reopened stream's own transfers are the C library's: the launch
    // ends rather than let writes to the module vanish.
    Result reopened = run_tool({OPEN_ENTRIES, node, "freopen"}, {.a0 = sample("sr-10g-lc.bin"), .device = node});
    EXPECT_EQ(reopened.status, 125);
    EXPECT_EQ(reopened.err, "modsim: freopen of the device node " + node +
                                ": a reopened stream's transfers cannot be emulated; the program "
                                "would have to open it with open or fopen\n");
    EXPECT_NE(access(scratch_path("dev").c_str(), F_OK), 0) << "a file was made for the node";
}

// Debian's ls links libselinux, whose constructor reads a file before the
// emulator's own constructor has run: the open must pass through.
TEST(Emulator, LibraryConstructorsThatOpenFilesRun)
{
    if (!host_tools_usable())
        GTEST_SKIP() << "the emulator under test is built for another machine";
    Result r = run_tool({"/bin/ls", std::string(MODSCOPE_SOURCE_DIR) + "/samples"}, {.a0 = sample("sr-10g-lc.bin")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("sr-10g-lc.bin\n"), std::string::npos) << r.out;
}

// The inspector's dump into the node itself opens it as the kernel's node
// opens: the write goes to address 0, which nothing answers.
TEST(Emulator, DumpIntoTheNodeFailsAsOnTheKernel)
{
    Result r = inspector({.args = {"-d", device_path}, .a0 = sample("sr-10g-lc.bin")});
    EXPECT_EQ(r.err, "File not written okay, errno = " + target_strerror("ENXIO") + "\n");
    EXPECT_EQ(r.status, 1);
    // In as many writes as the C library's stream hands over.
    ASSERT_FALSE(r.ops("write").empty());
    for (const auto &write : r.ops("write")) {
        EXPECT_EQ(write.find("write fd=4 addr=0x00 len="), 0u) << write;
        EXPECT_NE(write.find(" fail=ENXIO"), std::string::npos) << write;
    }
}

// The log works, or the launch fails and says why: a run that logged
// nothing would pass for one that never touched the bus.
TEST(Emulator, TheLogWorksOrTheLaunchFails)
{
    Result low = inspector({.args = {"-r"}, .a0 = sample("sr-10g-lc.bin"), .open_files = 150});
    EXPECT_TRUE(low.log_started);
    EXPECT_EQ(low.status, 0) << low.err;
    EXPECT_EQ(low.ops("open").size(), 2u);
    EXPECT_EQ(low.ops("open")[0], "open " + device_path + " fd=3");
    if (host_tools_usable()) { // qemu itself needs more descriptors than this
        Result none = inspector({.args = {"-r"}, .a0 = sample("sr-10g-lc.bin"), .open_files = 4});
        EXPECT_EQ(none.status, 125);
        EXPECT_NE(none.err.find(": no descriptor free for the log: " + target_strerror("EMFILE") + "\n"),
                  std::string::npos)
            << none.err;
    }
}

TEST(Emulator, BadImagesAndFaultsAreRefusedLoudly)
{
    NEED_I2C_TOOLS();
    write_file(scratch_path("short.bin"), Bytes(300, 0));
    const std::string launcher = target().bin_dir + "/modsim";
    struct Case {
        std::vector<std::string> argv;
        std::string err;
        int status;
    } cases[] = {
        {{launcher, "--a0", "short.bin", "--", i2cget, "-y", bus, "0x50", "0"},
         "modsim: short.bin: 300 bytes is not a module image: give 256 bytes (one page), 512 bytes (A0h then "
         "A2h, as ethtool -m writes them raw), or the text of i2cdump's byte mode or of a "
         "modscope-generic -d dump\nTry 'modsim --help'.\n",
         2},
        {{launcher, "--a0", "none.bin", "--", i2cget, "-y", bus, "0x50", "0"},
         "modsim: none.bin: no such file\nTry 'modsim --help'.\n", 2},
        {{launcher, "--", i2cget, "-y", bus, "0x50", "0"},
         "modsim: no module image: give --a0 FILE (and --a2 FILE), or --empty for an empty "
         "cage\nTry 'modsim --help'.\n",
         2},
        {{launcher, "--empty"}, "modsim: no program to run\nTry 'modsim --help'.\n", 2},
    };
    for (const auto &c : cases) {
        Result r = run_tool(c.argv, {});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
    Result fault = run_tool({i2cget, "-y", bus, "0x50", "0"},
                            {.a0 = sample("sr-10g-lc.bin"), .faults = "stop=3"});
    EXPECT_EQ(fault.status, 125);
    EXPECT_EQ(fault.err, "modsim: fault 'stop=3' is not of the form stop@ADDR=N[:ERRNO]\n");
    Result unknown = run_tool({i2cget, "-y", bus, "0x50", "0"}, {.a0 = sample("sr-10g-lc.bin"), .faults = "halt"});
    EXPECT_EQ(unknown.status, 125);
    EXPECT_EQ(unknown.err.rfind("modsim: unknown fault 'halt'; the faults are:\n", 0), 0u) << unknown.err;

    Result help = run_tool({launcher, "--help"}, {});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: modsim [OPTION]... -- PROGRAM [ARGUMENT]...\n", 0), 0u);
}

TEST(Emulator, LauncherRunsTheProgramsOnAnImage)
{
    NEED_I2C_TOOLS();
    const std::string launcher = target().bin_dir + "/modsim";
    const std::string image = std::string(MODSCOPE_SOURCE_DIR) + "/samples/sr-10g-lc.bin";
    Result r = run_tool({launcher, "--a0", image, "--log", "bus.log", "--fault", "absent@51", "--",
                         target().bin_dir + "/modscope-generic", "-m"},
                        {});
    EXPECT_EQ(r.err, "xio: Unable to read i2c address 0x51: No such device or address\n");
    EXPECT_EQ(r.status, 1);
    const std::string log = read_text(scratch_path("bus.log"));
    EXPECT_EQ(log.rfind("modsim started pid=", 0), 0u) << log;
    // A cross build's program and the user-mode emulator running it are
    // confined as a native one is.
    const std::string first = log.substr(0, log.find('\n'));
    if (syscall(SYS_landlock_create_ruleset, NULL, 0, 1 /* LANDLOCK_CREATE_RULESET_VERSION */) > 0) {
        EXPECT_NE(first.find(" confinement=landlock-abi-"), std::string::npos) << first;
    }
    EXPECT_EQ(log.substr(log.find('\n') + 1),
              "open " + device_path + " fd=3\nbind fd=3 addr=0x51\n"
              "smbus-read-byte-data fd=3 addr=0x51 off=0x00 fail=ENXIO\n");
}

// A log or image that is not a regular file: a FIFO would block the run,
// /dev/null or /dev/full keep nothing while the run seemed witnessed. Each
// is refused with its own line, by the launcher and by the preload alike.
TEST(Emulator, LogsAndImagesAreRegularFiles)
{
    NEED_I2C_TOOLS();
    const std::string launcher = target().bin_dir + "/modsim";
    const std::string image = std::string(MODSCOPE_SOURCE_DIR) + "/samples/sr-10g-lc.bin";
    const std::string fifo = scratch_path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &log : {fifo, std::string("/dev/null"), std::string("/dev/full")}) {
        Result r = run_tool({launcher, "--a0", image, "--log", log, "--", "true"}, {});
        EXPECT_EQ(r.err, "modsim: " + log + ": the log is not a regular file\nTry 'modsim --help'.\n") << log;
        EXPECT_EQ(r.status, 2) << log;
    }
    Result a0 = run_tool({launcher, "--a0", fifo, "--", "true"}, {});
    EXPECT_EQ(a0.err, "modsim: " + fifo + ": not a regular file\nTry 'modsim --help'.\n");
    EXPECT_EQ(a0.status, 2);
    // The preload, given them without the launcher.
    Result image_fifo = run_program("modscope-generic", {.args = {"-m"}, .a0_file = fifo});
    EXPECT_EQ(image_fifo.err, "modsim: " + fifo + ": not a regular file, not a module image\n");
    EXPECT_EQ(image_fifo.status, 125);
}

// The sweeps run a program many times from one start (a fork for each):
// each run gives what a run of its own gives, byte for byte, its own
// input, faults and images included.
TEST(Emulator, RepeatedRunsAreRunsOfTheirOwn)
{
    const Bytes good = sample("sr-10g-lc.bin");
    const Bytes bad = edited(good, {{63, {0x00}}});
    const std::vector<::Run> runs = {
        {.a0 = good},
        {.a0 = good, .faults = "stop@51=20:EREMOTEIO"},
        {.a0 = bad, .input = "y\n"},
        {.a0 = bad, .faults = "nack-writes@50", .input = "y\n"},
        {.a0 = good, .faults = "absent@50"},
        // Counted from the start of the run: the parent's rehearsal of the
        // bus before it forks counts for none of them.
        {.a0 = good, .faults = "open#1=EACCES"},
        {.a0 = good, .faults = "transfer#1=EREMOTEIO"},
        {.a0 = good, .faults = "stop@50=3:EREMOTEIO"},
    };
    for (const std::vector<std::string> &args : {std::vector<std::string>{"-r"}, {"-c"}}) {
        const std::vector<Result> each = run_each("modscope-generic", {.args = args}, runs);
        ASSERT_EQ(each.size(), runs.size());
        for (size_t i = 0; i < runs.size(); i++) {
            ::Run alone = runs[i];
            alone.args = args;
            const Result r = inspector(alone);
            EXPECT_EQ(each[i].out, r.out) << args[0] << " run " << i;
            EXPECT_EQ(each[i].err, r.err) << args[0] << " run " << i;
            EXPECT_EQ(each[i].status, r.status) << args[0] << " run " << i;
            EXPECT_EQ(each[i].log, r.log) << args[0] << " run " << i;
            EXPECT_TRUE(each[i].log_started) << args[0] << " run " << i;
        }
    }
    // A list longer than the emulator takes is refused whole, not run in
    // part (run_each runs a long one in parts).
    std::string lines;
    while (lines.size() < (1u << 20))
        lines += "x\t\t\t\n";
    write_file(scratch_path("too-long"), Bytes(lines.begin(), lines.end()));
    const Result refused = inspector({.args = {"-r"}, .a0 = good, .repeat = scratch_path("too-long")});
    EXPECT_EQ(refused.status, 125);
    EXPECT_EQ(refused.err, "modsim: " + scratch_path("too-long") + ": longer than the 1048575 bytes a list may have\n");
    EXPECT_FALSE(std::filesystem::exists(scratch_path("x.status")));
}

// modsim takes every argument as it is, byte for byte, and each one it
// cannot use gets its own line and status 2, leaving nothing behind.
TEST(Emulator, LauncherTakesArgumentsAsTheyAre)
{
    NEED_I2C_TOOLS();
    const std::string launcher = target().bin_dir + "/modsim";
    const std::string sample_file = std::string(MODSCOPE_SOURCE_DIR) + "/samples/sr-10g-lc.bin";
    const std::string inspector = target().bin_dir + "/modscope-generic";
    const std::string tmp = scratch_path("tmp");
    std::filesystem::create_directory(tmp);
    const std::string in_tmp = "TMPDIR=" + tmp;
    auto copy = [](const std::string &from, const std::string &to) {
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        chmod(to.c_str(), 0755);
    };
    // Names a shell would take apart: a backslash, a tab, a final newline,
    // a leading dash.
    copy(sample_file, scratch_path("a\tb\\c.bin"));
    copy(inspector, scratch_path("inspector\t\n"));
    std::filesystem::create_directory(scratch_path("-d"));
    copy(inspector, scratch_path("-d/prog"));
    struct Good {
        std::vector<std::string> argv;
        std::string log; // the log it must write, relative to the scratch folder
    } good[] = {
        {{"--a0", sample_file, "--log", "lg\\c.log", "--", inspector, "-m"}, "lg\\c.log"},
        {{"--a0", "a\tb\\c.bin", "--log", "t\tlog", "--", inspector, "-m"}, "t\tlog"},
        {{"--a0", sample_file, "--log", "nl.log", "--", scratch_path("inspector\t\n"), "-m"}, "nl.log"},
        {{"--a0", sample_file, "--log", "dash.log", "--", "-d/prog", "-m"}, "dash.log"},
    };
    for (const auto &g : good) {
        std::vector<std::string> argv = {"/usr/bin/env", in_tmp, launcher};
        argv.insert(argv.end(), g.argv.begin(), g.argv.end());
        Result r = run_tool(argv, {});
        EXPECT_EQ(r.status, 0) << g.log << ": " << r.err;
        EXPECT_EQ(r.out.rfind("Internal SFP Temperature = 33.50C\n", 0), 0u) << g.log;
        EXPECT_EQ(read_text(scratch_path(g.log)).rfind("modsim started pid=", 0), 0u) << g.log;
    }

    write_file(scratch_path("short.bin"), Bytes(300, 0));
    const std::string fifo = scratch_path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(sample_file.c_str(), scratch_path("linked.bin").c_str()), 0);
    ASSERT_EQ(symlink("elsewhere.log", scratch_path("linked.log").c_str()), 0);
    const std::string help = "\nTry 'modsim --help'.\n";
    struct Bad {
        std::vector<std::string> options;
        std::string err;
    } bad[] = {
        {{"--a0", sample_file, "--empty"},
         "modsim: --empty: the cage has an image (" + sample_file + "): give its image or --empty, not both" + help},
        {{"--empty", "--a2", sample_file},
         "modsim: --a2: the cage is empty (--empty): give its image or --empty, not both" + help},
        {{"--a0", "none.bin"}, "modsim: none.bin: no such file" + help},
        {{"--a0", "short.bin"},
         "modsim: short.bin: 300 bytes is not a module image: give 256 bytes (one page), 512 bytes (A0h then A2h, as "
         "ethtool -m writes them raw), or the text of i2cdump's byte mode or of a modscope-generic -d dump" + help},
        {{"--a0", "linked.bin"}, "modsim: linked.bin: a symbolic link: name the image itself" + help},
        {{"--a0", fifo}, "modsim: " + fifo + ": not a regular file" + help},
        {{"--a0", sample_file, "--fault", "stop@50"},
         "modsim: fault 'stop@50' is not of the form stop@ADDR=N[:ERRNO]" + help},
        {{"--a0", sample_file, "--fault", "smbus-block"},
         "modsim: fault 'smbus-block' is not of the form smbus-block=N" + help},
        {{"--a0", sample_file, "--fault", "exchange@50=4:none.bin"}, "modsim: none.bin: no such file" + help},
        {{"--a0", sample_file, "--log", fifo}, "modsim: " + fifo + ": the log is not a regular file" + help},
        {{"--a0", sample_file, "--log", "/dev/zero"}, "modsim: /dev/zero: the log is not a regular file" + help},
        {{"--a0", sample_file, "--log", "linked.log"},
         "modsim: " + scratch_path("linked.log") + ": the log is a symbolic link: name the file itself" + help},
        {{"--a0", sample_file, "--frobnicate"}, "modsim: unknown option --frobnicate" + help},
        {{"--a0", sample_file, "--log"}, "modsim: --log needs a file" + help},
    };
    for (const auto &b : bad) {
        std::vector<std::string> argv = {"/usr/bin/env", in_tmp, launcher};
        argv.insert(argv.end(), b.options.begin(), b.options.end());
        if (b.options.back() != "--log")
            argv.insert(argv.end(), {"--", inspector, "-m"});
        Result r = run_tool(argv, {});
        EXPECT_EQ(r.err, b.err);
        EXPECT_EQ(r.status, 2) << b.err;
        EXPECT_EQ(r.out, "") << b.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "modsim left files behind";

    // An unwritable TMPDIR: no private folder, no run.
    Result no_tmp = run_tool({"/usr/bin/env", "TMPDIR=/nonexistent", launcher, "--a0", sample_file, "--", inspector,
                              "-m"},
                             {});
    EXPECT_EQ(no_tmp.err, "modsim: cannot make a private folder in /nonexistent: " + std::string(strerror(ENOENT)) +
                              "\n");
    EXPECT_EQ(no_tmp.status, 125);
    EXPECT_EQ(no_tmp.out, "");
}

// Ended by a signal, modsim passes it to the program, ends with the
// program's status and leaves nothing behind.
TEST(Emulator, LauncherPassesSignalsOnAndCleansUp)
{
    NEED_I2C_TOOLS();
    const std::string tmp = scratch_path("signal-tmp");
    std::filesystem::create_directory(tmp);
    const std::string launcher = target().bin_dir + "/modsim";
    const std::string image = std::string(MODSCOPE_SOURCE_DIR) + "/samples/sr-10g-lc.bin";
    pid_t pid = fork();
    if (pid == 0) {
        setenv("TMPDIR", tmp.c_str(), 1);
        execl(launcher.c_str(), launcher.c_str(), "--a0", image.c_str(), "--", "/bin/sleep", "10", (char *)NULL);
        _exit(127);
    }
    // Until the program runs: its private folder holds the log.
    for (int i = 0; i < 200 && std::filesystem::is_empty(tmp); i++)
        usleep(10000);
    usleep(200000);
    kill(pid, SIGTERM);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 128 + SIGTERM);
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "modsim left its files behind";
}

// Every build's modsim is a program of this machine: a cross build's runs
// the target's program under the user-mode emulator, both confined as a
// native run is, with the emulator preloaded into the program alone.
TEST(Emulator, EveryBuildsModsimRunsItsPrograms)
{
    const std::string image = std::string(MODSCOPE_SOURCE_DIR) + "/samples/sr-10g-lc.bin";
    const std::string out = scratch_path("own.out"), log_path = scratch_path("own.log");
    // Started as a user starts it: nothing preloaded, no emulator settings.
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("LD_PRELOAD");
        for (const char *name : {"MODSIM_A0", "MODSIM_A2", "MODSIM_FAULTS", "MODSIM_LOG", "MODSIM_DEVICE"})
            unsetenv(name);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        const std::string launcher = target().bin_dir + "/modsim", program = target().bin_dir + "/modscope-generic";
        execl(launcher.c_str(), launcher.c_str(), "--a0", image.c_str(), "--log", log_path.c_str(), "--",
              program.c_str(), "-m", (char *)NULL);
        _exit(127);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
    EXPECT_EQ(read_text(out).rfind("Internal SFP Temperature = 33.50C\n", 0), 0u) << read_text(out);
    const std::string log = read_text(log_path);
    const std::string first = log.substr(0, log.find('\n'));
    EXPECT_EQ(first.rfind("modsim started pid=", 0), 0u) << log;
    if (syscall(SYS_landlock_create_ruleset, NULL, 0, 1 /* LANDLOCK_CREATE_RULESET_VERSION */) > 0) {
        EXPECT_NE(first.find(" confinement=landlock-abi-"), std::string::npos) << first;
    }
    // One process started the emulator: the program, not qemu-user.
    size_t starts = 0;
    for (size_t at = 0; (at = log.find("modsim started ", at)) != std::string::npos; at++)
        starts++;
    EXPECT_EQ(starts, 1u) << log;
}

// A board with several cages: each --device after the first is another
// node, with the images and faults that follow it, and i2c-tools read each
// as they would the kernel's.
TEST(Emulator, LauncherEmulatesSeveralCages)
{
    NEED_I2C_TOOLS();
    const std::string launcher = target().bin_dir + "/modsim";
    const std::string samples = std::string(MODSCOPE_SOURCE_DIR) + "/samples/";
    Result r = run_tool({launcher, "--device", device_path, "--a0", samples + "sr-10g-lc.bin", "--device",
                         "/dev/i2c-7", "--a0", samples + "copper-1g-rj45.bin", "--fault", "byte-data-only",
                         "--device", "/dev/i2c-8", "--empty", "--log", "bus.log", "--", "sh", "-c",
                         "i2cget -y " + device_path.substr(9) + " 0x50 0x14; i2cget -y 7 0x50 0x14; "
                         "i2cdump -y 7 0x50 i >/dev/null 2>&1 || echo refused; i2cget -y 8 0x50 0 2>&1; "
                         "i2cget -y 7 0x51 0 2>&1"},
                        {});
    EXPECT_EQ(r.out, "0x41\n0x41\nrefused\nError: Read failed\nError: Read failed\n");
    EXPECT_EQ(r.status, 2); // i2cget's, for the last read
    const std::string log = read_text(scratch_path("bus.log"));
    EXPECT_NE(log.find("open /dev/i2c-7 fd=3\n"), std::string::npos) << log;
    EXPECT_NE(log.find("funcs fd=3\n"), std::string::npos) << log;
    EXPECT_NE(log.find("open /dev/i2c-8 fd=3\n"), std::string::npos) << log;
    // A cage named without an image is refused, as the first one is.
    Result bare = run_tool({launcher, "--a0", samples + "sr-10g-lc.bin", "--device", device_path, "--device",
                            "/dev/i2c-7", "--", "true"},
                           {});
    EXPECT_EQ(bare.err, "modsim: no module image for /dev/i2c-7: give --a0 FILE (and --a2 FILE), or --empty\n"
                        "Try 'modsim --help'.\n");
    EXPECT_EQ(bare.status, 2);
}

// A program that the emulator cannot be preloaded into would run on the
// machine's real bus: the launcher refuses it before it runs. Each runs in
// an empty /dev where the machine allows it, so that a launcher that let
// one through could not reach a real node either.
TEST(Emulator, LauncherRefusesWhatItCannotEmulate)
{
    NEED_I2C_TOOLS();
    const std::string launcher = target().bin_dir + "/modsim";
    const std::string image = std::string(MODSCOPE_SOURCE_DIR) + "/samples/sr-10g-lc.bin";
    const bool empty_dev = can_unshare_mounts();
    auto copy = [](const std::string &name, mode_t mode) {
        const std::string path = scratch_path(name);
        std::filesystem::copy_file(target().bin_dir + "/modscope-generic", path,
                                   std::filesystem::copy_options::overwrite_existing);
        chmod(path.c_str(), mode);
        return path;
    };
    // Another machine's program: the same one, its e_machine made MIPS's.
    const std::string foreign = copy("foreign", 0755);
    {
        Bytes b = read_file(foreign);
        b[18] = 8;
        b[19] = 0;
        write_file(foreign, b);
    }
    const std::string setuid = copy("setuid", 04755), setgid = copy("setgid", 02755);
    // A script whose interpreter is static: nothing refuses it beforehand,
    // and the emulator never starts in it.
    const std::string script = scratch_path("static.sh");
    const std::string text = std::string("#!") + OPEN_ENTRIES_STATIC + "\n";
    write_file(script, Bytes(text.begin(), text.end()));
    chmod(script.c_str(), 0755);
    // A file too short to be a program, which a shell would run itself.
    const std::string tiny = scratch_path("tiny");
    write_file(tiny, Bytes{'i', 'd', '\n'});
    chmod(tiny.c_str(), 0755);
    const std::string would = ", so it would reach the real bus\n";
    struct Case {
        std::string program;
        std::string err;
    } cases[] = {
        {OPEN_ENTRIES_STATIC, std::string("modsim: ") + OPEN_ENTRIES_STATIC +
                                  " is linked statically: nothing can be preloaded into it" + would},
        {setuid, "modsim: " + setuid + " is set-user-ID: the loader preloads nothing into it" + would},
        {setgid, "modsim: " + setgid + " is set-group-ID: the loader preloads nothing into it" + would},
        {foreign, "modsim: " + foreign + " is a 64-bit little-endian MIPS program and the emulator " +
                      target().modsim_lib + " is for 64-bit little-endian x86-64: it cannot be preloaded, "
                      "so the program would reach the real bus\n"},
        {script, "modsim: the emulator did not start in " + script +
                     ": it ran without the emulated bus\n"},
        {tiny, "modsim: " + tiny + " is neither an ELF program nor a #! script: the emulator cannot be "
                                   "preloaded into it\n"},
    };
    for (const auto &c : cases) {
        Result r = run_tool({launcher, "--a0", image, "--", c.program, "-r"}, {.empty_dev = empty_dev});
        EXPECT_EQ(r.err, c.err) << c.program;
        EXPECT_EQ(r.status, 125) << c.program;
        EXPECT_EQ(r.out.find("Connector"), std::string::npos) << c.program;
    }
    if (geteuid() == 0 && access("/usr/sbin/setcap", X_OK) == 0) {
        const std::string capable = copy("capable", 0755);
        ASSERT_EQ(system(("/usr/sbin/setcap cap_net_raw+ep " + capable).c_str()), 0);
        Result r = run_tool({launcher, "--a0", image, "--", capable, "-r"}, {.empty_dev = empty_dev});
        EXPECT_EQ(r.err, "modsim: " + capable + " has file capabilities: the loader preloads nothing into it" + would);
        EXPECT_EQ(r.status, 125);
    }

    // What it runs: a program found through PATH, a #! script, with the
    // program's own status, whether or not it is given a log.
    const std::string path = "PATH=" + target().bin_dir + ":/usr/bin:/bin";
    Result found = run_tool({"/usr/bin/env", path, launcher, "--a0", image, "--", "modscope-generic", "-m"}, {});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out.rfind("Internal SFP Temperature = 33.50C\n", 0), 0u) << found.out;
    const std::string runs = scratch_path("runs.sh");
    const std::string body = "#!/bin/sh\nexec " + target().bin_dir + "/modscope-generic \"$@\"\n";
    write_file(runs, Bytes(body.begin(), body.end()));
    chmod(runs.c_str(), 0755);
    Result scripted = run_tool({launcher, "--a0", image, "--fault", "absent@51", "--", runs, "-m"}, {});
    EXPECT_EQ(scripted.err, "xio: Unable to read i2c address 0x51: No such device or address\n");
    EXPECT_EQ(scripted.status, 1);
    Result unlogged = run_tool({launcher, "--a0", image, "--log", "/nonexistent/dir/x.log", "--",
                                target().bin_dir + "/modscope-generic", "-m"},
                               {});
    EXPECT_EQ(unlogged.err, "modsim: /nonexistent/dir/x.log: the log cannot be written: " +
                                std::string(strerror(ENOENT)) + "\nTry 'modsim --help'.\n");
    EXPECT_EQ(unlogged.status, 2);
    EXPECT_EQ(unlogged.out, "");
    Result missing = run_tool({launcher, "--a0", image, "--", "no-such-program"}, {});
    EXPECT_EQ(missing.err, "modsim: no-such-program: no such program\n");
    EXPECT_EQ(missing.status, 127);
}

// The emulator opens no i2c-dev node but its own: any other, named
// /dev/i2c-N or a character device of i2c-dev's major, would be a real bus.
TEST(Emulator, OtherI2cNodesAreNotOpened)
{
    const std::string node = scratch_path("dev") + "/i2c-9";
    const std::string refused = "modsim: " + device_path + ": not opened: an i2c-dev node that is not the emulated " +
                                node + ", which would reach a real bus\n";
    Result r = inspector({.args = {"-r"}, .a0 = sample("sr-10g-lc.bin"), .device = node});
    EXPECT_EQ(r.err, refused + "Unable to open device: " + device_path + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.log, std::vector<std::string>{"open " + device_path + " fail=refused"});
    Result report = reporter({.a0 = sample("sr-10g-lc.bin"), .device = node});
    EXPECT_EQ(report.out, "[∀] Ohai\n[!] fh_i2c < 0\nErrno: 19");
    EXPECT_EQ(report.err, refused);
    EXPECT_EQ(report.status, 1);

    // Through every entry, a node by its major alone.
    if (!host_tools_usable() || geteuid() != 0)
        return;
    const std::string other = scratch_path("other-node");
    ASSERT_EQ(mknod(other.c_str(), S_IFCHR | 0600, makedev(89, 9)), 0);
    Result entries = run_tool({OPEN_ENTRIES, other}, {.a0 = sample("sr-10g-lc.bin"), .device = node});
    EXPECT_EQ(entries.out.rfind("open: failed\nopen64: failed\nopenat: failed\n", 0), 0u) << entries.out;
    EXPECT_EQ(entries.ops("open").size(), 13u);
    for (const auto &line : entries.log)
        EXPECT_EQ(line, "open " + other + " fail=refused");
}

} // namespace
