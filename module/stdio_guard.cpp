#include "stdio_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char stdout_buffer[8192];
static int stdout_errno;

void guard_standard_io(void)
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        // open() returns the lowest free number, which is fd itself. Without
        // /dev/null the gap cannot be filled, and running on would let the
        // device take it.
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd != fd)
            _exit(1);
    }
    setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
}

int flush_stdout(void)
{
    if (fflush(stdout) != 0 && stdout_errno == 0)
        stdout_errno = errno;
    if (ferror(stdout) && stdout_errno == 0)
        stdout_errno = EIO; // lost by an implicit flush: no errno kept
    return stdout_errno ? -1 : 0;
}

void print_error(const char *format, ...)
{
    flush_stdout();
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}

void finish(int status)
{
    if (flush_stdout() != 0) {
        fprintf(stderr, "Unable to write standard output: %s\n", strerror(stdout_errno));
        status = 1;
    }
    exit(status);
}
