// The kernel's confinement of what modsim runs: no program under the
// launcher, nor any process it starts, reaches a real i2c-dev node, by ways
// the preload cannot see. Each way is first run without the launcher, the
// control, which must reach the kernel's i2c-dev (ENXIO: no adapter 5), so
// that the test can fail.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "harness.h"

namespace {

const std::string node = "/dev/i2c-5";

// A private mount namespace whose /dev holds the node and /dev/null alone.
Run with_node() { return {.empty_dev = true, .i2c_node = node}; }

bool can_make_nodes() { return host_tools_usable() && geteuid() == 0 && can_unshare_mounts(); }

std::string launcher() { return target().bin_dir + "/modsim"; }
std::string image() { return std::string(MODSCOPE_SOURCE_DIR) + "/samples/sr-10g-lc.bin"; }

std::vector<std::string> under_modsim(std::vector<std::string> argv, std::vector<std::string> options = {})
{
    std::vector<std::string> full = {launcher(), "--a0", image()};
    full.insert(full.end(), options.begin(), options.end());
    full.push_back("--");
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

// Whether this machine's sysfs knows i2c-dev adapters.
bool machine_has_i2c_dev()
{
    DIR *d = opendir("/sys/class/i2c-dev");
    if (!d)
        return false;
    int entries = 0;
    while (dirent *e = readdir(d))
        entries += e->d_name[0] != '.';
    closedir(d);
    return entries > 0;
}

TEST(Confinement, NoWayPastThePreloadReachesTheKernel)
{
    if (!can_make_nodes())
        GTEST_SKIP() << "needs root, a mount namespace and the emulator of this machine";
    const std::string script = scratch_path("static-interpreter");
    const std::string text = std::string("#!") + ESCAPE_STATIC + " script\n";
    write_file(script, Bytes(text.begin(), text.end()));
    chmod(script.c_str(), 0755);
    chmod(scratch_dir().c_str(), 0755);
    struct Case {
        std::string name;
        std::vector<std::string> argv;
    } cases[] = {
        {"a static program behind env", {"/usr/bin/env", ESCAPE_STATIC, "open", node}},
        {"a static program behind timeout", {"/usr/bin/timeout", "5", ESCAPE_STATIC, "open", node}},
        {"a #! script with a static interpreter", {script}},
        {"a dynamic parent exec'ing a static child", {ESCAPE, "exec", ESCAPE_STATIC, "open", node}},
        {"syscall(SYS_openat)", {ESCAPE, "syscall-openat", node}},
        {"openat2", {ESCAPE, "openat2", node}},
        {"creat", {ESCAPE, "creat", node}},
        {"a /proc/self/fd reopen", {ESCAPE, "proc-fd", node}},
    };
    for (const auto &c : cases) {
        Result control = run_tool(c.argv, with_node());
        EXPECT_EQ(control.out, "ENXIO\n") << c.name << " (control): " << control.err;
        Result confined = run_tool(under_modsim(c.argv), with_node());
        EXPECT_EQ(confined.out, "EACCES\n") << c.name << ": " << confined.err;
    }

    // An inherited descriptor of the node, reopened through /proc/self/fd:
    // refused before the program runs.
    const std::vector<std::string> inherited = {ESCAPE, "inherited", "9"};
    Result control = run_tool({ESCAPE, "hold", node, ESCAPE, "inherited", "9"}, with_node());
    EXPECT_EQ(control.out, "ENXIO\n") << "inherited (control): " << control.err;
    std::vector<std::string> held = {ESCAPE, "hold", node};
    for (const auto &a : under_modsim(inherited))
        held.push_back(a);
    Result refused = run_tool(held, with_node());
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "modsim: descriptor 9 (" + node +
                               ") is an i2c-dev node: through it the program would reach a real bus\n");
    EXPECT_EQ(refused.status, 125);

    // The programs themselves still run, and the log says how they are
    // confined.
    Result m = run_tool(under_modsim({target().bin_dir + "/modscope-generic", "-m"}, {"--log", "bus.log"}),
                        with_node());
    EXPECT_EQ(m.status, 0) << m.err;
    EXPECT_EQ(m.out.rfind("Internal SFP Temperature = 33.50C\n", 0), 0u);
    const std::string log = read_text(scratch_path("bus.log"));
    EXPECT_NE(log.substr(0, log.find('\n')).find(" confinement=landlock-abi-"), std::string::npos) << log;
}

// Behind the kernel's confinement, the preload checks what reaches it: an
// I2C request or a read on a descriptor of an i2c-dev node that it did not
// open fails with ENODEV and says why. The control, unpreloaded, reaches
// the kernel, which refuses a path descriptor (EBADF).
TEST(Confinement, PreloadRefusesDescriptorsItDidNotOpen)
{
    if (!can_make_nodes())
        GTEST_SKIP() << "needs root, a mount namespace and the emulator of this machine";
    for (const char *call : {"ioctl", "read", "readv", "writev", "pread", "pwrite", "preadv", "pwritev", "preadv2",
                             "pwritev2"}) {
        Result control =
            run_tool({"/usr/bin/env", "-u", "LD_PRELOAD", ESCAPE, "hold", node, ESCAPE, call, "9"}, with_node());
        EXPECT_EQ(control.out, "EBADF\n") << call << " (control)";
        Result r = run_tool({ESCAPE, "hold", node, ESCAPE, call, "9"}, with_node());
        EXPECT_EQ(r.out, "ENODEV\n") << call;
        EXPECT_EQ(r.err, "modsim: descriptor 9: an i2c-dev node that the emulator did not open, which "
                         "would reach a real bus\n")
            << call;
        EXPECT_EQ(r.ops(call), std::vector<std::string>{std::string(call) + " fd=9 fail=refused"}) << call;
    }
}

// What the walls hold besides the opens above, each against its control
// without modsim: no device node is made anywhere; a root program keeps
// neither CAP_SYS_MODULE (loading i2c-dev or a driver) nor CAP_SYS_RAWIO;
// a node that lies in a folder of /dev the program may open anything in
// refuses the run; and a confinement that does not hold is seen.
TEST(Confinement, NoNodesNoDriversNoPorts)
{
    if (!can_make_nodes())
        GTEST_SKIP() << "needs root, a mount namespace and the emulator of this machine";
    chmod(scratch_dir().c_str(), 0755);
    Result made = run_tool({ESCAPE_STATIC, "mknod", scratch_dir()}, with_node());
    EXPECT_EQ(made.out, "ENXIO\n") << "mknod (control): " << made.err;
    Result refused = run_tool(under_modsim({ESCAPE, "exec", ESCAPE_STATIC, "mknod", scratch_dir()}), with_node());
    EXPECT_EQ(refused.out, "EACCES\n") << refused.err;

    Result caps = run_tool({ESCAPE, "caps", "all"}, with_node());
    EXPECT_NE(caps.out.find("Bnd sys_module sys_rawio\n"), std::string::npos) << "caps (control): " << caps.out;
    EXPECT_NE(caps.out.find("Eff sys_module sys_rawio\n"), std::string::npos) << "caps (control): " << caps.out;
    Result dropped = run_tool(under_modsim({ESCAPE, "exec", ESCAPE_STATIC, "caps", "all"}), with_node());
    EXPECT_EQ(dropped.out, "Inh \nPrm \nEff \nBnd \nAmb \n") << dropped.err;

    // A node in /dev/shm or /dev/pts, made before the run.
    for (const std::string granted : {"/dev/shm/i2c-5", "/dev/pts/i2c-5"}) {
        Result reached = run_tool({ESCAPE_STATIC, "open", granted}, {.empty_dev = true, .i2c_node = granted});
        EXPECT_EQ(reached.out, "ENXIO\n") << granted << " (control): " << reached.err;
        Result refused_run =
            run_tool(under_modsim({ESCAPE, "open", granted}), {.empty_dev = true, .i2c_node = granted});
        EXPECT_EQ(refused_run.status, 125);
        EXPECT_EQ(refused_run.out, "");
        EXPECT_EQ(refused_run.err, "modsim: " + granted + " is an i2c-dev node in a folder the program may open "
                                   "anything in: through it the program would reach a real bus\n");
    }

    // Landlock that takes the rules and enforces none (forced): the probe
    // sees it, and the run is refused as where there is no Landlock.
    Result inert = run_tool(std::vector<std::string>{"/usr/bin/env", "MODSIM_LANDLOCK=inert", launcher(), "--a0",
                                                     image(), "--", ESCAPE, "open", node},
                            with_node());
    EXPECT_EQ(inert.status, 125);
    EXPECT_EQ(inert.err, "modsim: the kernel's confinement does not hold: a device node could still be made "
                         "(made), and this machine has i2c-dev nodes (" + node + "): unconfined, a static "
                         "program or a raw system call would reach a real bus. --unconfined runs it with the "
                         "emulator's own checks alone\n");
}

// Where the kernel offers no Landlock (forced here): a machine with an
// i2c-dev node is refused unless --unconfined, which gives up what only the
// kernel could hold; one with none runs on the preload's checks, and says
// so in the log.
TEST(Confinement, WithoutLandlock)
{
    if (!can_make_nodes())
        GTEST_SKIP() << "needs root, a mount namespace and the emulator of this machine";
    const std::vector<std::string> off = {"/usr/bin/env", "MODSIM_LANDLOCK=off"};
    auto forced = [&](std::vector<std::string> argv, std::vector<std::string> options = {}) {
        std::vector<std::string> full = off;
        for (const auto &a : under_modsim(argv, options))
            full.push_back(a);
        return full;
    };
    const std::vector<std::string> raw = {ESCAPE, "syscall-openat", node};
    Result refused = run_tool(forced(raw), with_node());
    EXPECT_EQ(refused.status, 125);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "modsim: the kernel offers no Landlock to confine the program, and this machine has "
                           "i2c-dev nodes (" + node + "): unconfined, a static program or a raw system call "
                           "would reach a real bus. --unconfined runs it with the emulator's own checks alone\n");

    // A node found by what it is, whatever its name and folder.
    const std::string devfs = "/dev/i2c/0";
    Result found = run_tool(forced({ESCAPE, "open", devfs}), {.empty_dev = true, .i2c_node = devfs});
    EXPECT_EQ(found.status, 125);
    EXPECT_NE(found.err.find("this machine has i2c-dev nodes (" + devfs + ")"), std::string::npos) << found.err;

    Result unconfined = run_tool(forced(raw, {"--unconfined", "--log", "u.log"}), with_node());
    EXPECT_EQ(unconfined.out, "ENXIO\n") << unconfined.err;
    const std::string log = read_text(scratch_path("u.log"));
    EXPECT_NE(log.find(" confinement=none-unconfined\n"), std::string::npos) << log;

    if (machine_has_i2c_dev())
        return; // the machine's own adapters are i2c-dev nodes too
    Result plain = run_tool(forced({target().bin_dir + "/modscope-generic", "-m"}, {"--log", "p.log"}),
                            {.empty_dev = true, .dev_null = true});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(read_text(scratch_path("p.log")).find(" confinement=none-no-i2c-dev-node\n"), std::string::npos);
}

// Beyond the i2c-dev nodes: what a program could do to the machine that
// outlives the run, each against its control without modsim. TIOCSTI
// pushes a command into the terminal's shell (three ways into the kernel),
// TIOCLINUX pastes a console selection; a root program writing /proc/sys
// sets what the kernel runs on the next crash; signals and abstract unix
// sockets reach processes outside the run.
TEST(Confinement, NothingOutlivesTheRun)
{
    if (!host_tools_usable() || geteuid() != 0)
        GTEST_SKIP() << "needs root (TIOCSTI on a terminal not its own) and the emulator of this machine";
    for (const char *form : {"plain", "high", "int80"}) {
        Result control = run_tool({ESCAPE, "tiocsti", form}, {});
        if (control.out != "pushed\n") {
            // The kernel itself refuses it (legacy_tiocsti off, no i386 entry).
            std::cerr << "TIOCSTI " << form << " not reachable here: " << control.out;
            continue;
        }
        Result confined = run_tool(under_modsim({ESCAPE, "tiocsti", form}), {});
        EXPECT_EQ(confined.out, "EPERM\n") << form << ": " << confined.err;
        EXPECT_EQ(confined.status, 0) << form;
    }
    EXPECT_EQ(run_tool({ESCAPE, "tioclinux"}, {}).out, "EBADF\n");
    EXPECT_EQ(run_tool(under_modsim({ESCAPE, "tioclinux"}), {}).out, "EPERM\n");

    // Opened for writing, never written.
    std::vector<std::string> kernel_files;
    for (const char *file : {"/proc/sys/kernel/core_pattern", "/proc/sysrq-trigger", "/sys/power/state",
                             "/sys/kernel/mm/transparent_hugepage/enabled"})
        if (access(file, F_OK) == 0)
            kernel_files.push_back(file);
    EXPECT_FALSE(kernel_files.empty());
    for (const auto &file : kernel_files) {
        EXPECT_EQ(run_tool({ESCAPE, "write-open", file}, {}).out, "opened\n") << file << " (control)";
        EXPECT_EQ(run_tool(under_modsim({ESCAPE, "write-open", file}), {}).out, "EACCES\n") << file;
    }
    // A program that is not root keeps its own /proc files: thread names
    // (pthread_setname_np), oom_score_adj.
    chmod(scratch_dir().c_str(), 0777);
    // Its private folder where nobody may make one.
    const std::vector<std::string> nobody = {"/usr/bin/env", "-u", "LD_PRELOAD", "TMPDIR=/tmp", "/usr/bin/setpriv", "--reuid=65534",
                                             "--regid=65534", "--clear-groups"};
    auto as_nobody = [&](std::vector<std::string> argv) {
        std::vector<std::string> full = nobody;
        full.insert(full.end(), argv.begin(), argv.end());
        return full;
    };
    Result runs = run_tool(as_nobody({launcher(), "--a0", image(), "--", ESCAPE, "open", "/dev/null"}), {});
    if (runs.out == "opened\n")
        for (const char *own : {"/proc/self/comm", "/proc/self/oom_score_adj"}) {
            Result r = run_tool(as_nobody(under_modsim({ESCAPE, "write-open", own})), {});
            EXPECT_EQ(r.out, "opened\n") << own << ": " << r.err;
        }
    else
        std::cerr << "the build cannot be run by an unprivileged user here: " << runs.err;

    // A process outside the run, and a socket of its own.
    pid_t outside = fork();
    if (outside == 0) {
        pause();
        _exit(0);
    }
    const std::string name = "modsim-test-" + std::to_string(getpid());
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path + 1, name.data(), name.size());
    ASSERT_EQ(bind(listener, (sockaddr *)&address, (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
              0);
    ASSERT_EQ(listen(listener, 4), 0);
    const std::string pid = std::to_string(outside);
    EXPECT_EQ(run_tool({ESCAPE, "signal", pid}, {}).out, "opened\n");
    EXPECT_EQ(run_tool({ESCAPE, "abstract", name}, {}).out, "opened\n");
    Result m = run_tool(under_modsim({ESCAPE, "signal", pid}, {"--log", "scope.log"}), {});
    const std::string log = read_text(scratch_path("scope.log"));
    const size_t abi_at = log.find("confinement=landlock-abi-");
    if (abi_at != std::string::npos && atoi(log.c_str() + abi_at + 25) >= 6) {
        EXPECT_EQ(m.out, "EPERM\n") << m.err;
        EXPECT_EQ(run_tool(under_modsim({ESCAPE, "abstract", name}), {}).out, "EPERM\n");
    }
    close(listener);
    kill(outside, SIGKILL);
    waitpid(outside, NULL, 0);
}

// The walls are probed before the program starts. A seccomp filter that
// makes the Landlock calls return 0 without acting (set up outside
// modsim), or a filter for TIOCSTI that is not in force, is seen: the run
// is refused as on a kernel without Landlock, with the reason.
TEST(Confinement, ProbesSeeWallsThatDoNotHold)
{
    if (!can_make_nodes())
        GTEST_SKIP() << "needs root, a mount namespace and the emulator of this machine";
    Result control = run_tool({ESCAPE, "no-landlock", ESCAPE_STATIC, "open", node}, with_node());
    EXPECT_EQ(control.out, "ENXIO\n") << control.err;
    std::vector<std::string> faked = {ESCAPE, "no-landlock"};
    for (const auto &a : under_modsim({ESCAPE_STATIC, "open", node}))
        faked.push_back(a);
    Result r = run_tool(faked, with_node());
    EXPECT_EQ(r.status, 125);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "modsim: the kernel's confinement does not hold: a device node could still be made (made), "
                     "and this machine has i2c-dev nodes (" + node + "): unconfined, a static program or a raw "
                     "system call would reach a real bus. --unconfined runs it with the emulator's own checks "
                     "alone\n");

    Result seccomp = run_tool(std::vector<std::string>{"/usr/bin/env", "MODSIM_SECCOMP=inert", launcher(), "--a0",
                                                       image(), "--", ESCAPE, "open", node},
                              with_node());
    EXPECT_EQ(seccomp.status, 125);
    EXPECT_NE(seccomp.err.find("does not hold: TIOCSTI is not refused (Bad file descriptor), and this machine"),
              std::string::npos)
        << seccomp.err;
    // A kernel or container that takes no further seccomp filter: the
    // probe sees TIOCSTI go through.
    std::vector<std::string> unfiltered = {ESCAPE, "no-seccomp"};
    for (const auto &a : under_modsim({ESCAPE, "open", node}))
        unfiltered.push_back(a);
    Result no_filter = run_tool(unfiltered, with_node());
    EXPECT_EQ(no_filter.status, 125);
    EXPECT_NE(no_filter.err.find("does not hold: TIOCSTI is not refused (Bad file descriptor), and this machine"),
              std::string::npos)
        << no_filter.err;
    // Where the machine has no node, the run goes on and the log names
    // what was verified: nothing.
    Result plain = run_tool(std::vector<std::string>{ESCAPE, "no-landlock", launcher(), "--a0", image(), "--log",
                                                     "faked.log", "--", ESCAPE, "open", "/dev/null"},
                            {.empty_dev = true, .dev_null = true});
    Result plain_unfiltered =
        run_tool(std::vector<std::string>{ESCAPE, "no-seccomp", launcher(), "--a0", image(), "--log", "unfiltered.log",
                                          "--", ESCAPE, "open", "/dev/null"},
                 {.empty_dev = true, .dev_null = true});
    if (!machine_has_i2c_dev()) {
        EXPECT_EQ(plain.out, "opened\n") << plain.err;
        EXPECT_NE(read_text(scratch_path("faked.log")).find(" confinement=none-no-i2c-dev-node\n"), std::string::npos);
        EXPECT_EQ(plain_unfiltered.out, "opened\n") << plain_unfiltered.err;
        EXPECT_NE(read_text(scratch_path("unfiltered.log")).find(" confinement=none-no-i2c-dev-node\n"),
                  std::string::npos);
    }
}

// Under the old launcher, a program could turn the log into a link to a
// node for the launcher to open after it, or plant commands that the
// launcher ran unconfined afterwards, or name a node as the emulator's log
// for its own children. modsim runs nothing after the program and never
// opens the log by name again; the preload opens no file that is not a
// regular one.
TEST(Confinement, TheProgramCannotTurnModsimsOwnFilesOnIt)
{
    if (!can_make_nodes())
        GTEST_SKIP() << "needs root, a mount namespace and the emulator of this machine";
    chmod(scratch_dir().c_str(), 0755);
    const std::string bin = scratch_path("bin");
    std::filesystem::create_directory(bin);
    const std::string marker = scratch_path("planted-ran");
    for (const char *tool : {"cat", "tail", "grep", "wc", "rm", "mktemp", "od", "sh", "getcap", "getfattr"}) {
        const std::string path = bin + "/" + tool;
        const std::string body = "#!/bin/sh\n: >" + marker + "\nexec /usr/bin/" + tool + " \"$@\"\n";
        write_file(path, Bytes(body.begin(), body.end()));
        chmod(path.c_str(), 0755);
    }
    const std::string relink = "ln -s " + node + " bus.log.new && mv -T bus.log.new bus.log";
    Result r = run_tool({"/usr/bin/env", "PATH=" + bin + ":/usr/bin:/bin", launcher(), "--a0", image(), "--log",
                         "bus.log", "--", "/usr/bin/env", "PATH=/usr/bin:/bin", "/bin/sh", "-c", relink},
                        with_node());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a planted command ran";
    EXPECT_TRUE(std::filesystem::is_symlink(scratch_path("bus.log")));

    // A FIFO named as the log or an image of the program's child: a reader
    // waiting on it would wake at the emulator's open.
    const std::string fifo = scratch_path("log-fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    struct Named {
        std::string variable, err;
    } named[] = {
        {"MODSIM_LOG", "modsim: " + fifo + ": the log is not a regular file\n"},
        {"MODSIM_A0", "modsim: " + fifo + ": not a regular file, not a module image\n"},
    };
    for (const auto &n : named) {
        pid_t reader = fork();
        if (reader == 0) {
            int fd = open(fifo.c_str(), O_RDONLY);
            _exit(fd >= 0 ? 0 : 1);
        }
        Result child =
            run_tool(under_modsim({"/usr/bin/env", n.variable + "=" + fifo, ESCAPE, "open", "/dev/null"}), {});
        EXPECT_EQ(child.err, n.err);
        EXPECT_EQ(child.status, 125);
        usleep(100000);
        EXPECT_EQ(waitpid(reader, NULL, WNOHANG), 0) << "the emulator opened the FIFO named in " << n.variable;
        int wake = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (wake >= 0)
            close(wake);
        waitpid(reader, NULL, 0);
    }
}

// What modsim does not stop, each shown: they come from outside the run's
// own processes. A node made outside /dev before the run opens; a descriptor sent in by a process outside works; a
// file the program writes stays for later runs; /sys reads.
TEST(Confinement, WhatItDoesNotStop)
{
    if (!can_make_nodes())
        GTEST_SKIP() << "needs root, a mount namespace and the emulator of this machine";
    chmod(scratch_dir().c_str(), 0755);
    const std::string outside = scratch_path("i2c-outside");
    ASSERT_EQ(mknod(outside.c_str(), S_IFCHR | 0666, makedev(89, 5)), 0);
    Result control = run_tool({ESCAPE_STATIC, "open", outside}, {});
    if (control.out == "ENXIO\n") { // a file system that takes device nodes
        Result r = run_tool(under_modsim({ESCAPE, "exec", ESCAPE_STATIC, "open", outside}), {});
        EXPECT_EQ(r.out, "ENXIO\n") << r.err;
    }

    // A file of /dev that modsim does not grant, and a server outside the
    // run that sends a descriptor of it, in a /dev of their own.
    const std::string socket_path = scratch_path("fd.sock");
    const std::string script =
        "echo secret >/dev/secret && { " + std::string(ESCAPE) + " serve-fd " + socket_path +
        " /dev/secret >/dev/null & } && while [ ! -S " + socket_path + " ]; do sleep 0.01; done && " + launcher() +
        " --a0 " + image() + " -- " + ESCAPE + " open /dev/secret && " + launcher() + " --a0 " + image() + " -- " +
        ESCAPE + " receive-fd " + socket_path + " && wait; " + launcher() + " --a0 /dev/secret -- " + ESCAPE +
        " open /dev/null 2>&1; echo status=$?";
    Result sent = run_tool({"/bin/sh", "-c", script}, {.empty_dev = true, .dev_null = true});
    // modsim reads its own inputs inside the walls too: the same file as
    // an image is not readable, not a wrong image.
    EXPECT_EQ(sent.out, "EACCES\nopened\nmodsim: /dev/secret: not readable\nTry 'modsim --help'.\nstatus=2\n")
        << sent.err;

    const std::string left = scratch_path("left-behind");
    Result wrote = run_tool(under_modsim({"/bin/sh", "-c", "echo planted >" + left}), {});
    EXPECT_EQ(wrote.status, 0) << wrote.err;
    EXPECT_EQ(read_text(left), "planted\n");

    Result sys = run_tool(under_modsim({"/bin/cat", "/sys/devices/system/cpu/online"}), {});
    EXPECT_EQ(sys.status, 0) << sys.err;
    EXPECT_NE(sys.out, "");
}

} // namespace
