/* Swaps two folders in one step (renameat2 RENAME_EXCHANGE): a release's
 * target folder is then either the old one or the new one at every moment,
 * whenever the run that installs it is killed.
 * Usage: rename-exchange A B */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: rename-exchange A B\n");
        return 2;
    }
    if (syscall(SYS_renameat2, AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
        fprintf(stderr, "rename-exchange: %s and %s: %s\n", argv[1], argv[2], strerror(errno));
        return 1;
    }
    return 0;
}
