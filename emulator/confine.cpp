// modsim-confine: the kernel's half of keeping a program under modsim off
// every real bus. The preload sees only dynamic programs and the C
// library's entries; a static program, a raw system call or a child that
// is exec'd behind a wrapper goes straight to the kernel, and on a PC bus 0
// may hold a memory module's SPD EEPROM at 0x50. So the launcher starts the
// program through this helper, which refuses an inherited i2c-dev
// descriptor, confines itself with Landlock (unprivileged, with
// no-new-privileges) and execs the program: the confinement holds for the
// program and every process it starts, whatever they are.
//
// What stays open: everything outside /dev and /sys as before, but that no
// device node can be made anywhere; /sys for reading; of /dev only what
// programs need, and a run is refused where one of those folders already
// holds an i2c-dev node. The device ioctls (Landlock ABI 5 on) are kept for
// the terminal alone, so an i2c-dev node made before the run outside /dev
// takes no I2C_SLAVE or I2C_RDWR either. CAP_SYS_MODULE and CAP_SYS_RAWIO
// go from every capability set, so that a root program can neither load a
// driver (i2c-dev among them) nor reach ports. Then the confinement is
// probed: a device node cannot be made in a folder of the helper's own, and
// no-new-privileges holds; where a probe fails, the run goes on as where
// the kernel has no Landlock.
//
// Usage: modsim-confine [--unconfined] [--preload] -- PROGRAM [ARGUMENT]...
//   --preload     sets LD_PRELOAD to MODSIM_PRELOAD for PROGRAM alone
//   --unconfined  where the kernel offers no Landlock, runs PROGRAM even if
//                 the machine has i2c-dev nodes
// MODSIM_LANDLOCK=off acts as if the kernel had none, and
// MODSIM_LANDLOCK=inert as if it took the rules and enforced none (for the
// tests of what happens then: the probes see it). The outcome goes to the emulator's log through
// MODSIM_CONFINEMENT.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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
#ifndef SYS_landlock_create_ruleset
#include <asm/unistd.h>
#define SYS_landlock_create_ruleset __NR_landlock_create_ruleset
#define SYS_landlock_add_rule __NR_landlock_add_rule
#define SYS_landlock_restrict_self __NR_landlock_restrict_self
#endif

namespace {

enum { I2C_DEV_MAJOR = 89, REFUSED = 125 };

[[noreturn]] void refuse(const char *format, const char *detail)
{
    fprintf(stderr, "modsim: ");
    fprintf(stderr, format, detail);
    fprintf(stderr, "\n");
    exit(REFUSED);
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
        char what[300];
        snprintf(what, sizeof what, "%d (%s)", fd, target);
        refuse("descriptor %s is an i2c-dev node: through it the program would reach a real bus", what);
    }
    closedir(fds);
}

// The Landlock ABI the kernel offers, or 0.
int landlock_abi(void)
{
    const char *forced = getenv("MODSIM_LANDLOCK");
    if (forced && strcmp(forced, "off") == 0)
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

void confine(int abi)
{
    const uint64_t handled = handled_rights(abi);
    landlock_ruleset_attr attr = {};
    attr.handled_access_fs = handled;
    int ruleset = (int)syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0);
    if (ruleset < 0)
        refuse("cannot confine the program: %s", strerror(errno));

    // Outside /dev and /sys, everything but the device ioctls and the
    // making of device nodes; the root itself can be listed.
    const uint64_t nodes = LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_BLOCK;
    const uint64_t everything = handled & ~LANDLOCK_ACCESS_FS_IOCTL_DEV & ~nodes;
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
        allow(ruleset, path, everything, handled);
    }
    closedir(root);
    // Some EEPROM drivers expose a writable eeprom file in /sys.
    allow(ruleset, "/sys", LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR, handled);
    allow(ruleset, "/dev", LANDLOCK_ACCESS_FS_READ_DIR, handled);
    for (const char *path : dev_files)
        allow(ruleset, path, file_rights & ~LANDLOCK_ACCESS_FS_EXECUTE, handled);
    // Pseudo-terminals take their ioctls; shared memory none.
    allow(ruleset, "/dev/pts", handled & ~LANDLOCK_ACCESS_FS_EXECUTE & ~nodes, handled);
    allow(ruleset, "/dev/shm", everything & ~LANDLOCK_ACCESS_FS_EXECUTE, handled);

    // A set-user-ID program then runs without its privilege: nothing it
    // gains could lift the confinement.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        refuse("cannot confine the program: no-new-privileges: %s", strerror(errno));
    const char *forced = getenv("MODSIM_LANDLOCK");
    bool inert = forced && strcmp(forced, "inert") == 0;
    if (!inert && syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)
        refuse("cannot confine the program: %s", strerror(errno));
    close(ruleset);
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

// Whether the confinement holds as asked: no device node can be made in a
// folder that everything else may be done in, and no-new-privileges is
// set. The reason in why where it does not.
bool confinement_holds(const char *probe_dir, char *why, size_t size)
{
    char probe[PATH_MAX + 8];
    snprintf(probe, sizeof probe, "%s/probe", probe_dir);
    errno = 0;
    int made = mknod(probe, S_IFCHR | 0600, makedev(1, 3));
    int error = errno;
    if (made == 0)
        unlink(probe);
    if (made == 0 || error != EACCES) {
        snprintf(why, size, "a device node could still be made (%s)", made == 0 ? "made" : strerror(error));
        return false;
    }
    if (prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) != 1) {
        snprintf(why, size, "no-new-privileges does not hold");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    bool unconfined = false, preload = false;
    int first = 1;
    for (; first < argc && strcmp(argv[first], "--") != 0; first++) {
        if (strcmp(argv[first], "--unconfined") == 0)
            unconfined = true;
        else if (strcmp(argv[first], "--preload") == 0)
            preload = true;
        else
            refuse("modsim-confine: unknown option %s", argv[first]);
    }
    if (first + 1 >= argc)
        refuse("%s", "modsim-confine: no program to run");

    refuse_inherited_nodes();
    refuse_granted_nodes();
    drop_capabilities();
    // Whatever the program execs gains no privilege: a set-user-ID root
    // program would have the capabilities back.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        refuse("cannot confine the program: no-new-privileges: %s", strerror(errno));
    int abi = landlock_abi();
    char why[256] = "";
    if (abi > 0) {
        // The probe's folder is made before the confinement, which then
        // allows everything in it but the making of device nodes.
        const char *tmp = getenv("TMPDIR");
        char probe_dir[PATH_MAX];
        snprintf(probe_dir, sizeof probe_dir, "%s/modsim-probe.XXXXXX", tmp && *tmp ? tmp : "/tmp");
        if (!mkdtemp(probe_dir))
            refuse("cannot confine the program: no folder for its probe: %s", strerror(errno));
        confine(abi);
        bool holds = confinement_holds(probe_dir, why, sizeof why);
        rmdir(probe_dir);
        if (holds) {
            char text[32];
            snprintf(text, sizeof text, "landlock-abi-%d", abi);
            setenv("MODSIM_CONFINEMENT", text, 1);
        } else
            abi = 0;
    }
    if (abi == 0) {
        char node[PATH_MAX];
        find_i2c_dev(node, sizeof node);
        if (node[0] && !unconfined && why[0]) {
            char text[PATH_MAX + 300];
            snprintf(text, sizeof text, "%s, and this machine has i2c-dev nodes (%s)", why, node);
            refuse("the kernel's confinement does not hold: %s: unconfined, a static program or a raw "
                   "system call would reach a real bus. --unconfined runs it with the emulator's own checks alone",
                   text);
        }
        if (node[0] && !unconfined)
            refuse("the kernel offers no Landlock to confine the program, and this machine has i2c-dev "
                   "nodes (%s): unconfined, a static program or a raw system call would reach a real bus. "
                   "--unconfined runs it with the emulator's own checks alone",
                   node);
        setenv("MODSIM_CONFINEMENT", node[0] ? "none-unconfined" : "none-no-i2c-dev-node", 1);
    }
    if (preload) {
        const char *library = getenv("MODSIM_PRELOAD");
        if (library && *library)
            setenv("LD_PRELOAD", library, 1);
    }
    execvp(argv[first + 1], argv + first + 1);
    int error = errno;
    fprintf(stderr, "modsim: %s: %s\n", argv[first + 1], strerror(error));
    return error == ENOENT ? 127 : 126;
}
