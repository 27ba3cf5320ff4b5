// The kernel's half of keeping a program under modsim off every real bus.
// The preload sees only dynamic programs and the C library's entries; a
// static program, a raw system call or a child exec'd behind a wrapper goes
// straight to the kernel, and on a PC bus 0 may hold a memory module's SPD
// EEPROM at 0x50. So modsim confines itself before it opens, reads or
// starts anything, and every process it starts inherits the walls:
//
// - no i2c-dev descriptor inherited, none in a folder of /dev that the
//   program may open anything in;
// - CAP_SYS_MODULE and CAP_SYS_RAWIO out of every capability set, so that a
//   root program can neither load a driver (i2c-dev among them) nor reach
//   ports, and no-new-privileges, so that no exec gains them back;
// - Landlock: everything outside /dev, /sys and (for root) /proc as before,
//   but that no device node can be made anywhere; /sys, and /proc for root
//   (whose /proc/sys sets what the kernel runs), only read; of /dev only
//   what programs need, device ioctls (ABI 5 on) for the terminal alone;
//   from ABI 6, abstract unix sockets and signals scoped to the run;
// - a seccomp filter that refuses TIOCSTI and TIOCLINUX, which would push
//   a command into the terminal's shell to run after the run.
//
// Then the walls are probed, touching no device: a device node cannot be
// made in modsim's private folder, TIOCSTI is refused before the kernel
// looks at the descriptor, no-new-privileges holds. Where a probe fails the
// run goes on as where the kernel has no Landlock, and the log says what
// was verified.
//
// MODSIM_LANDLOCK=off acts as if the kernel had no Landlock,
// MODSIM_LANDLOCK=inert as if it took the rules and enforced none, and
// MODSIM_SECCOMP=inert as if the filter were loaded and not in force (for
// the tests of what happens then: the probes see it).

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <seccomp.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "launcher.h"

// Rights of later Landlock ABIs, as the kernel's UAPI numbers them, for
// headers older than the running kernel.
#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif
// Scopes of ABI 6.
#define SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#define SCOPE_SIGNAL (1ULL << 1)
#ifndef SYS_landlock_create_ruleset
#include <asm/unistd.h>
#define SYS_landlock_create_ruleset __NR_landlock_create_ruleset
#define SYS_landlock_add_rule __NR_landlock_add_rule
#define SYS_landlock_restrict_self __NR_landlock_restrict_self
#endif

namespace launcher {

namespace {

enum { I2C_DEV_MAJOR = 89 };

// Whether a test has set a variable to a value (MODSIM_LANDLOCK=off, ...).
bool forced(const char *variable, const char *value)
{
    const char *set = getenv(variable);
    return set && strcmp(set, value) == 0;
}

bool is_i2c_dev(const struct stat &st)
{
    return S_ISCHR(st.st_mode) && major(st.st_rdev) == I2C_DEV_MAJOR;
}

// A descriptor of an i2c-dev node that the program would inherit: the
// kernel checks nothing more on a descriptor already open, and a path
// descriptor (O_PATH) reopens through /proc/self/fd.
void refuse_inherited_nodes(void)
{
    DIR *fds = opendir("/proc/self/fd");
    if (!fds)
        return;
    while (dirent *entry = readdir(fds)) {
        int fd = atoi(entry->d_name);
        struct stat st;
        if (entry->d_name[0] == '.' || fd == dirfd(fds) || fstat(fd, &st) != 0 || !is_i2c_dev(st))
            continue;
        char link[64], target[256] = "";
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        target[n > 0 ? n : 0] = 0;
        refuse("descriptor %d (%s) is an i2c-dev node: through it the program would reach a real bus", fd, target);
    }
    closedir(fds);
}

// The Landlock ABI the kernel offers, or 0.
int landlock_abi(void)
{
    if (forced("MODSIM_LANDLOCK", "off"))
        return 0;
    long abi = syscall(SYS_landlock_create_ruleset, NULL, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi > 0 ? (int)abi : 0;
}

// Every file-system right the ABI knows, and nothing newer: a newer right
// in the ruleset makes an older kernel refuse all of it.
uint64_t handled_rights(int abi)
{
    uint64_t rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1; // ABI 1: execute .. make_sym
    if (abi >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
    if (abi >= 5)
        rights |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
    return rights;
}

// The rights a rule may give a file that is not a directory.
const uint64_t file_rights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                             LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_TRUNCATE |
                             LANDLOCK_ACCESS_FS_IOCTL_DEV;

// Allows rights beneath path, those of a file where it is one. A path that
// is not there needs no rule.
void allow(int ruleset, const char *path, uint64_t rights, uint64_t handled)
{
    int fd = open(path, O_PATH | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode))
        rights &= file_rights;
    landlock_path_beneath_attr rule = {};
    rule.allowed_access = rights & handled;
    rule.parent_fd = fd;
    if (rule.allowed_access &&
        syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0)
        refuse("cannot confine the program: a Landlock rule for %s was refused", path);
    close(fd);
}

// What programs open in /dev: the null devices, randomness, the terminal
// and pseudo-terminals, POSIX shared memory.
const char *const dev_files[] = {"/dev/null", "/dev/zero", "/dev/full", "/dev/random",
                                 "/dev/urandom", "/dev/tty", "/dev/ptmx"};
const char *const dev_dirs[] = {"/dev/pts", "/dev/shm"};

// The ruleset of ABIs 1 to 6 and later: the file-system rights, the
// network's (none handled) and the scopes.
struct ruleset_attr {
    uint64_t handled_access_fs, handled_access_net, scoped;
};

void confine_files(int abi)
{
    const uint64_t handled = handled_rights(abi);
    ruleset_attr attr = {handled, 0, 0};
    size_t size = sizeof attr.handled_access_fs;
    if (abi >= 6) {
        attr.scoped = SCOPE_ABSTRACT_UNIX_SOCKET | SCOPE_SIGNAL;
        size = sizeof attr;
    }
    int ruleset = (int)syscall(SYS_landlock_create_ruleset, &attr, size, 0);
    if (ruleset < 0)
        refuse("cannot confine the program: %s", strerror(errno));

    // Outside /dev and /sys, everything but the device ioctls and the
    // making of device nodes; the root itself can be listed. A root
    // program reads /proc and writes nothing there: /proc/sys/kernel/
    // core_pattern, say, names a helper the kernel runs unconfined.
    const uint64_t nodes = LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_BLOCK;
    const uint64_t everything = handled & ~LANDLOCK_ACCESS_FS_IOCTL_DEV & ~nodes;
    const uint64_t reading = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
    allow(ruleset, "/", LANDLOCK_ACCESS_FS_READ_DIR, handled);
    DIR *root = opendir("/");
    if (!root)
        refuse("cannot confine the program: %s", strerror(errno));
    while (dirent *entry = readdir(root)) {
        const char *name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strcmp(name, "dev") == 0 ||
            strcmp(name, "sys") == 0)
            continue;
        char path[PATH_MAX];
        snprintf(path, sizeof path, "/%s", name);
        bool proc = strcmp(name, "proc") == 0 && geteuid() == 0;
        allow(ruleset, path, proc ? reading | LANDLOCK_ACCESS_FS_EXECUTE : everything, handled);
    }
    closedir(root);
    // Some EEPROM drivers expose a writable eeprom file in /sys.
    allow(ruleset, "/sys", reading, handled);
    allow(ruleset, "/dev", LANDLOCK_ACCESS_FS_READ_DIR, handled);
    for (const char *path : dev_files)
        allow(ruleset, path, file_rights & ~LANDLOCK_ACCESS_FS_EXECUTE, handled);
    // Pseudo-terminals take their ioctls; shared memory none.
    allow(ruleset, "/dev/pts", handled & ~LANDLOCK_ACCESS_FS_EXECUTE & ~nodes, handled);
    allow(ruleset, "/dev/shm", everything & ~LANDLOCK_ACCESS_FS_EXECUTE, handled);

    if (!forced("MODSIM_LANDLOCK", "inert") && syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)
        refuse("cannot confine the program: %s", strerror(errno));
    close(ruleset);
}

// TIOCSTI pushes bytes into a terminal's input, where the shell that
// started modsim reads them as a command once the run is over; TIOCLINUX
// can paste a console's selection the same way. The kernel takes the
// request's low 32 bits alone, so the filter compares those; on x86-64 a
// program may enter the kernel by the i386 and x32 calls too.
// Whether the filter is in force; the reason in why where not.
bool refuse_terminal_injection(char *why, size_t size)
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    int rc = filter ? 0 : -ENOMEM;
#if defined(__x86_64__)
    const uint32_t others[] = {SCMP_ARCH_X86, SCMP_ARCH_X32};
    for (uint32_t arch : others)
        if (rc == 0)
            rc = seccomp_arch_add(filter, arch);
#endif
    const unsigned long requests[] = {TIOCSTI, TIOCLINUX};
    for (unsigned long request : requests)
        if (rc == 0)
            rc = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1,
                                  SCMP_A1(SCMP_CMP_MASKED_EQ, 0xffffffffu, request));
    if (rc == 0 && !forced("MODSIM_SECCOMP", "inert"))
        rc = seccomp_load(filter);
    if (filter)
        seccomp_release(filter);
    if (rc != 0)
        snprintf(why, size, "no seccomp filter (%s)", strerror(-rc));
    return rc == 0;
}

// The first i2c-dev node beneath dir, found by what it is (a character
// device of i2c-dev's major, whatever its name: /dev/i2c-0, /dev/i2c/0),
// in found; links are not followed. Whether there is one.
bool find_node_beneath(const char *dir, char *found, size_t size, int depth)
{
    DIR *d = depth < 8 ? opendir(dir) : NULL;
    if (!d)
        return false;
    bool seen = false;
    while (dirent *entry = readdir(d)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        char path[PATH_MAX];
        snprintf(path, sizeof path, "%s/%s", dir, entry->d_name);
        struct stat st;
        if (lstat(path, &st) != 0)
            continue;
        if (is_i2c_dev(st)) {
            snprintf(found, size, "%s", path);
            seen = true;
        } else if (S_ISDIR(st.st_mode))
            seen = find_node_beneath(path, found, size, depth + 1);
        if (seen)
            break;
    }
    closedir(d);
    return seen;
}

// The first i2c-dev node of the machine, anywhere in /dev or known to
// sysfs, or an empty string. An adapter without i2c-dev is no such node:
// without CAP_SYS_MODULE nothing run here can load i2c-dev.
void find_i2c_dev(char *found, size_t size)
{
    found[0] = 0;
    if (find_node_beneath("/dev", found, size, 0))
        return;
    DIR *d = opendir("/sys/class/i2c-dev");
    if (!d)
        return;
    while (dirent *entry = readdir(d))
        if (entry->d_name[0] != '.') {
            snprintf(found, size, "/sys/class/i2c-dev/%s", entry->d_name);
            break;
        }
    closedir(d);
}

// The folders of /dev that the program may open anything in, and the files
// it may open there, hold no i2c-dev node: one made or bound there before
// the run would be the program's.
void refuse_granted_nodes(void)
{
    char found[PATH_MAX];
    for (const char *dir : dev_dirs)
        if (find_node_beneath(dir, found, sizeof found, 0))
            refuse("%s is an i2c-dev node in a folder the program may open anything in: through it "
                   "the program would reach a real bus",
                   found);
    for (const char *path : dev_files) {
        struct stat st;
        if (stat(path, &st) == 0 && is_i2c_dev(st))
            refuse("%s is an i2c-dev node: through it the program would reach a real bus", path);
    }
}

// CAP_SYS_MODULE and CAP_SYS_RAWIO out of the bounding, ambient, effective,
// permitted and inheritable sets. Without CAP_SETPCAP the bounding set
// stays, and with no-new-privileges no exec can raise it.
void drop_capabilities(void)
{
    const int dropped[] = {CAP_SYS_MODULE, CAP_SYS_RAWIO};
    for (int cap : dropped) {
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EPERM)
            refuse("cannot confine the program: dropping a capability: %s", strerror(errno));
        prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, cap, 0, 0);
    }
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        refuse("cannot confine the program: reading its capabilities: %s", strerror(errno));
    for (int cap : dropped) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
        data[cap / 32].inheritable &= ~(1u << (cap % 32));
    }
    if (syscall(SYS_capset, &header, data) != 0)
        refuse("cannot confine the program: dropping a capability: %s", strerror(errno));
}

// Whether the walls hold as asked, each probed without touching a device:
// a character device cannot be made in the private folder, where
// everything else may be done; TIOCSTI fails before the kernel looks at
// the descriptor; no-new-privileges is set. The reason in why where not.
bool confinement_holds(const char *folder, char *why, size_t size)
{
    char probe[PATH_MAX + 8];
    snprintf(probe, sizeof probe, "%s/probe", folder);
    errno = 0;
    int made = mknodat(AT_FDCWD, probe, S_IFCHR | 0600, makedev(1, 3));
    int error = errno;
    if (made == 0)
        unlink(probe);
    if (made == 0 || error != EACCES) {
        snprintf(why, size, "a device node could still be made (%s)", made == 0 ? "made" : strerror(error));
        return false;
    }
    char byte = 0;
    errno = 0;
    if (ioctl(-1, TIOCSTI, &byte) == 0 || errno != EPERM) {
        snprintf(why, size, "TIOCSTI is not refused (%s)", strerror(errno));
        return false;
    }
    if (prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) != 1) {
        snprintf(why, size, "no-new-privileges does not hold");
        return false;
    }
    return true;
}

const char unconfined_help[] = "unconfined, a static program or a raw system call would reach a real bus. "
                               "--unconfined runs it with the emulator's own checks alone";

} // namespace

void confine_self(bool unconfined, char *outcome, size_t outcome_size, char *folder, size_t folder_size)
{
    refuse_inherited_nodes();
    refuse_granted_nodes();
    drop_capabilities();
    // Whatever the program execs gains no privilege: a set-user-ID root
    // program would have the capabilities back.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        refuse("cannot confine the program: no-new-privileges: %s", strerror(errno));
    int abi = landlock_abi();
    if (abi > 0)
        confine_files(abi);
    char why[256] = "";
    // Where the kernel takes no filter, the probe below says so.
    refuse_terminal_injection(why, sizeof why);

    // Made inside the walls, which allow everything in it but the making
    // of device nodes.
    const char *tmp = getenv("TMPDIR");
    if (!tmp || !*tmp)
        tmp = "/tmp";
    snprintf(folder, folder_size, "%s/modsim.XXXXXX", tmp);
    if (!mkdtemp(folder))
        refuse("cannot make a private folder in %s: %s", tmp, strerror(errno));

    if (abi > 0 && confinement_holds(folder, why, sizeof why)) {
        snprintf(outcome, outcome_size, "landlock-abi-%d", abi);
        return;
    }
    char node[PATH_MAX];
    find_i2c_dev(node, sizeof node);
    if (node[0] && !unconfined) {
        rmdir(folder);
        if (why[0])
            refuse("the kernel's confinement does not hold: %s, and this machine has i2c-dev nodes (%s): %s", why,
                   node, unconfined_help);
        refuse("the kernel offers no Landlock to confine the program, and this machine has i2c-dev nodes (%s): %s",
               node, unconfined_help);
    }
    snprintf(outcome, outcome_size, "%s", node[0] ? "none-unconfined" : "none-no-i2c-dev-node");
}

} // namespace launcher
