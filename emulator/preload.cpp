// The C-library entries that catch the device node: preloaded into an
// unmodified program, they answer its open, fopen, ioctl, read, write, dup
// and close of the node from the emulated bus and pass everything else
// through.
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

// The entries below are the C library's own symbols, so they are declared
// as the library exports them, not as a program built with 64-bit file
// offsets or times sees them (where glibc renames open to open64, fcntl to
// fcntl64 and ioctl to __ioctl_time64): those names are caught separately.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modsim.h"

// musl spells the large-file names as macros for the plain ones, and its
// ioctl takes an int request.
#ifdef __GLIBC__
#define MODSIM_GLIBC_ENTRIES 1
typedef unsigned long ioctl_request;
#else
#define MODSIM_GLIBC_ENTRIES 0
#undef open64
#undef openat64
#undef fopen64
#undef freopen64
typedef int ioctl_request;
#endif

#ifndef MODSIM_DEFAULT_DEVICE
#define MODSIM_DEFAULT_DEVICE "/dev/i2c-0"
#endif

namespace modsim {
namespace {

enum { MAX_FDS = 4096, LOG_FD_FLOOR = 200 };

const char *device_path = MODSIM_DEFAULT_DEVICE;
char device_resolved[PATH_MAX];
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
typedef FILE *(*fopen_fn)(const char *, const char *);
typedef FILE *(*freopen_fn)(const char *, const char *, FILE *);

template <typename F> F next_symbol(const char *name)
{
    return (F)dlsym(RTLD_NEXT, name);
}

open_fn real_open() { static open_fn f = next_symbol<open_fn>("open"); return f; }
openat_fn real_openat() { static openat_fn f = next_symbol<openat_fn>("openat"); return f; }
ioctl_fn real_ioctl() { static ioctl_fn f = next_symbol<ioctl_fn>("ioctl"); return f; }
read_fn real_read() { static read_fn f = next_symbol<read_fn>("read"); return f; }
write_fn real_write() { static write_fn f = next_symbol<write_fn>("write"); return f; }
close_fn real_close() { static close_fn f = next_symbol<close_fn>("close"); return f; }
dup_fn real_dup() { static dup_fn f = next_symbol<dup_fn>("dup"); return f; }
dup2_fn real_dup2() { static dup2_fn f = next_symbol<dup2_fn>("dup2"); return f; }
dup3_fn real_dup3() { static dup3_fn f = next_symbol<dup3_fn>("dup3"); return f; }
fcntl_fn real_fcntl() { static fcntl_fn f = next_symbol<fcntl_fn>("fcntl"); return f; }
freopen_fn real_freopen() { static freopen_fn f = next_symbol<freopen_fn>("freopen"); return f; }

[[noreturn]] void fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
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

// Descriptors the emulator opens for itself go high, out of the way of the
// numbers the program expects the kernel to hand out: at 200, or at the
// last number a lower limit on open files allows.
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

// ---- which path is the device node ------------------------------------------------

// The path as the kernel resolves it: relative to dir, with "." and ".."
// and repeated slashes folded and every symbolic link followed. The node
// itself need not exist (it does not, on a machine without a cage).
int resolve(int dir, const char *path, char *out, size_t size)
{
    char pending[2 * PATH_MAX], next[2 * PATH_MAX];
    if (path[0] == '/')
        snprintf(pending, sizeof pending, "%s", path);
    else {
        char base[PATH_MAX];
        if (dir == AT_FDCWD) {
            if (!getcwd(base, sizeof base))
                return -1;
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
            ssize_t n = readlink(link, base, sizeof base - 1);
            if (n < 0)
                return -1;
            base[n] = 0;
        }
        snprintf(pending, sizeof pending, "%s/%s", base, path);
    }
    char result[PATH_MAX] = "";
    size_t used = 0;
    int links = 0;
    const char *p = pending;
    while (*p) {
        while (*p == '/')
            p++;
        if (!*p)
            break;
        size_t length = strcspn(p, "/");
        const char *rest = p + length;
        if (length == 1 && p[0] == '.') {
            p = rest;
            continue;
        }
        if (length == 2 && p[0] == '.' && p[1] == '.') {
            while (used > 0 && result[used - 1] != '/')
                used--;
            if (used > 0)
                used--;
            result[used] = 0;
            p = rest;
            continue;
        }
        if (used + 1 + length >= sizeof result)
            return -1;
        size_t before = used;
        result[used++] = '/';
        memcpy(result + used, p, length);
        used += length;
        result[used] = 0;
        char target[PATH_MAX];
        ssize_t n = readlink(result, target, sizeof target - 1);
        if (n >= 0) {
            if (++links > 40)
                return -1;
            target[n] = 0;
            snprintf(next, sizeof next, "%s%s", target, rest);
            memcpy(pending, next, sizeof pending);
            p = pending;
            used = target[0] == '/' ? 0 : before;
            result[used] = 0;
            continue;
        }
        p = rest;
    }
    snprintf(out, size, "%s", used ? result : "/");
    return 0;
}

bool is_device(int dir, const char *path)
{
    if (!path)
        return false;
    if (strcmp(path, device_path) == 0)
        return true;
    char resolved[PATH_MAX];
    return resolve(dir, path, resolved, sizeof resolved) == 0 && strcmp(resolved, device_resolved) == 0;
}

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

int open_device(const char *path, int flags)
{
    int error = bus_adapter.open_errno;
    if (++bus_adapter.opens == bus_adapter.open_nth)
        error = bus_adapter.open_nth_errno;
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
    files[slot] = {1, flags & O_ACCMODE, 0};
    fd_file[fd] = slot + 1;
    log_line("open %s fd=%d", path, fd);
    return fd;
}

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

// ---- streams on the device ---------------------------------------------------------

// The C library's fopen opens through a call of its own that no interposed
// open sees (glibc) or through the system call itself (musl), and so do its
// buffered reads and writes: a stream whose transfers come back through the
// emulated bus stands in. Opened as the kernel's node is: "w" and "a" need
// no file to be created, and an exclusive "x" finds the node there.
ssize_t stream_read(void *cookie, char *buffer, size_t size)
{
    return read((int)(intptr_t)cookie, buffer, size);
}

// A failed write leaves errno as the bus set it. glibc wants no negative
// count and takes a short one as the error; musl takes only a negative one.
ssize_t stream_write(void *cookie, const char *buffer, size_t size)
{
    ssize_t n = write((int)(intptr_t)cookie, buffer, size);
#ifdef __GLIBC__
    return n < 0 ? 0 : n;
#else
    return n;
#endif
}

int stream_close(void *cookie)
{
    return close((int)(intptr_t)cookie);
}

int stream_flags(const char *mode)
{
    int flags = strchr(mode, '+') ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
    if (mode[0] != 'r')
        flags |= O_CREAT | (mode[0] == 'a' ? O_APPEND : O_TRUNC);
    if (strchr(mode, 'e'))
        flags |= O_CLOEXEC;
    if (strchr(mode, 'x'))
        flags |= O_EXCL;
    return flags;
}

FILE *open_device_stream(const char *path, const char *mode)
{
    if (!mode || !strchr("rwa", mode[0])) {
        errno = EINVAL;
        return NULL;
    }
    int flags = stream_flags(mode);
    if ((flags & O_CREAT) && (flags & O_EXCL)) {
        log_line("open %s fail=EEXIST", path);
        errno = EEXIST;
        return NULL;
    }
    int fd = open_device(path, flags);
    if (fd < 0)
        return NULL;
    // No seek: i2c-dev has no position.
    cookie_io_functions_t io = {stream_read, stream_write, NULL, stream_close};
    FILE *stream = fopencookie((void *)(intptr_t)fd, mode, io);
    if (!stream) {
        int error = errno;
        close(fd);
        errno = error;
        return NULL;
    }
#ifdef __GLIBC__
    // fileno() then names the device's descriptor, as on the kernel's node;
    // the stream's own transfers still go through the functions above.
    stream->_fileno = fd;
#endif
    return stream;
}

// A stream reopened onto the node keeps the C library's own transfers,
// which nothing here can answer: better no run than a run whose writes to
// the module vanish.
[[noreturn]] void reopen_refused(const char *path)
{
    log_line("freopen %s fail=refused", path);
    fatal("freopen of the device node %s: a reopened stream's transfers cannot be emulated; "
          "the program would have to open it with open or fopen",
          path);
}

mode_t mode_argument(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

int read_image_file(const char *path, uint8_t *buffer, size_t size, size_t *length, char *error,
                    size_t error_size)
{
    int fd = real_open()(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        snprintf(error, error_size, "%s: %s", path, strerror(errno));
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        real_close()(fd);
        snprintf(error, error_size, "%s: is a directory, not a module image", path);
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

__attribute__((constructor)) void modsim_init()
{
    char error[2048];
    reset_bus();
    const char *device = getenv("MODSIM_DEVICE");
    if (device && *device)
        device_path = device;
    if (resolve(AT_FDCWD, device_path, device_resolved, sizeof device_resolved) != 0)
        snprintf(device_resolved, sizeof device_resolved, "%s", device_path);

    // A log that cannot be kept ends the launch: a run that logged nothing
    // would pass for one that never touched the bus.
    const char *log_path = getenv("MODSIM_LOG");
    if (log_path && *log_path) {
        int fd = real_open()(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            fatal("%s: %s", log_path, strerror(errno));
        log_fd = move_high(fd);
        if (log_fd < 0)
            fatal("%s: no descriptor free for the log: %s", log_path, strerror(errno));
        log_line("modsim started pid=%d device=%s", (int)getpid(), device_path);
    }

    const char *a0 = getenv("MODSIM_A0");
    const char *a2 = getenv("MODSIM_A2");
    if (a0 && *a0) {
        modules[0x50].present = 1;
        int pages = load_image_file(a0, modules[0x50].memory, modules[0x51].memory, error, sizeof error);
        if (pages == 0)
            fatal("%s", error);
        if (pages == 2)
            modules[0x51].present = 1;
    }
    // Of a two-page image (A0h then A2h, as ethtool saves it) A2h is the
    // second page.
    if (a2 && *a2) {
        uint8_t first[PAGE_BYTES], second[PAGE_BYTES];
        int pages = load_image_file(a2, first, second, error, sizeof error);
        if (pages == 0)
            fatal("%s", error);
        memcpy(modules[0x51].memory, pages == 2 ? second : first, PAGE_BYTES);
        modules[0x51].present = 1;
    }

    const char *faults = getenv("MODSIM_FAULTS");
    if (faults && *faults && apply_faults(faults, error, sizeof error) != 0)
        fatal("%s", error);
}

} // namespace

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

int load_image_file(const char *path, uint8_t *first, uint8_t *second, char *error,
                    size_t error_size)
{
    static uint8_t buffer[IMAGE_FILE_MAX];
    size_t length;
    if (read_image_file(path, buffer, sizeof buffer, &length, error, error_size) != 0)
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
    if (is_device(AT_FDCWD, path))
        return open_device(path, flags);
    return real_open()(path, flags, mode);
}

#if MODSIM_GLIBC_ENTRIES
int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    if (is_device(AT_FDCWD, path))
        return open_device(path, flags);
    return real_open()(path, flags | O_LARGEFILE, mode);
}

int __open_2(const char *path, int flags)
{
    if (is_device(AT_FDCWD, path))
        return open_device(path, flags);
    return real_open()(path, flags);
}

int __open64_2(const char *path, int flags)
{
    if (is_device(AT_FDCWD, path))
        return open_device(path, flags);
    return real_open()(path, flags | O_LARGEFILE);
}
#endif

int openat(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    if (is_device(dir, path))
        return open_device(path, flags);
    return real_openat()(dir, path, flags, mode);
}

#if MODSIM_GLIBC_ENTRIES
int openat64(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    if (is_device(dir, path))
        return open_device(path, flags);
    return real_openat()(dir, path, flags | O_LARGEFILE, mode);
}

int __openat_2(int dir, const char *path, int flags)
{
    if (is_device(dir, path))
        return open_device(path, flags);
    return real_openat()(dir, path, flags);
}

int __openat64_2(int dir, const char *path, int flags)
{
    if (is_device(dir, path))
        return open_device(path, flags);
    return real_openat()(dir, path, flags | O_LARGEFILE);
}
#endif

FILE *fopen(const char *path, const char *mode)
{
    static fopen_fn real = next_symbol<fopen_fn>("fopen");
    if (is_device(AT_FDCWD, path))
        return open_device_stream(path, mode);
    return real(path, mode);
}

#if MODSIM_GLIBC_ENTRIES
FILE *fopen64(const char *path, const char *mode)
{
    static fopen_fn real = next_symbol<fopen_fn>("fopen64");
    if (is_device(AT_FDCWD, path))
        return open_device_stream(path, mode);
    return real(path, mode);
}

FILE *freopen64(const char *path, const char *mode, FILE *stream)
{
    static freopen_fn real = next_symbol<freopen_fn>("freopen64");
    if (is_device(AT_FDCWD, path))
        reopen_refused(path);
    return real(path, mode, stream);
}
#endif

FILE *freopen(const char *path, const char *mode, FILE *stream)
{
    if (is_device(AT_FDCWD, path))
        reopen_refused(path);
    return real_freopen()(path, mode, stream);
}

int ioctl(int fd, ioctl_request request, ...)
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    open_file *file = our_file(fd);
    if (!file)
        return real_ioctl()(fd, request, arg);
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
    static ioctl_time64_fn real = next_symbol<ioctl_time64_fn>("__ioctl_time64");
    return real ? real(fd, request, arg) : real_ioctl()(fd, request, arg);
}
#endif

ssize_t read(int fd, void *buffer, size_t count)
{
    open_file *file = our_file(fd);
    if (!file)
        return real_read()(fd, buffer, count);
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
        return real_write()(fd, buffer, count);
    return bus_write(fd, *file, buffer, count);
}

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
