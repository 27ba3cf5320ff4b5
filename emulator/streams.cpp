// Streams on the device node: fopen, and freopen, which is refused.

#include "entries.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "modsim.h"

namespace modsim {
namespace {

typedef FILE *(*fopen_fn)(const char *, const char *);
typedef FILE *(*freopen_fn)(const char *, const char *, FILE *);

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

FILE *open_device_stream(const char *path, const char *mode, int bus)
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
    int fd = open_device(path, flags, bus);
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

FILE *caught_fopen(const char *path, const char *mode, fopen_fn real)
{
    int bus = 0;
    switch (which_node(AT_FDCWD, path, &bus)) {
    case EMULATED_NODE:
        return open_device_stream(path, mode, bus);
    case OTHER_NODE:
        refuse_node(path);
        return NULL;
    default:
        return real(path, mode);
    }
}

FILE *caught_freopen(const char *path, const char *mode, FILE *stream, freopen_fn real)
{
    switch (which_node(AT_FDCWD, path)) {
    case EMULATED_NODE:
        reopen_refused(path);
    case OTHER_NODE:
        refuse_node(path);
        return NULL;
    default:
        return real(path, mode, stream);
    }
}

} // namespace
} // namespace modsim

using namespace modsim;

extern "C" {

FILE *fopen(const char *path, const char *mode)
{
    static fopen_fn real = next_symbol<fopen_fn>("fopen");
    return caught_fopen(path, mode, real);
}

#if MODSIM_GLIBC_ENTRIES
FILE *fopen64(const char *path, const char *mode)
{
    static fopen_fn real = next_symbol<fopen_fn>("fopen64");
    return caught_fopen(path, mode, real);
}

FILE *freopen64(const char *path, const char *mode, FILE *stream)
{
    static freopen_fn real = next_symbol<freopen_fn>("freopen64");
    return caught_freopen(path, mode, stream, real);
}
#endif

FILE *freopen(const char *path, const char *mode, FILE *stream)
{
    static freopen_fn real = next_symbol<freopen_fn>("freopen");
    return caught_freopen(path, mode, stream, real);
}

} // extern "C"
