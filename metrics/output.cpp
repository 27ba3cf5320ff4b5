// The exposition goes to standard output, or into a file that
// node_exporter's textfile collector reads: written whole beside it under
// a name the collector skips (it reads *.prom only), readable by all (the
// exporter runs as a user of its own), and renamed over it once complete,
// so that a scrape never sees half a file and a failed run leaves the last
// good one.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "metrics.h"
#include "stdio_guard.h"

static char temporary[PATH_MAX + 16];

static int complain(const char *path, const char *what, int error)
{
    print_error("modscope-metrics: %s: %s: %s\n", path, what, strerror(error));
    return -1;
}

FILE *output_start(const char *path)
{
    if (!path)
        return stdout;
    const char *slash = strrchr(path, '/');
    int folder = slash ? (int)(slash - path + 1) : 0;
    if (snprintf(temporary, sizeof temporary, "%.*s.%s.XXXXXX", folder, path, path + folder) >=
        (int)sizeof temporary) {
        complain(path, "creating", ENAMETOOLONG);
        return NULL;
    }
    int fd = mkstemp(temporary);
    if (fd < 0) {
        complain(path, "creating a file beside it", errno);
        return NULL;
    }
    FILE *out = NULL;
    if (fchmod(fd, 0644) != 0 || !(out = fdopen(fd, "w"))) {
        complain(path, "creating a file beside it", errno);
        close(fd);
        unlink(temporary);
        return NULL;
    }
    return out;
}

int output_finish(FILE *out, const char *path)
{
    if (!path)
        return flush_stdout();
    int error = 0;
    if (fflush(out) != 0 || ferror(out))
        error = errno ? errno : EIO;
    else if (fsync(fileno(out)) != 0)
        error = errno;
    if (fclose(out) != 0 && !error)
        error = errno;
    if (!error && rename(temporary, path) != 0)
        error = errno;
    if (!error)
        return 0;
    unlink(temporary);
    return complain(path, "writing", error);
}
