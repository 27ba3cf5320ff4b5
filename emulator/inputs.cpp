// The images, faults and log that a run is given, checked by modsim the
// way the preload will take them, so that a bad one is refused with its
// own line before anything starts. Each file is opened without following
// a final symbolic link and without blocking, and must be a regular file:
// a FIFO would hold the run, /dev/null keep no log while the run seemed
// witnessed.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher.h"
#include "modsim.h"

namespace modsim {

// The fault parser names the log of the preload; modsim keeps none here.
void log_line(const char *, ...) {}

namespace {

// The file of the last image read, for the preload to check its own open
// against.
struct stat image_file;

} // namespace

int load_image_file(const char *path, uint8_t *first, uint8_t *second, char *error, size_t error_size)
{
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            snprintf(error, error_size, "%s: no such file", path);
        else if (errno == ELOOP)
            snprintf(error, error_size, "%s: a symbolic link: name the image itself", path);
        else if (errno == EACCES)
            snprintf(error, error_size, "%s: not readable", path);
        else
            snprintf(error, error_size, "%s: %s", path, strerror(errno));
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        snprintf(error, error_size, "%s: not a regular file", path);
        return 0;
    }
    image_file = st;
    static uint8_t buffer[IMAGE_FILE_MAX];
    size_t total = 0;
    for (;;) {
        ssize_t n = read(fd, buffer + total, sizeof buffer - total);
        if (n < 0) {
            snprintf(error, error_size, "%s: %s", path, strerror(errno));
            close(fd);
            return 0;
        }
        if (n == 0)
            break;
        total += (size_t)n;
        if (total == sizeof buffer) {
            snprintf(error, error_size, "%s: too large for a module image", path);
            close(fd);
            return 0;
        }
    }
    close(fd);
    char reason[1024];
    int pages = parse_image(buffer, total, first, second, reason, sizeof reason);
    if (pages == 0)
        snprintf(error, error_size, "%s: %s", path, reason);
    return pages;
}

} // namespace modsim

namespace launcher {

void check_image(const char *path, char *id, size_t id_size)
{
    uint8_t first[modsim::PAGE_BYTES], second[modsim::PAGE_BYTES];
    char error[2048];
    if (modsim::load_image_file(path, first, second, error, sizeof error) == 0)
        bad_input("%s", error);
    modsim::file_id(modsim::image_file, id, id_size);
}

void check_faults(int cage, const char *list)
{
    char error[2048];
    modsim::select_bus(cage);
    modsim::reset_bus();
    if (modsim::apply_faults(list, error, sizeof error) != 0)
        bad_input("%s", error);
}

int open_log(const char *path, char *id, size_t id_size, off_t *length)
{
    int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ELOOP)
        bad_input("%s: the log is a symbolic link: name the file itself", path);
    if (fd < 0)
        bad_input("%s: the log cannot be written: %s", path, strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        bad_input("%s: the log is not a regular file", path);
    modsim::file_id(st, id, id_size);
    *length = st.st_size;
    return fd;
}

} // namespace launcher
