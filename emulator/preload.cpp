// The C-library entries that catch the device node: preloaded into an
// unmodified program, they answer its open, ioctl, read, write, dup and
// close of the node from the emulated bus and pass everything else through
// (streams.cpp catches fopen). An open of any other i2c-dev node is
// refused: it would reach a real bus.
//
// Configuration, read once at load time from the environment:
//   MODSIM_A0=FILE      page A0h (0x50); a 512-byte file also supplies A2h
//   MODSIM_A2=FILE      page A2h (0x51); of a 512-byte file, its second page
//   MODSIM_FAULTS=LIST  comma-separated faults, see fault_help
//   MODSIM_LOG=FILE     append a first line when the emulator starts, then one
//                       line per bus operation
//   MODSIM_DEVICE=PATH  the node to emulate (default: the one the programs are
//                       built for)
// An address without an image has no module: every transfer to it fails.

#include "entries.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modsim.h"

#ifndef MODSIM_DEFAULT_DEVICE
#define MODSIM_DEFAULT_DEVICE "/dev/i2c-0"
#endif

namespace modsim {
namespace {

enum { MAX_FDS = 4096, LOG_FD_FLOOR = 63 };

int log_fd = -1;

// Descriptor -> open file (index + 1), and the open files themselves.
int fd_file[MAX_FDS];
open_file files[MAX_FDS];

typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);
typedef int (*ioctl_fn)(int, ioctl_request, ...);
typedef int (*ioctl_time64_fn)(int, unsigned long, ...);
typedef ssize_t (*read_fn)(int, void *, size_t);
typedef ssize_t (*write_fn)(int, const void *, size_t);
typedef int (*close_fn)(int);
typedef int (*dup_fn)(int);
typedef int (*dup2_fn)(int, int);
typedef int (*dup3_fn)(int, int, int);
typedef int (*fcntl_fn)(int, int, ...);

open_fn real_open() { static open_fn f = next_symbol<open_fn>("open"); return f; }
openat_fn real_openat() { static openat_fn f = next_symbol<openat_fn>("openat"); return f; }
ioctl_fn real_ioctl() { static ioctl_fn f = next_symbol<ioctl_fn>("ioctl"); return f; }
read_fn real_read() { static read_fn f = next_symbol<read_fn>("read"); return f; }
write_fn real_write() { static write_fn f = next_symbol<write_fn>("write"); return f; }
typedef ssize_t (*vector_fn)(int, const struct iovec *, int);
typedef ssize_t (*positioned_read_fn)(int, void *, size_t, off_t);
typedef ssize_t (*positioned_write_fn)(int, const void *, size_t, off_t);
typedef ssize_t (*positioned_vector_fn)(int, const struct iovec *, int, off_t);
typedef ssize_t (*positioned_vector2_fn)(int, const struct iovec *, int, off_t, int);
#if MODSIM_GLIBC_ENTRIES
typedef ssize_t (*positioned_read64_fn)(int, void *, size_t, off64_t);
typedef ssize_t (*positioned_write64_fn)(int, const void *, size_t, off64_t);
typedef ssize_t (*positioned_vector64_fn)(int, const struct iovec *, int, off64_t);
typedef ssize_t (*positioned_vector64v2_fn)(int, const struct iovec *, int, off64_t, int);
#endif
close_fn real_close() { static close_fn f = next_symbol<close_fn>("close"); return f; }
dup_fn real_dup() { static dup_fn f = next_symbol<dup_fn>("dup"); return f; }
dup2_fn real_dup2() { static dup2_fn f = next_symbol<dup2_fn>("dup2"); return f; }
dup3_fn real_dup3() { static dup3_fn f = next_symbol<dup3_fn>("dup3"); return f; }
fcntl_fn real_fcntl() { static fcntl_fn f = next_symbol<fcntl_fn>("fcntl"); return f; }

// i2c-dev's requests: I2C_SLAVE (0x0703), I2C_FUNCS, I2C_RDWR, I2C_SMBUS and
// their kin, all 0x07nn.
bool is_i2c_request(unsigned long request)
{
    return (request & 0xffffff00ul) == 0x0700;
}

} // namespace

void fatal(const char *format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char line[2100];
    int n = snprintf(line, sizeof line, "modsim: %s\n", text);
    if (real_write())
        real_write()(2, line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1));
    _exit(125);
}

namespace {

// Descriptors the emulator opens for itself go high, out of the way of the
// numbers the program expects the kernel to hand out: at 63, or at the last
// number a lower limit on open files allows. 63 is the last of the 64 that
// a process's descriptor table starts with: a higher one grows the table,
// and the kernel grows the table of a process with several threads (the
// program under qemu-user) only after an RCU grace period, some 10 ms of
// every run spent waiting.
int move_high(int fd)
{
    int floor = LOG_FD_FLOOR;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur <= (rlim_t)LOG_FD_FLOOR)
        floor = (int)limit.rlim_cur - 1;
    int high = -1, error = EMFILE;
    if (floor > fd) {
        high = real_fcntl()(fd, F_DUPFD_CLOEXEC, floor);
        error = errno;
    }
    real_close()(fd);
    errno = error;
    return high;
}

} // namespace

int refuse_node(const char *path)
{
    log_line("open %s fail=refused", path);
    char line[PATH_MAX * 2 + 128];
    int n = snprintf(line, sizeof line,
                     "modsim: %s: not opened: an i2c-dev node that is not the emulated %s, "
                     "which would reach a real bus\n",
                     path, emulated_node());
    if (n > 0)
        real_write()(2, line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1));
    errno = ENODEV;
    return -1;
}

bool refuse_foreign_node(int fd, const char *call)
{
    if (!is_i2c_dev_descriptor(fd))
        return false;
    log_line("%s fd=%d fail=refused", call, fd);
    char line[160];
    int n = snprintf(line, sizeof line,
                     "modsim: descriptor %d: an i2c-dev node that the emulator did not open, "
                     "which would reach a real bus\n",
                     fd);
    if (n > 0)
        real_write()(2, line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1));
    errno = ENODEV;
    return true;
}

namespace {

// ---- the device's descriptors ------------------------------------------------------

open_file *our_file(int fd)
{
    if (fd < 0 || fd >= MAX_FDS || !fd_file[fd])
        return NULL;
    return &files[fd_file[fd] - 1];
}

void release(int fd)
{
    open_file *file = our_file(fd);
    if (!file)
        return;
    file->refs--;
    fd_file[fd] = 0;
}

} // namespace

int open_device(const char *path, int flags, int bus)
{
    select_bus(bus);
    int error = bus_adapter->open_errno;
    if (++bus_adapter->opens == bus_adapter->open_nth)
        error = bus_adapter->open_nth_errno;
    if (error) {
        log_line("open %s fail=%s", path, errno_name(error));
        errno = error;
        return -1;
    }
    // A real descriptor, so that numbering and inheritance are the kernel's.
    int fd = real_open()("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0)
        return fd;
    int slot = 0;
    while (slot < MAX_FDS && files[slot].refs > 0)
        slot++;
    if (fd >= MAX_FDS || slot == MAX_FDS) {
        real_close()(fd);
        errno = EMFILE;
        return -1;
    }
    files[slot] = {1, flags & O_ACCMODE, 0, bus};
    fd_file[fd] = slot + 1;
    log_line("open %s fd=%d", path, fd);
    return fd;
}

namespace {

// A copy of a descriptor of the device shares its open file.
int copied(int old_fd, int new_fd)
{
    if (new_fd < 0 || new_fd == old_fd)
        return new_fd;
    release(new_fd);
    open_file *file = our_file(old_fd);
    if (file && new_fd < MAX_FDS) {
        file->refs++;
        fd_file[new_fd] = fd_file[old_fd];
        log_line("dup fd=%d new=%d", old_fd, new_fd);
    }
    return new_fd;
}

// An open of the emulated node, or of another i2c-dev node, refused;
// NOT_CAUGHT for any other path.
enum { NOT_CAUGHT = -2 };
int caught_open(int dir, const char *path, int flags)
{
    int bus = 0;
    switch (which_node(dir, path, &bus)) {
    case EMULATED_NODE:
        return open_device(path, flags, bus);
    case OTHER_NODE:
        return refuse_node(path);
    default:
        return NOT_CAUGHT;
    }
}

mode_t mode_argument(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

// Whether an open file is the one modsim checked, where it gave its id:
// the program may have put another in its place since.
bool is_file(const struct stat &st, const char *id)
{
    char seen[64];
    file_id(st, seen, sizeof seen);
    return !id || !*id || strcmp(seen, id) == 0;
}

// Whether a path names a regular file (or a folder, which the open
// refuses), looked at before anything opens it: an open alone of a device
// (an i2c-dev node a program under test named here) or of a FIFO reaches a
// driver or another process.
bool names_regular_file(const char *path)
{
    struct stat st;
    return lstat(path, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); // the open says why
}

int read_image_file(const char *path, const char *id, uint8_t *buffer, size_t size, size_t *length, char *error,
                    size_t error_size)
{
    if (!names_regular_file(path)) {
        snprintf(error, error_size, "%s: not a regular file, not a module image", path);
        return -1;
    }
    // Not blocking, not through a final symbolic link: a FIFO or a device
    // named as an image is refused, not waited on or opened.
    int fd = real_open()(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        snprintf(error, error_size, "%s: %s", path, strerror(errno));
        return -1;
    }
    struct stat st;
    const char *wrong = fstat(fd, &st) != 0     ? "not a regular file, not a module image"
                        : S_ISDIR(st.st_mode)   ? "is a directory, not a module image"
                        : !S_ISREG(st.st_mode)  ? "not a regular file, not a module image"
                        : !is_file(st, id)      ? "not the image modsim was given: it was replaced"
                                                : NULL;
    if (wrong) {
        real_close()(fd);
        snprintf(error, error_size, "%s: %s", path, wrong);
        return -1;
    }
    size_t total = 0;
    for (;;) {
        ssize_t n = real_read()(fd, buffer + total, size - total);
        if (n < 0) {
            snprintf(error, error_size, "%s: %s", path, strerror(errno));
            real_close()(fd);
            return -1;
        }
        if (n == 0)
            break;
        total += (size_t)n;
        if (total == size) {
            snprintf(error, error_size, "%s: too large for a module image", path);
            real_close()(fd);
            return -1;
        }
    }
    real_close()(fd);
    *length = total;
    return 0;
}

void set_up()
{
    // The first cage always, the others where a node is named for them. The
    // state of a cage without a node is never reached, and is not reset:
    // every page of it would be one more for each process to fault in (and,
    // under qemu-user, to emulate the stores to).
    for (int bus = 0; bus < BUS_MAX; bus++) {
        const char *device = bus_variable("MODSIM_DEVICE", bus);
        const bool named = device && *device;
        if (bus > 0 && !named)
            continue;
        select_bus(bus);
        reset_bus();
        set_emulated_node(bus, named ? device : MODSIM_DEFAULT_DEVICE);
    }
    select_bus(0);

    // A log that cannot be kept ends the launch: a run that logged nothing
    // would pass for one that never touched the bus.
    const char *log_path = getenv("MODSIM_LOG");
    if (log_path && *log_path) {
        if (!names_regular_file(log_path))
            fatal("%s: the log is not a regular file", log_path);
        // A log that is not a regular file (a FIFO, /dev/null, /dev/full)
        // would block, or keep nothing while the run seemed witnessed.
        int fd = real_open()(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0644);
        if (fd < 0)
            fatal("%s: %s", log_path, strerror(errno));
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            fatal("%s: the log is not a regular file", log_path);
        if (!is_file(st, getenv("MODSIM_LOG_ID")))
            fatal("%s: not the log modsim opened: it was replaced", log_path);
        log_fd = move_high(fd);
        if (log_fd < 0)
            fatal("%s: no descriptor free for the log: %s", log_path, strerror(errno));
        // Under the launcher, how the kernel confines the program.
        const char *confinement = getenv("MODSIM_CONFINEMENT");
        if (confinement && *confinement)
            log_line("modsim started pid=%d device=%s confinement=%s", (int)getpid(), emulated_node(),
                     confinement);
        else
            log_line("modsim started pid=%d device=%s", (int)getpid(), emulated_node());
    }

    for (int bus = 0; bus < BUS_MAX; bus++)
        configure_bus(bus);
    select_bus(0);
}

__attribute__((constructor)) void modsim_init()
{
    set_up();
    if (serve_repeats()) {
        // A run of the list: its own log, images and faults, from nothing.
        real_close()(log_fd);
        log_fd = -1;
        set_up();
    }
}

} // namespace

// Every node's images and faults: bus 0's in MODSIM_A0, MODSIM_A2 and
// MODSIM_FAULTS, bus N's in the same names with _N.
int load_checked(const char *path, const char *id, uint8_t *first, uint8_t *second, char *error, size_t error_size);

void configure_bus(int bus)
{
    char error[2048];
    select_bus(bus);
    const char *a0 = bus_variable("MODSIM_A0", bus);
    const char *a2 = bus_variable("MODSIM_A2", bus);
    if (a0 && *a0) {
        modules[0x50].present = 1;
        int pages = load_checked(a0, bus_variable("MODSIM_A0_ID", bus), modules[0x50].memory, modules[0x51].memory, error, sizeof error);
        if (pages == 0)
            fatal("%s", error);
        if (pages == 2)
            modules[0x51].present = 1;
    }
    // Of a two-page image (A0h then A2h, as ethtool saves it) A2h is the
    // second page.
    if (a2 && *a2) {
        uint8_t first[PAGE_BYTES], second[PAGE_BYTES];
        int pages = load_checked(a2, bus_variable("MODSIM_A2_ID", bus), first, second, error, sizeof error);
        if (pages == 0)
            fatal("%s", error);
        memcpy(modules[0x51].memory, pages == 2 ? second : first, PAGE_BYTES);
        modules[0x51].present = 1;
    }

    const char *faults = bus_variable("MODSIM_FAULTS", bus);
    if (faults && *faults && apply_faults(faults, error, sizeof error) != 0)
        fatal("%s", error);
}

void log_line(const char *format, ...)
{
    if (log_fd < 0)
        return;
    char line[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (n > (int)sizeof line - 2)
        n = (int)sizeof line - 2;
    line[n++] = '\n';
    real_write()(log_fd, line, (size_t)n);
}

// Before a repeat list forks: the requests the programs make, asked once
// of the emulated node by this process, so that under qemu-user each child
// finds the code of the answers translated (it was most of what a child
// translated for itself), and the parsing of a fault list with it. On two
// modules of zeros, the log going to /dev/null. The node's file is closed
// again and the log put back; every child sets the bus up from nothing.
void rehearse_bus(void)
{
    const int saved_errno = errno;
    const int saved_log = log_fd;
    select_bus(0);
    reset_bus();
    modules[0x50].present = modules[0x51].present = 1;
    char error[256];
    apply_faults("stop@50=4096:EREMOTEIO,transfer#1000=ENXIO,other@51=110:1000", error, sizeof error);
    log_fd = real_open()("/dev/null", O_WRONLY | O_CLOEXEC);
    int fd = open(emulated_node(), O_RDWR);
    if (fd >= 0) {
        unsigned long funcs = 0;
        ioctl(fd, I2C_FUNCS, &funcs);
        static const int addresses[] = {0x50, 0x51, 0x52};
        static const uint32_t sizes[] = {I2C_SMBUS_BYTE_DATA, I2C_SMBUS_WORD_DATA, I2C_SMBUS_I2C_BLOCK_DATA};
        for (int address : addresses) {
            ioctl(fd, I2C_SLAVE, address);
            for (uint32_t size : sizes) {
                i2c_smbus_data data = {};
                data.block[0] = 16;
                i2c_smbus_ioctl_data args = {I2C_SMBUS_READ, 0, size, &data};
                ioctl(fd, I2C_SMBUS, &args);
            }
            uint8_t offset = 0, page[PAGE_BYTES];
            i2c_msg messages[2] = {{(uint16_t)address, 0, 1, &offset},
                                   {(uint16_t)address, I2C_M_RD, PAGE_BYTES, page}};
            i2c_rdwr_ioctl_data transfer = {messages, 2};
            ioctl(fd, I2C_RDWR, &transfer);
            if (write(fd, &offset, 1) == 1)
                (void)read(fd, page, 128);
        }
        close(fd);
    }
    if (log_fd >= 0)
        real_close()(log_fd);
    log_fd = saved_log;
    errno = saved_errno;
}

int load_image_file(const char *path, uint8_t *first, uint8_t *second, char *error,
                    size_t error_size)
{
    return load_checked(path, NULL, first, second, error, error_size);
}

// An image, and where modsim gave its id, only the file it checked.
int load_checked(const char *path, const char *id, uint8_t *first, uint8_t *second, char *error, size_t error_size)
{
    static uint8_t buffer[IMAGE_FILE_MAX];
    size_t length;
    if (read_image_file(path, id, buffer, sizeof buffer, &length, error, error_size) != 0)
        return 0;
    char reason[1024];
    int pages = parse_image(buffer, length, first, second, reason, sizeof reason);
    if (pages == 0)
        snprintf(error, error_size, "%s: %s", path, reason);
    return pages;
}

} // namespace modsim

// ---- the intercepted entries ------------------------------------------------------

using namespace modsim;

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    int fd = caught_open(AT_FDCWD, path, flags);
    if (fd != NOT_CAUGHT)
        return fd;
    return real_open()(path, flags, mode);
}

#if MODSIM_GLIBC_ENTRIES
int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    int fd = caught_open(AT_FDCWD, path, flags);
    if (fd != NOT_CAUGHT)
        return fd;
    return real_open()(path, flags | O_LARGEFILE, mode);
}

int __open_2(const char *path, int flags)
{
    int fd = caught_open(AT_FDCWD, path, flags);
    if (fd != NOT_CAUGHT)
        return fd;
    return real_open()(path, flags);
}

int __open64_2(const char *path, int flags)
{
    int fd = caught_open(AT_FDCWD, path, flags);
    if (fd != NOT_CAUGHT)
        return fd;
    return real_open()(path, flags | O_LARGEFILE);
}
#endif

int openat(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    int fd = caught_open(dir, path, flags);
    if (fd != NOT_CAUGHT)
        return fd;
    return real_openat()(dir, path, flags, mode);
}

#if MODSIM_GLIBC_ENTRIES
int openat64(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    int fd = caught_open(dir, path, flags);
    if (fd != NOT_CAUGHT)
        return fd;
    return real_openat()(dir, path, flags | O_LARGEFILE, mode);
}

int __openat_2(int dir, const char *path, int flags)
{
    int fd = caught_open(dir, path, flags);
    if (fd != NOT_CAUGHT)
        return fd;
    return real_openat()(dir, path, flags);
}

int __openat64_2(int dir, const char *path, int flags)
{
    int fd = caught_open(dir, path, flags);
    if (fd != NOT_CAUGHT)
        return fd;
    return real_openat()(dir, path, flags | O_LARGEFILE);
}
#endif

int ioctl(int fd, ioctl_request request, ...)
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    open_file *file = our_file(fd);
    if (!file) {
        if (is_i2c_request((unsigned long)(unsigned)request) && refuse_foreign_node(fd, "ioctl"))
            return -1;
        return real_ioctl()(fd, request, arg);
    }
    return bus_ioctl(fd, *file, (unsigned long)(unsigned)request, arg);
}

#if MODSIM_GLIBC_ENTRIES
// A 32-bit program built with 64-bit times calls this in place of ioctl.
int __ioctl_time64(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    open_file *file = our_file(fd);
    if (file)
        return bus_ioctl(fd, *file, request, arg);
    if (is_i2c_request(request) && refuse_foreign_node(fd, "ioctl"))
        return -1;
    static ioctl_time64_fn real = next_symbol<ioctl_time64_fn>("__ioctl_time64");
    return real ? real(fd, request, arg) : real_ioctl()(fd, request, arg);
}
#endif

ssize_t read(int fd, void *buffer, size_t count)
{
    open_file *file = our_file(fd);
    if (!file)
        return refuse_foreign_node(fd, "read") ? -1 : real_read()(fd, buffer, count);
    return bus_read(fd, *file, buffer, count);
}

#if MODSIM_GLIBC_ENTRIES
ssize_t __read_chk(int fd, void *buffer, size_t count, size_t buffer_size)
{
    if (count > buffer_size)
        abort();
    return read(fd, buffer, count);
}
#endif

ssize_t write(int fd, const void *buffer, size_t count)
{
    open_file *file = our_file(fd);
    if (!file)
        return refuse_foreign_node(fd, "write") ? -1 : real_write()(fd, buffer, count);
    return bus_write(fd, *file, buffer, count);
}

// The vectored and positioned forms of read and write. i2c-dev has no
// position (pread and its kin fail with ESPIPE there) and moves a vector
// one piece a transfer. On a descriptor of an i2c-dev node that the
// emulator did not open, each is refused as read and write are.
static ssize_t vector_io(int fd, open_file &file, const struct iovec *iov, int count, bool writing)
{
    ssize_t total = 0;
    for (int i = 0; i < count; i++) {
        ssize_t n = writing ? bus_write(fd, file, iov[i].iov_base, iov[i].iov_len)
                            : bus_read(fd, file, iov[i].iov_base, iov[i].iov_len);
        if (n < 0)
            return total ? total : n;
        total += n;
        if ((size_t)n < iov[i].iov_len)
            break;
    }
    return total;
}

static ssize_t no_position(int fd, const char *call)
{
    log_line("%s fd=%d fail=ESPIPE", call, fd);
    errno = ESPIPE;
    return -1;
}

// A positioned or vectored call of another descriptor: refused on an
// i2c-dev node, passed on to the C library's own otherwise.
#define PASS_ON(type, name, ...)                                                                   \
    do {                                                                                           \
        if (our_file(fd))                                                                          \
            return no_position(fd, name);                                                          \
        if (refuse_foreign_node(fd, name))                                                         \
            return -1;                                                                             \
        static type real = next_symbol<type>(name);                                                \
        return real(__VA_ARGS__);                                                                  \
    } while (0)

static ssize_t vectored(int fd, const struct iovec *iov, int count, bool writing)
{
    open_file *file = our_file(fd);
    if (file)
        return vector_io(fd, *file, iov, count, writing);
    if (refuse_foreign_node(fd, writing ? "writev" : "readv"))
        return -1;
    static vector_fn real_readv = next_symbol<vector_fn>("readv");
    static vector_fn real_writev = next_symbol<vector_fn>("writev");
    return (writing ? real_writev : real_readv)(fd, iov, count);
}

ssize_t readv(int fd, const struct iovec *iov, int count)
{
    return vectored(fd, iov, count, false);
}

ssize_t writev(int fd, const struct iovec *iov, int count)
{
    return vectored(fd, iov, count, true);
}

ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
{
    PASS_ON(positioned_read_fn, "pread", fd, buffer, count, offset);
}

ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    PASS_ON(positioned_write_fn, "pwrite", fd, buffer, count, offset);
}

ssize_t preadv(int fd, const struct iovec *iov, int count, off_t offset)
{
    PASS_ON(positioned_vector_fn, "preadv", fd, iov, count, offset);
}

ssize_t pwritev(int fd, const struct iovec *iov, int count, off_t offset)
{
    PASS_ON(positioned_vector_fn, "pwritev", fd, iov, count, offset);
}

#if MODSIM_GLIBC_ENTRIES
ssize_t preadv2(int fd, const struct iovec *iov, int count, off_t offset, int flags)
{
    PASS_ON(positioned_vector2_fn, "preadv2", fd, iov, count, offset, flags);
}

ssize_t pwritev2(int fd, const struct iovec *iov, int count, off_t offset, int flags)
{
    PASS_ON(positioned_vector2_fn, "pwritev2", fd, iov, count, offset, flags);
}

ssize_t pread64(int fd, void *buffer, size_t count, off64_t offset)
{
    PASS_ON(positioned_read64_fn, "pread64", fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void *buffer, size_t count, off64_t offset)
{
    PASS_ON(positioned_write64_fn, "pwrite64", fd, buffer, count, offset);
}

ssize_t preadv64(int fd, const struct iovec *iov, int count, off64_t offset)
{
    PASS_ON(positioned_vector64_fn, "preadv64", fd, iov, count, offset);
}

ssize_t pwritev64(int fd, const struct iovec *iov, int count, off64_t offset)
{
    PASS_ON(positioned_vector64_fn, "pwritev64", fd, iov, count, offset);
}

ssize_t preadv64v2(int fd, const struct iovec *iov, int count, off64_t offset, int flags)
{
    PASS_ON(positioned_vector64v2_fn, "preadv64v2", fd, iov, count, offset, flags);
}

ssize_t pwritev64v2(int fd, const struct iovec *iov, int count, off64_t offset, int flags)
{
    PASS_ON(positioned_vector64v2_fn, "pwritev64v2", fd, iov, count, offset, flags);
}
#endif

int close(int fd)
{
    if (our_file(fd)) {
        release(fd);
        log_line("close fd=%d", fd);
    }
    return real_close()(fd);
}

int dup(int fd)
{
    return copied(fd, real_dup()(fd));
}

int dup2(int fd, int new_fd)
{
    return copied(fd, real_dup2()(fd, new_fd));
}

int dup3(int fd, int new_fd, int flags)
{
    return copied(fd, real_dup3()(fd, new_fd, flags));
}

// fcntl's third argument is an int or a pointer, whichever the command
// takes; passed on as a pointer-sized word it reaches the C library as it
// came.
static int fcntl_entry(fcntl_fn real, int fd, int command, void *arg)
{
    int rc = real(fd, command, arg);
    if (command == F_DUPFD || command == F_DUPFD_CLOEXEC)
        return copied(fd, rc);
    return rc;
}

int fcntl(int fd, int command, ...)
{
    va_list args;
    va_start(args, command);
    void *arg = va_arg(args, void *);
    va_end(args);
    return fcntl_entry(real_fcntl(), fd, command, arg);
}

#if MODSIM_GLIBC_ENTRIES
int fcntl64(int fd, int command, ...)
{
    va_list args;
    va_start(args, command);
    void *arg = va_arg(args, void *);
    va_end(args);
    static fcntl_fn real = next_symbol<fcntl_fn>("fcntl64");
    return fcntl_entry(real ? real : real_fcntl(), fd, command, arg);
}

int __fcntl_time64(int fd, int command, ...)
{
    va_list args;
    va_start(args, command);
    void *arg = va_arg(args, void *);
    va_end(args);
    static fcntl_fn real = next_symbol<fcntl_fn>("__fcntl_time64");
    return fcntl_entry(real ? real : real_fcntl(), fd, command, arg);
}
#endif

} // extern "C"
