// Runs the built programs on the emulated module bus and captures what they
// did: standard output and error byte for byte, the exit status, and the
// emulator's log of bus operations.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Where the programs under test live and how to start them; taken from the
// environment so that one test binary serves the host, sanitizer and
// cross-built programs alike.
struct Target {
    std::string bin_dir;     // modscope-generic, modreport
    std::string modsim_lib;  // the emulated bus, built for the same target
    std::vector<std::string> runner; // e.g. qemu-mips -L /usr/mips-linux-gnu
    std::string arch;        // "host", "mips" or "mipsel"
    std::string libc;        // "glibc" or "musl": whose texts the programs print
};
const Target &target();

// errno numbers as the program under test sees them (EREMOTEIO is 121 on
// x86-64 and 140 on MIPS).
int target_errno(const std::string &name);
// strerror's text for an errno name, as the target's C library words it
// ("Device or resource busy" in glibc, "Resource busy" in musl).
std::string target_strerror(const std::string &name);
// The option parser's own complaints, in the target C library's words.
std::string getopt_invalid(const std::string &program, char option);
std::string getopt_missing_argument(const std::string &program, char option);

// The device node the programs were built for: this build's, or another
// build's named in MODSCOPE_DEVICE.
inline const std::string device_path =
    getenv("MODSCOPE_DEVICE") && *getenv("MODSCOPE_DEVICE") ? getenv("MODSCOPE_DEVICE") : MODSCOPE_DEVICE_PATH;

enum class Stream { Capture, Closed, DevFull, DevNull };

// A cage on another node of the same run (MODSIM_DEVICE_N and its kin).
struct Cage {
    std::string device;
    Bytes a0; // empty: no module
    Bytes a2;
    std::string faults;
};

struct Run {
    std::vector<std::string> args;
    Bytes a0;             // written to a file and served at 0x50 (512 bytes: A0h+A2h)
    Bytes a2;             // served at 0x51
    std::string a0_file;  // or an image file given as it is
    std::string faults;   // MODSIM_FAULTS
    std::string input;    // standard input
    Stream in = Stream::Capture;
    Stream out = Stream::Capture;
    Stream err = Stream::Capture;
    std::string cwd;      // working directory; the test's scratch directory if empty
    bool as_nobody = false; // started as an unprivileged user, where the tests run as root
    bool merged = false;    // standard error into the same file as standard output
    bool empty_dev = false; // in a mount namespace whose /dev is empty (root only)
    std::string device;     // MODSIM_DEVICE: the node the emulator answers, if not the build's
    int open_files = 0;     // a limit on open files (RLIMIT_NOFILE), if not 0
    // With empty_dev: an i2c-dev node (character major 89, minor 5) made at
    // this path of the empty /dev, beside a /dev/null. No i2c-dev adapter 5
    // is there, so a call that reaches the kernel's i2c-dev fails with ENXIO.
    std::string i2c_node;
    bool dev_null = false;   // with empty_dev and no i2c_node: a /dev/null alone
    std::string repeat;      // MODSIM_REPEAT: run_each's list of runs
    std::vector<Cage> cages; // more cages, beside the one above
};

struct Result {
    std::string out;
    std::string err;
    int status = -1;      // exit status, or 128 + signal
    double seconds = 0;   // wall time of the run
    // The bus log, less the emulator's first line: a run of a program in
    // which that line is missing fails its test, so an empty log means that
    // nothing reached the bus, not that nothing was logged.
    std::vector<std::string> log;
    bool log_started = false;

    // Log lines that start with the given operation name.
    std::vector<std::string> ops(const std::string &name) const;
    // Every log line that puts bytes into module memory.
    std::vector<std::string> writes() const;
};

// A scratch directory, fresh for each test.
std::string scratch_dir();
std::string scratch_path(const std::string &name);
void write_file(const std::string &path, const Bytes &bytes);
Bytes read_file(const std::string &path);
std::string read_text(const std::string &path);

Result run_program(const std::string &program, const Run &run);
// The same program once for each of runs, which differ only in their
// images, faults and input; the rest is common's. Each run is a fork of one
// start of the program (under qemu-user, most of a run is the start), as
// alike to a run of its own as run_program's.
std::vector<Result> run_each(const std::string &program, const Run &common, const std::vector<Run> &runs);
// A program of this machine (i2c-tools, the launcher) on the same emulated
// bus; only where the emulator is built for this machine.
Result run_tool(const std::vector<std::string> &argv, const Run &run);
inline bool host_tools_usable() { return target().runner.empty(); }
// Whether this process may make mount namespaces (Run::empty_dev).
bool can_unshare_mounts();
inline Result inspector(const Run &run) { return run_program("modscope-generic", run); }
inline Result reporter(const Run &run) { return run_program("modreport", run); }
inline Result metrics(const Run &run) { return run_program("modscope-metrics", run); }

// Sample images from the samples folder.
Bytes sample(const std::string &name);
Bytes page_of(const Bytes &image, int page); // 0: A0h, 1: A2h
// The two the suite uses most: the 10G SR module with internally
// calibrated diagnostics (both pages, and its A0h alone) and the
// externally calibrated LX module.
inline Bytes sr() { return sample("sr-10g-lc.bin"); }
inline Bytes sr_a0() { return page_of(sr(), 0); }
inline Bytes ext() { return sample("ext-cal-lx.bin"); }
// The expected outputs kept as files, and the inspector's first lines.
extern const std::string golden_dir;
extern const std::string banner;

// Fixtures are a base page plus the few bytes that matter.
struct Edit {
    int offset;
    std::vector<uint8_t> bytes;
};
Bytes edited(Bytes page, const std::vector<Edit> &edits);
// Recomputes CC_BASE and CC_EXT of an A0h page.
Bytes with_checksums(Bytes page);
// A vendor-style field: text padded with spaces.
std::vector<uint8_t> text_field(const std::string &text, size_t width);

std::string hex_bytes(const Bytes &bytes);

// The reads a program makes of the first size bytes of a page, in order:
// each one byte, except that from offset 96 on, where page A2h's seven
// live values lie, the probe pair at offset probe (if not -1) comes first,
// and then, when the module read it whole, each live value (96-109) is one
// read of two bytes.
struct PageRead {
    int offset;
    int length;
};
std::vector<PageRead> page_reads(int size, int probe, bool whole);
