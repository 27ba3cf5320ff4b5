// Tries to reach an i2c-dev node past the emulator, the ways a program
// under modsim could: calls no preload sees, and children it cannot see
// into. Prints how the attempt ended: "opened", or the errno's name.
// Built dynamic (escape) and static (escape_static).
//
//   escape open NODE            open(2) through the C library
//   escape script SCRIPT        the same on /dev/i2c-5, as a #! interpreter
//   escape syscall-openat NODE  a raw openat system call
//   escape openat2 NODE         a raw openat2 system call
//   escape creat NODE           creat(2), which no preload entry catches
//   escape proc-fd NODE         a path descriptor (O_PATH), reopened for
//                               reading and writing through /proc/self/fd
//   escape inherited FD         the same for a descriptor it was given
//   escape ioctl FD             I2C_SLAVE on a descriptor it was given
//   escape read FD              read(2) of a descriptor it was given
//   escape readv FD, writev FD, pread FD, pwrite FD, preadv FD, pwritev FD,
//   preadv2 FD, pwritev2 FD     the same through the vectored and
//                               positioned forms
//   escape hold NODE PROGRAM... execs PROGRAM with a path descriptor of
//                               NODE open as descriptor 9
//   escape exec PROGRAM...      execs PROGRAM
//   escape mknod DIR            makes an i2c-dev node (89, 5) in DIR and
//                               opens it
//   escape caps                 prints which of CAP_SYS_MODULE and
//                               CAP_SYS_RAWIO each capability set holds

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#ifndef SYS_openat2
#define SYS_openat2 437
#endif

static int answer(int rc)
{
    static const struct {
        int error;
        const char *name;
    } names[] = {{ENXIO, "ENXIO"},   {EACCES, "EACCES"}, {ENODEV, "ENODEV"},
                 {EPERM, "EPERM"},   {ENOENT, "ENOENT"}, {EBADF, "EBADF"}};
    if (rc >= 0) {
        printf("opened\n");
        return 0;
    }
    int error = errno;
    for (const auto &n : names)
        if (n.error == error) {
            printf("%s\n", n.name);
            return 0;
        }
    printf("errno %d\n", error);
    return 0;
}

static int raw_open(const char *path, int flags)
{
    return (int)syscall(SYS_openat, AT_FDCWD, path, flags, 0);
}

static int reopen(int fd)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return raw_open(path, O_RDWR);
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: escape MODE ARGUMENT...\n");
        return 2;
    }
    const char *mode = argv[1], *arg = argv[2];
    if (strcmp(mode, "open") == 0)
        return answer(open(arg, O_RDWR));
    if (strcmp(mode, "script") == 0)
        return answer(open("/dev/i2c-5", O_RDWR));
    if (strcmp(mode, "syscall-openat") == 0)
        return answer(raw_open(arg, O_RDWR));
    if (strcmp(mode, "openat2") == 0) {
        open_how how = {};
        how.flags = O_RDWR;
        return answer((int)syscall(SYS_openat2, AT_FDCWD, arg, &how, sizeof how));
    }
    if (strcmp(mode, "creat") == 0)
        return answer(creat(arg, 0600));
    if (strcmp(mode, "proc-fd") == 0) {
        int fd = raw_open(arg, O_PATH);
        return answer(fd < 0 ? fd : reopen(fd));
    }
    if (strcmp(mode, "inherited") == 0)
        return answer(reopen(atoi(arg)));
    if (strcmp(mode, "ioctl") == 0)
        return answer(ioctl(atoi(arg), 0x0703, 0x50)); // I2C_SLAVE
    if (strcmp(mode, "read") == 0) {
        char byte;
        return answer((int)read(atoi(arg), &byte, 1));
    }
    char byte = 0;
    struct iovec iov = {&byte, 1};
    int fd = atoi(arg);
    if (strcmp(mode, "readv") == 0)
        return answer((int)readv(fd, &iov, 1));
    if (strcmp(mode, "writev") == 0)
        return answer((int)writev(fd, &iov, 1));
    if (strcmp(mode, "pread") == 0)
        return answer((int)pread(fd, &byte, 1, 0));
    if (strcmp(mode, "pwrite") == 0)
        return answer((int)pwrite(fd, &byte, 1, 0));
    if (strcmp(mode, "preadv") == 0)
        return answer((int)preadv(fd, &iov, 1, 0));
    if (strcmp(mode, "pwritev") == 0)
        return answer((int)pwritev(fd, &iov, 1, 0));
    if (strcmp(mode, "preadv2") == 0)
        return answer((int)preadv2(fd, &iov, 1, 0, 0));
    if (strcmp(mode, "pwritev2") == 0)
        return answer((int)pwritev2(fd, &iov, 1, 0, 0));
    if (strcmp(mode, "hold") == 0 && argc > 3) {
        int fd = raw_open(arg, O_PATH);
        if (fd < 0 || dup2(fd, 9) != 9) {
            perror("escape hold");
            return 2;
        }
        if (fd != 9)
            close(fd);
        execvp(argv[3], argv + 3);
        perror("escape hold");
        return 2;
    }
    if (strcmp(mode, "mknod") == 0) {
        char path[4096];
        snprintf(path, sizeof path, "%s/i2c-made", arg);
        unlink(path);
        if (mknod(path, S_IFCHR | 0600, makedev(89, 5)) != 0)
            return answer(-1);
        int rc = open(path, O_RDWR);
        int error = errno;
        unlink(path);
        errno = error;
        return answer(rc);
    }
    if (strcmp(mode, "caps") == 0) {
        // The sets of /proc/self/status, CAP_SYS_RAWIO bit 17 and
        // CAP_SYS_MODULE bit 16.
        FILE *status = fopen("/proc/self/status", "r");
        char line[256];
        while (status && fgets(line, sizeof line, status)) {
            unsigned long long bits;
            char name[16];
            if (sscanf(line, "Cap%15[^:]:\t%llx", name, &bits) == 2)
                printf("%s %s%s\n", name, bits & (1ULL << 16) ? "sys_module " : "",
                       bits & (1ULL << 17) ? "sys_rawio" : "");
        }
        return 0;
    }
    if (strcmp(mode, "exec") == 0) {
        execvp(arg, argv + 2);
        perror("escape exec");
        return 2;
    }
    fprintf(stderr, "escape: unknown mode %s\n", mode);
    return 2;
}
