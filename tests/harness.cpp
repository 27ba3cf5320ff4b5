/*
 * Runs a program or tool in a child process with the emulator's library preloaded, and returns its
 * exit status, output, bus log and running time. A run's inputs become files in the current test's
 * scratch folder, run_process builds the command line and environment around them, starts the
 * child by spawn_plainly or else by a fork, waits, and reads the result files back. run_each goes
 * the same way once for a whole list of runs and gathers a Result for each. target() settles which
 * build is run and through which runner, and the expected errno numbers and message texts depend
 * on it. The last functions make page images and expected read sequences to compare with.
 */
#include "harness.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#ifndef MODSCOPE_DEFAULT_BIN_DIR
#error MODSCOPE_DEFAULT_BIN_DIR must name the host build
#endif

extern char **environ;

// A variable set to an empty string counts as unset and gives the fallback.
static std::string env_or(const char *name, const std::string &fallback)
{
    const char *value = getenv(name);
    return value && *value ? value : fallback;
}

// Reads the environment once, at the first call; a variable changed later in the process has no
// effect.
const Target &target()
{
    static Target t = [] {
        Target t;
        t.bin_dir = env_or("MODSCOPE_BIN_DIR", MODSCOPE_DEFAULT_BIN_DIR);
        // The default lies under bin_dir, so bin_dir must be settled first.
        t.modsim_lib = env_or("MODSCOPE_MODSIM_LIB", t.bin_dir + "/emulator/libmodsim.so");
        // Split at white space, so no word of the runner can itself contain a space. With no words
        // the program is executed directly.
        std::istringstream words(env_or("MODSCOPE_RUNNER", ""));
        for (std::string w; words >> w;)
            t.runner.push_back(w);
        t.arch = env_or("MODSCOPE_ARCH", "host");
        t.libc = env_or("MODSCOPE_LIBC", "glibc");
        return t;
    }();
    return t;
}

// The errno number as the target's kernel counts it, which may differ from this process's own
// errno.h. The numbers in the table are common to the Linux architectures; the three handled below
// are not, and any arch but "host" gets the MIPS numbers. A name in neither place throws
// std::out_of_range.
int target_errno(const std::string &name)
{
    static const std::map<std::string, int> generic = {
        {"ENOENT", 2}, {"EIO", 5},    {"ENXIO", 6},   {"EACCES", 13},
        {"EBUSY", 16}, {"EISDIR", 21}, {"ENOSPC", 28}, {"EBADF", 9},
    };
    if (name == "EREMOTEIO")
        return target().arch == "host" ? 121 : 140;
    if (name == "ETIMEDOUT")
        return target().arch == "host" ? 110 : 145;
    if (name == "EOPNOTSUPP")
        return target().arch == "host" ? 95 : 122;
    return generic.at(name);
}

// The message the target's C library prints, which is why this cannot simply call strerror here.
// Any libc but "musl" gets the glibc text, and a name missing from the table throws
// std::out_of_range.
std::string target_strerror(const std::string &name)
{
    struct Text {
        const char *glibc, *musl;
    };
    static const std::map<std::string, Text> texts = {
        {"ENOENT", {"No such file or directory", "No such file or directory"}},
        {"EIO", {"Input/output error", "I/O error"}},
        {"ENXIO", {"No such device or address", "No such device or address"}},
        {"EBADF", {"Bad file descriptor", "Bad file descriptor"}},
        {"EACCES", {"Permission denied", "Permission denied"}},
        {"EBUSY", {"Device or resource busy", "Resource busy"}},
        {"EISDIR", {"Is a directory", "Is a directory"}},
        {"ENOSPC", {"No space left on device", "No space left on device"}},
        {"ETIMEDOUT", {"Connection timed out", "Operation timed out"}},
        {"EREMOTEIO", {"Remote I/O error", "Remote I/O error"}},
        {"EOPNOTSUPP", {"Operation not supported", "Not supported"}},
        {"EMFILE", {"Too many open files", "No file descriptors available"}},
        {"EINVAL", {"Invalid argument", "Invalid argument"}},
        {"EAGAIN", {"Resource temporarily unavailable", "Resource temporarily unavailable"}},
        {"ENOTDIR", {"Not a directory", "Not a directory"}},
    };
    const Text &t = texts.at(name);
    return target().libc == "musl" ? t.musl : t.glibc;
}

// The C library's getopt prints this line itself, so its wording follows the target's libc and not
// the program.
std::string getopt_invalid(const std::string &program, char option)
{
    if (target().libc == "musl")
        return program + ": unrecognized option: " + option + "\n";
    return program + ": invalid option -- '" + option + "'\n";
}

std::string getopt_missing_argument(const std::string &program, char option)
{
    if (target().libc == "musl")
        return program + ": option requires an argument: " + option + "\n";
    return program + ": option requires an argument -- '" + option + "'\n";
}

// The space after the name is part of the comparison: ops("write") does not pick up a "write-data
// ..." line. A line that is the bare name with nothing after it is not found either.
std::vector<std::string> Result::ops(const std::string &name) const
{
    std::vector<std::string> found;
    for (const auto &line : log)
        if (line.compare(0, name.size() + 1, name + " ") == 0)
            found.push_back(line);
    return found;
}

// The operations that count as writes, in the order logged. The whole first word is compared; on a
// line without a space, find gives npos and substr takes the whole line.
std::vector<std::string> Result::writes() const
{
    std::vector<std::string> found;
    for (const auto &line : log) {
        std::string op = line.substr(0, line.find(' '));
        if (op == "smbus-write-byte-data" || op == "write-data" || op == "rdwr-write-data" ||
            op == "smbus-write-word-data")
            found.push_back(line);
    }
    return found;
}

// One folder for each test, under a root made once per process. The slashes in a parameterized
// test's name would mean subfolders, so "Suite/Case.Test/0" becomes "Suite_Case.Test_0". Calls
// outside a running test share "none".
std::string scratch_dir()
{
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
    for (char &c : name)
        if (c == '/')
            c = '_';
    static std::string root = [] {
        std::string base = env_or("TMPDIR", "/tmp") + "/modscope-tests-XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in NUL.
        std::vector<char> buffer(base.begin(), base.end());
        buffer.push_back(0);
        if (!mkdtemp(buffer.data()))
            abort();
        chmod(buffer.data(), 0755); // runs as an unprivileged user reach their files
        return std::string(buffer.data());
    }();
    std::string dir = root + "/" + name;
    // From the second call in a test on, this fails because the folder is there already, and the
    // result is ignored: all runs of a test share the folder.
    mkdir(dir.c_str(), 0755);
    return dir;
}

std::string scratch_path(const std::string &name)
{
    return scratch_dir() + "/" + name;
}

void write_file(const std::string &path, const Bytes &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

// A file that cannot be opened reads as empty. run_process leans on this: a stream that was closed
// or sent to a device leaves no capture file, and its text comes back empty.
Bytes read_file(const std::string &path)
{
    Bytes bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    char chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    return bytes;
}

std::string read_text(const std::string &path)
{
    Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

// The file a standard stream of a run is opened on, with the flags it is
// opened with; nullptr for a stream the run has closed.
static const char *stream_file(Stream how, const std::string &capture_path, int *flags)
{
    switch (how) {
    case Stream::Closed:
        return nullptr;
    // The caller's flags are replaced, as a device needs no creating or truncating. Writes to it
    // fail with ENOSPC.
    case Stream::DevFull:
        *flags = O_WRONLY;
        return "/dev/full";
    // The caller's flags stay, so this serves for input as well as output.
    case Stream::DevNull:
        return "/dev/null";
    case Stream::Capture:
        break;
    }
    return capture_path.c_str();
}

// In a forked child: the stream at fd, as the run has it.
static void redirect(int fd, Stream how, const std::string &capture_path, int flags)
{
    const char *path = stream_file(how, capture_path, &flags);
    if (!path) {
        close(fd);
        return;
    }
    int opened = open(path, flags, 0644);
    // 126 tells a failed preparation of the child from a failed exec, which gives 127.
    if (opened < 0)
        _exit(126);
    // open takes the lowest free number. If run.in closed descriptor 0, the file for stdout opens
    // as 0; it is moved to 1 and 0 is closed again, as the run wants it. Where the number is
    // already right, closing it would lose the stream.
    if (opened != fd) {
        dup2(opened, fd);
        close(opened);
    }
}

// A run that needs nothing of its child but a folder and its streams is
// started by posix_spawn, which does not copy this process's page tables
// as a fork does: they grow with the memory the results of a long campaign
// leave it holding (137 MB in the sanitizer suite), and most runs start
// after one. 0 where it could not start it so; the caller then forks, as
// for every other run, and gets the statuses a failed redirection or exec
// gives there.
static pid_t spawn_plainly(const std::string &path, const Run &run, const std::string &cwd,
                           const std::string &in_path, const std::string &out_path, const std::string &err_path,
                           char *const argv[], char *const envp[])
{
    // These three need code of ours to run between fork and exec, for which the spawn actions
    // below have no equivalent.
    if (run.empty_dev || run.as_nobody || run.open_files > 0)
        return 0;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return 0;
    // The child carries the actions out in the order they are added: the folder first, then the
    // streams, then the copy of 1 to 2 once 1 is in place, and the closing of the rest last. The
    // forked child keeps the same order.
    bool ok = posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str()) == 0;
    auto add_stream = [&](int fd, Stream how, const std::string &capture_path, int flags) {
        const char *file = stream_file(how, capture_path, &flags);
        // Once an action could not be added, ok stays false and nothing more is added; the run
        // then falls back to the fork.
        ok = ok && (file ? posix_spawn_file_actions_addopen(&actions, fd, file, flags, 0644)
                         : posix_spawn_file_actions_addclose(&actions, fd)) == 0;
    };
    add_stream(0, run.in, in_path, O_RDONLY);
    add_stream(1, run.out, out_path, O_WRONLY | O_CREAT | O_TRUNC);
    if (run.merged)
        ok = ok && posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0;
    else
        add_stream(2, run.err, err_path, O_WRONLY | O_CREAT | O_TRUNC);
    // Whatever the test runner left open is not the program's.
    ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    pid_t pid = 0;
    // Failure comes back as the return value, and pid is then not to be relied on, so it is set to
    // 0 for the caller.
    if (!ok || posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv, envp) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The bus log of a run: the emulator's first line, then its operations.
static void read_log(const std::string &path, Result &r)
{
    // Only the very first line can be the start line. One that comes after an operation, or a
    // second one, is kept in r.log like any other line.
    std::istringstream log(read_text(path));
    for (std::string line; std::getline(log, line);) {
        if (!r.log_started && r.log.empty() && line.rfind("modsim started ", 0) == 0)
            r.log_started = true;
        else
            r.log.push_back(line);
    }
}

// With tool_argv given, program is not used and the tool is executed directly, even where a runner
// is configured. Otherwise program is taken from bin_dir.
static Result run_process(const std::string &program, const std::vector<std::string> &tool_argv,
                          const Run &run)
{
    // Counts through the whole process, so two runs of one test never write the same files.
    static int serial;
    std::string dir = scratch_dir();
    std::string tag = dir + "/run" + std::to_string(++serial);
    std::string in_path = tag + ".in", out_path = tag + ".out", err_path = tag + ".err";
    std::string log_path = tag + ".log";
    write_file(in_path, Bytes(run.input.begin(), run.input.end()));
    // Bytes given in run.a0 win over run.a0_file; with neither, MODSIM_A0 is passed with no path.
    std::string a0_path = run.a0_file, a2_path;
    if (!run.a0.empty()) {
        a0_path = tag + ".a0";
        write_file(a0_path, run.a0);
    }
    if (!run.a2.empty()) {
        a2_path = tag + ".a2";
        write_file(a2_path, run.a2);
    }

    // A copy, because as_nobody changes the paths for this run alone while target() is shared by
    // later ones.
    Target t = target();
    if (run.as_nobody) {
        // The build may lie where an unprivileged user cannot reach it (a
        // checkout under /root): run copies from the scratch directory.
        std::filesystem::copy_file(t.bin_dir + "/" + program, dir + "/" + program,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(t.modsim_lib, dir + "/libmodsim.so",
                                   std::filesystem::copy_options::overwrite_existing);
        t.bin_dir = dir;
        t.modsim_lib = dir + "/libmodsim.so";
    }
    std::string path = t.bin_dir + "/" + program;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    // Emulator settings and preloads from the surrounding shell are dropped, so a run depends only
    // on its Run.
    for (char **e = environ; *e; e++) {
        std::string var = *e;
        if (var.rfind("MODSIM_", 0) == 0 || var.rfind("LD_PRELOAD=", 0) == 0)
            continue;
        env.push_back(var);
    }
    env.push_back("MODSIM_A0=" + a0_path);
    env.push_back("MODSIM_A2=" + a2_path);
    env.push_back("MODSIM_FAULTS=" + run.faults);
    env.push_back("MODSIM_LOG=" + log_path);
    if (!run.repeat.empty())
        env.push_back("MODSIM_REPEAT=" + run.repeat);
    if (!run.device.empty())
        env.push_back("MODSIM_DEVICE=" + run.device);
    // Cages are numbered from 1: cages[0] becomes MODSIM_DEVICE_1 and MODSIM_FAULTS_1, with its
    // images in files ending .cage1.a0 and .cage1.a2. An empty image leaves its variable out
    // altogether.
    for (size_t i = 0; i < run.cages.size(); i++) {
        const Cage &c = run.cages[i];
        std::string n = "_" + std::to_string(i + 1), image = tag + ".cage" + std::to_string(i + 1);
        env.push_back("MODSIM_DEVICE" + n + "=" + c.device);
        env.push_back("MODSIM_FAULTS" + n + "=" + c.faults);
        if (!c.a0.empty()) {
            write_file(image + ".a0", c.a0);
            env.push_back("MODSIM_A0" + n + "=" + image + ".a0");
        }
        if (!c.a2.empty()) {
            write_file(image + ".a2", c.a2);
            env.push_back("MODSIM_A2" + n + "=" + image + ".a2");
        }
    }
    if (!tool_argv.empty()) {
        env.push_back("LD_PRELOAD=" + t.modsim_lib);
        argv = tool_argv;
        path = tool_argv[0];
    } else if (t.runner.empty()) {
        env.push_back("LD_PRELOAD=" + t.modsim_lib);
        argv.push_back(program);
    } else {
        // The library is built for the target, so the runner must not load it itself: it goes in
        // by -E, which sets a variable for the program only, and -0 sets the program's argv[0], as
        // in qemu's user mode.
        argv = t.runner;
        argv.insert(argv.end(), {"-E", "LD_PRELOAD=" + t.modsim_lib, "-0", program});
        path = argv[0];
    }
    // The binary's path has to follow the runner's options and precede the program's own
    // arguments.
    if (tool_argv.empty() && !t.runner.empty())
        argv.push_back(t.bin_dir + "/" + program);
    argv.insert(argv.end(), run.args.begin(), run.args.end());

    // These point into the strings of argv and env, so neither may change from here until the
    // child has started.
    std::vector<char *> c_argv, c_env;
    for (auto &a : argv)
        c_argv.push_back(a.data());
    c_argv.push_back(nullptr);
    for (auto &e : env)
        c_env.push_back(e.data());
    c_env.push_back(nullptr);
    std::string cwd = run.cwd.empty() ? dir : run.cwd;

    timespec started;
    clock_gettime(CLOCK_MONOTONIC, &started);
    pid_t pid = spawn_plainly(path, run, cwd, in_path, out_path, err_path, c_argv.data(), c_env.data());
    // 0 from spawn_plainly means nothing was started, and 0 from fork means this is the child.
    // After a successful spawn pid is positive and both branches are skipped.
    if (pid == 0)
        pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        redirect(0, run.in, in_path, O_RDONLY);
        redirect(1, run.out, out_path, O_WRONLY | O_CREAT | O_TRUNC);
        if (run.merged)
            dup2(1, 2);
        else
            redirect(2, run.err, err_path, O_WRONLY | O_CREAT | O_TRUNC);
        // A machine without /dev/null: the program's own /dev is an empty
        // tmpfs, in a mount namespace of its own.
        if (run.empty_dev && (unshare(CLONE_NEWNS) != 0 ||
                              mount("none", "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0 ||
                              mount("tmpfs", "/dev", "tmpfs", 0, "size=64k") != 0))
            _exit(126);
        // A node in a folder of /dev (/dev/shm/i2c-5, /dev/i2c/0) gets its folder.
        std::string node_dir = run.i2c_node.substr(0, run.i2c_node.rfind('/'));
        // The streams were opened before the tmpfs covered /dev, so /dev/null and /dev/full there
        // are still the machine's own. Only one level is made: /dev/shm/i2c-5 gets /dev/shm, while
        // /dev/i2c-5 needs none. The nodes must be made before the user changes below, as mknod of
        // a device takes privilege.
        if (run.empty_dev && !run.i2c_node.empty() && node_dir != "/dev" && mkdir(node_dir.c_str(), 0755) != 0)
            _exit(126);
        if (run.empty_dev && !run.i2c_node.empty() && mknod(run.i2c_node.c_str(), S_IFCHR | 0666, makedev(89, 5)) != 0)
            _exit(126);
        if (run.empty_dev && (!run.i2c_node.empty() || run.dev_null) &&
            mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3)) != 0)
            _exit(126);
        // The group goes first: after setuid the process may no longer change it. A test runner
        // that is not root skips this and keeps its own user.
        if (run.as_nobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        // Set last, after the streams are open. The limit is one above the highest number allowed,
        // so 4 leaves only descriptor 3 beside the three streams.
        if (run.open_files > 0) {
            rlimit limit = {(rlim_t)run.open_files, (rlim_t)run.open_files};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                _exit(126);
        }
        // Whatever the test runner left open is not the program's.
        closefrom(3);
        execvpe(path.c_str(), c_argv.data(), c_env.data());
        // _exit and not exit, so the child does not run the test runner's exit handlers or flush
        // its copied buffers.
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    timespec ended;
    clock_gettime(CLOCK_MONOTONIC, &ended);

    Result r;
    r.seconds = (double)(ended.tv_sec - started.tv_sec) + (ended.tv_nsec - started.tv_nsec) / 1e9;
    // A death by signal is reported as shells do: signal 11 gives 139.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = read_text(out_path);
    r.err = read_text(err_path);
    read_log(log_path, r);
    // A tool, a run that ended with 125 and the parent of a repeated run are exempt; for the last,
    // run_each checks the log of each single run.
    if (tool_argv.empty() && r.status != 125 && !r.log_started && run.repeat.empty())
        ADD_FAILURE() << program << ": the emulator's log did not start, so it witnesses nothing";
    return r;
}

// Has the program run once for each entry of runs, and returns the results in the same order. Only
// the input, faults and images are taken from an entry; arguments, device and the rest come from
// common. Faults and paths go into a list split by tabs and newlines without any escaping, so they
// must contain neither.
std::vector<Result> run_each(const std::string &program, const Run &common, const std::vector<Run> &runs)
{
    // The emulator takes lists of up to 1 MiB: a longer campaign is run in
    // parts.
    const size_t part = 2000;
    // 4500 runs go as 2000, 2000 and 500. Each part is within the limit, so the recursion is one
    // level deep.
    if (runs.size() > part) {
        std::vector<Result> results;
        for (size_t first = 0; first < runs.size(); first += part) {
            std::vector<Run> some(runs.begin() + first, runs.begin() + std::min(runs.size(), first + part));
            for (Result &r : run_each(program, common, some))
                results.push_back(std::move(r));
        }
        return results;
    }
    static int serial;
    const std::string list = scratch_dir() + "/each" + std::to_string(++serial);
    std::string lines;
    for (size_t i = 0; i < runs.size(); i++) {
        const Run &r = runs[i];
        const std::string tag = list + "-" + std::to_string(i);
        write_file(tag + ".in", Bytes(r.input.begin(), r.input.end()));
        std::string a0 = r.a0_file, a2;
        // The assignment inside the call also puts the new file's path into the list line below,
        // in place of a0_file.
        if (!r.a0.empty())
            write_file(a0 = tag + ".a0", r.a0);
        if (!r.a2.empty())
            write_file(a2 = tag + ".a2", r.a2);
        lines += tag + "\t" + r.faults + "\t" + a0 + "\t" + a2 + "\n";
    }
    write_file(list, Bytes(lines.begin(), lines.end()));
    Run all = common;
    all.repeat = list;
    Result parent = run_process(program, {}, all);
    // Does not end the function: the results of the single runs are still collected, to show which
    // of them went wrong.
    EXPECT_EQ(parent.status, 0) << program << ": " << parent.err;
    std::vector<Result> results(runs.size());
    for (size_t i = 0; i < runs.size(); i++) {
        const std::string tag = list + "-" + std::to_string(i);
        Result &r = results[i];
        const std::string ended = read_text(tag + ".status");
        // The status file holds "exit N" or "signal N"; "signal 9" becomes 137, as in run_process.
        // With neither, r.status keeps the value a Result starts with.
        int value = -1;
        if (sscanf(ended.c_str(), "exit %d", &value) == 1)
            r.status = value;
        else if (sscanf(ended.c_str(), "signal %d", &value) == 1)
            r.status = 128 + value;
        r.out = read_text(tag + ".out");
        r.err = read_text(tag + ".err");
        read_log(tag + ".log", r);
        if (r.status != 125 && !r.log_started)
            ADD_FAILURE() << program << " run " << i << ": the emulator's log did not start, so it witnesses nothing";
    }
    return results;
}

// Tells whether a run with empty_dev can get its own mount namespace. Tried in a child, so that
// this process stays in the namespace it is in.
bool can_unshare_mounts()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

Result run_program(const std::string &program, const Run &run)
{
    return run_process(program, {}, run);
}

// argv[0] is the tool, and run.args follow the rest of argv. argv must not be empty, since
// run_process would then take this for a program run with no name.
Result run_tool(const std::vector<std::string> &argv, const Run &run)
{
    return run_process("", argv, run);
}

const std::string golden_dir = std::string(MODSCOPE_SOURCE_DIR) + "/tests/golden/";
const std::string banner = "modscope-generic Version:0.2\n\n";

// A missing and an empty sample look alike here. The failure is only recorded, so the test goes on
// with empty Bytes.
Bytes sample(const std::string &name)
{
    Bytes b = read_file(std::string(MODSCOPE_SOURCE_DIR) + "/samples/" + name);
    if (b.empty())
        ADD_FAILURE() << "sample " << name << " is missing";
    return b;
}

// Pages are 256 bytes counted from 0: page 1 is bytes 256 to 511. The image must reach to the end
// of the page asked for, as nothing here checks it.
Bytes page_of(const Bytes &image, int page)
{
    return Bytes(image.begin() + 256 * page, image.begin() + 256 * (page + 1));
}

// Works on its own copy. Edits are applied in order, so a later one wins where two overlap, and
// one that runs past the end throws from at().
Bytes edited(Bytes page, const std::vector<Edit> &edits)
{
    for (const auto &e : edits)
        for (size_t i = 0; i < e.bytes.size(); i++)
            page.at(e.offset + i) = e.bytes[i];
    return page;
}

// Byte 63 gets the low 8 bits of the sum of bytes 0 to 62, and byte 95 those of 64 to 94. With 63
// bytes of 5 the sum is 315, so 59 is stored. Apply it after edited(), which leaves the sums as
// they were; the page needs at least 96 bytes.
Bytes with_checksums(Bytes page)
{
    unsigned base = 0, ext = 0;
    for (int i = 0; i < 63; i++)
        base += page[i];
    page[63] = (uint8_t)base;
    for (int i = 64; i < 95; i++)
        ext += page[i];
    page[95] = (uint8_t)ext;
    return page;
}

// Pads with spaces or cuts to the width: "ABC" becomes "ABC" and two spaces at width 5, and "AB"
// at width 2.
std::vector<uint8_t> text_field(const std::string &text, size_t width)
{
    std::vector<uint8_t> b(text.begin(), text.end());
    b.resize(width, ' ');
    return b;
}

std::string hex_bytes(const Bytes &bytes)
{
    std::string s;
    char buf[4];
    for (uint8_t b : bytes) {
        snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

// The reads expected for offsets 0 up to size, as offset and length. They are single bytes, but
// with whole set 96 to 109 go as seven pairs: size 256 then gives 96 + 7 + 146 = 249 reads. A
// probe of 0 or more adds one two-byte read at that offset just before the read of 96; a negative
// one adds none.
std::vector<PageRead> page_reads(int size, int probe, bool whole)
{
    std::vector<PageRead> reads;
    for (int offset = 0; offset < size; offset++) {
        if (offset == 96 && probe >= 0)
            reads.push_back({probe, 2});
        // The increment here and the loop's own together step over both bytes of the pair.
        if (whole && offset >= 96 && offset < 110)
            reads.push_back({offset++, 2});
        else
            reads.push_back({offset, 1});
    }
    return reads;
}
