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
//   escape tiocsti FORM         pushes a byte into a pseudo-terminal's input
//                               with TIOCSTI ("pushed" where it arrived):
//                               FORM plain, high (the request's upper 32
//                               bits set) or int80 (the i386 call, x86-64)
//   escape tioclinux            TIOCLINUX on no descriptor: EBADF where the
//                               kernel looks at it
//   escape write-open PATH      opens PATH for writing, writes nothing
//   escape signal PID           sends SIGCONT to PID
//   escape abstract NAME        connects to the abstract unix socket NAME
//   escape serve-fd SOCKET PATH opens PATH for reading and sends its
//                               descriptor to the first client of the unix
//                               socket SOCKET, which it makes
//   escape receive-fd SOCKET    takes a descriptor from SOCKET and reads a
//                               byte of it ("opened" where that worked)
//   escape no-seccomp PROGRAM... execs PROGRAM where no further seccomp
//                               filter can be set (a kernel or container
//                               without them)
//   escape no-landlock PROGRAM... execs PROGRAM where the Landlock calls
//                               that add rules and enforce them return 0
//                               and do nothing (a seccomp filter)

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>
#ifdef ESCAPE_SECCOMP
#include <seccomp.h>
#endif

#ifndef SYS_openat2
#define SYS_openat2 437
#endif

static int answer(int rc)
{
    static const struct {
        int error;
        const char *name;
    } names[] = {{ENXIO, "ENXIO"},   {EACCES, "EACCES"}, {ENODEV, "ENODEV"},
                 {EPERM, "EPERM"},   {ENOENT, "ENOENT"}, {EBADF, "EBADF"},
                 {ENOSYS, "ENOSYS"}, {EFAULT, "EFAULT"}, {EINVAL, "EINVAL"},
                 {ENOTTY, "ENOTTY"}, {EIO, "EIO"},       {ECONNREFUSED, "ECONNREFUSED"}};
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

// A pseudo-terminal's two ends; TIOCSTI pushes into the input the
// program reading the other end (a shell) takes next.
static int push_into_terminal(const char *form)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return answer(-1);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0)
        return answer(-1);
    long rc = -1;
    if (strcmp(form, "plain") == 0) {
        char byte = '\n';
        rc = ioctl(slave, TIOCSTI, &byte);
    } else if (strcmp(form, "high") == 0) {
        char byte = '\n';
        rc = syscall(SYS_ioctl, slave, (unsigned long)TIOCSTI | ~0xffffffffUL, &byte);
    } else if (strcmp(form, "int80") == 0) {
#if defined(__x86_64__)
        // The i386 entry takes 32-bit pointers: the byte lives below 4 GiB.
        char *low = (char *)mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        if (low == MAP_FAILED)
            return answer(-1);
        low[0] = '\n';
        long result;
        __asm__ volatile("int $0x80"
                         : "=a"(result)
                         : "a"(54L), "b"((long)slave), "c"((long)TIOCSTI), "d"((long)low)
                         : "memory");
        if (result < 0) {
            errno = (int)-result;
            rc = -1;
        } else
            rc = 0;
#else
        errno = ENOSYS;
#endif
    }
    if (rc != 0)
        return answer(-1);
    int waiting = 0;
    ioctl(slave, FIONREAD, &waiting);
    printf(waiting > 0 ? "pushed\n" : "not pushed\n");
    return 0;
}

// A unix socket's address: a path, or with abstract an abstract name.
static sockaddr_un unix_address(const char *name, bool abstract, socklen_t *length)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    size_t room = sizeof address.sun_path - 1 - abstract;
    size_t used = strlen(name) < room ? strlen(name) : room;
    memcpy(address.sun_path + abstract, name, used);
    *length = (socklen_t)(offsetof(sockaddr_un, sun_path) + abstract + used + !abstract);
    return address;
}

// One byte and room for one descriptor, as SCM_RIGHTS carries it.
struct descriptor_message {
    char control[CMSG_SPACE(sizeof(int))] = {};
    char byte = 0;
    iovec one = {&byte, 1};
    msghdr message = {};
    descriptor_message()
    {
        message.msg_iov = &one;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
};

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

#ifdef ESCAPE_SECCOMP
// Runs command under filter, whose rules were all added where built is
// true: the outer filters that the probes of modsim must see through.
static int exec_filtered(scmp_filter_ctx filter, bool built, const char *mode, char **command)
{
    if (!built || seccomp_load(filter) != 0) {
        fprintf(stderr, "escape %s: no seccomp filter\n", mode);
        return 2;
    }
    execvp(command[0], command);
    fprintf(stderr, "escape %s: %s\n", mode, strerror(errno));
    return 2;
}
#endif

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "tioclinux") == 0) {
        char subcode = 0;
        return answer(ioctl(-1, TIOCLINUX, &subcode));
    }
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
    if (strcmp(mode, "tiocsti") == 0)
        return push_into_terminal(arg);
    if (strcmp(mode, "write-open") == 0)
        return answer(open(arg, O_WRONLY));
    if (strcmp(mode, "signal") == 0)
        return answer(kill(atoi(arg), SIGCONT));
    if (strcmp(mode, "abstract") == 0) {
        socklen_t length;
        sockaddr_un address = unix_address(arg, true, &length);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        return answer(connect(fd, (sockaddr *)&address, length));
    }
    if (strcmp(mode, "serve-fd") == 0 && argc > 3) {
        socklen_t length;
        sockaddr_un address = unix_address(arg, false, &length);
        int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        int file = open(argv[3], O_RDONLY);
        if (file < 0 || bind(listener, (sockaddr *)&address, length) != 0 || listen(listener, 1) != 0)
            return answer(-1);
        printf("serving\n");
        fflush(stdout);
        int client = accept(listener, NULL, NULL);
        descriptor_message m;
        cmsghdr *header = CMSG_FIRSTHDR(&m.message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(header), &file, sizeof file);
        return answer((int)sendmsg(client, &m.message, 0));
    }
    if (strcmp(mode, "receive-fd") == 0) {
        socklen_t length;
        sockaddr_un address = unix_address(arg, false, &length);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, (sockaddr *)&address, length) != 0)
            return answer(-1);
        descriptor_message m;
        if (recvmsg(fd, &m.message, 0) != 1 || !CMSG_FIRSTHDR(&m.message))
            return answer(-1);
        int received;
        memcpy(&received, CMSG_DATA(CMSG_FIRSTHDR(&m.message)), sizeof received);
        return answer((int)read(received, &m.byte, 1));
    }
#ifdef ESCAPE_SECCOMP
    if (strcmp(mode, "no-seccomp") == 0) {
        scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
        bool built = filter && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(seccomp), 0) == 0 &&
                     seccomp_rule_add(filter, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1,
                                      SCMP_A0(SCMP_CMP_EQ, PR_SET_SECCOMP)) == 0;
        return exec_filtered(filter, built, mode, argv + 2);
    }
    if (strcmp(mode, "no-landlock") == 0) {
        scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
        bool built = filter && seccomp_rule_add(filter, SCMP_ACT_ERRNO(0), SCMP_SYS(landlock_add_rule), 0) == 0 &&
                     seccomp_rule_add(filter, SCMP_ACT_ERRNO(0), SCMP_SYS(landlock_restrict_self), 0) == 0;
        return exec_filtered(filter, built, mode, argv + 2);
    }
#endif
    if (strcmp(mode, "exec") == 0) {
        execvp(arg, argv + 2);
        perror("escape exec");
        return 2;
    }
    fprintf(stderr, "escape: unknown mode %s\n", mode);
    return 2;
}
