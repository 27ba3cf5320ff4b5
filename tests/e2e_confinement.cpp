// The kernel's confinement of what modsim runs: no program under the
// launcher, nor any process it starts, reaches a real i2c-dev node, by ways
// the preload cannot see. Each way is first run without the launcher, the
// control, which must reach the kernel's i2c-dev (ENXIO: no adapter 5), so
// that the test can fail.

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

    // A node in /dev/shm, made before the run.
    const std::string shm = "/dev/shm/i2c-5";
    Result reached = run_tool({ESCAPE_STATIC, "open", shm}, {.empty_dev = true, .i2c_node = shm});
    EXPECT_EQ(reached.out, "ENXIO\n") << "/dev/shm (control): " << reached.err;
    Result shm_refused = run_tool(under_modsim({ESCAPE, "open", shm}), {.empty_dev = true, .i2c_node = shm});
    EXPECT_EQ(shm_refused.status, 125);
    EXPECT_EQ(shm_refused.out, "");
    EXPECT_EQ(shm_refused.err, "modsim: " + shm + " is an i2c-dev node in a folder the program may open "
                               "anything in: through it the program would reach a real bus\n");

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
                            {.empty_dev = true});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(read_text(scratch_path("p.log")).find(" confinement=none-no-i2c-dev-node\n"), std::string::npos);
}

} // namespace
