// Many runs of one program from one start, for the tests that run it once
// for every offset a module can stop at. Under qemu-user most of a run is
// qemu starting and the dynamic loader running emulated, tens of
// milliseconds; a fork after them costs a fraction of that. So where
// MODSIM_REPEAT names a file, the emulator, once set up as for a run of
// its own, forks the program once for each of its lines and waits for each
// child in turn; the program's own start-up code and main run in the child
// alone, as in a process of their own, and the child sets the emulator up
// again from nothing for its line. (Under qemu-user the code of that set-up
// is then translated once, in the parent, and not again in every child.)
// The parent never runs main: it ends with status 0 once every child is
// done.
//
// A line is TAG, then FAULTS, A0 and A2, each after a tab, any of them
// empty: the child's MODSIM_FAULTS, MODSIM_A0 and MODSIM_A2. Its standard
// input comes from TAG.in where that file is there, its output and errors
// go to TAG.out and TAG.err, its log to TAG.log, and how it ended
// ("exit N" or "signal N") to TAG.status.

#include "entries.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace modsim {

namespace {

typedef int (*open_fn)(const char *, int, ...);
typedef ssize_t (*read_fn)(int, void *, size_t);
typedef ssize_t (*write_fn)(int, const void *, size_t);
typedef int (*close_fn)(int);

char repeats[1 << 20];

// Opens path as descriptor fd; false where it cannot be opened.
bool open_as(int fd, const char *path, int flags)
{
    int opened = next_symbol<open_fn>("open")(path, flags | O_CLOEXEC, 0644);
    if (opened < 0)
        return false;
    if (opened != fd) {
        dup2(opened, fd);
        next_symbol<close_fn>("close")(opened);
    }
    return true;
}

void set_or_unset(const char *name, const char *value)
{
    if (*value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// The child of one line: its environment and standard streams.
void become(char *tag, char *faults, char *a0, char *a2)
{
    char path[4096];
    set_or_unset("MODSIM_FAULTS", faults);
    set_or_unset("MODSIM_A0", a0);
    set_or_unset("MODSIM_A2", a2);
    snprintf(path, sizeof path, "%s.log", tag);
    setenv("MODSIM_LOG", path, 1);
    snprintf(path, sizeof path, "%s.in", tag);
    if (!open_as(0, path, O_RDONLY))
        open_as(0, "/dev/null", O_RDONLY);
    snprintf(path, sizeof path, "%s.out", tag);
    bool streams = open_as(1, path, O_WRONLY | O_CREAT | O_TRUNC);
    snprintf(path, sizeof path, "%s.err", tag);
    streams = streams && open_as(2, path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!streams)
        _exit(126);
    // dup2 left them without close-on-exec, as a shell's redirections do.
}

void record(const char *tag, int wstatus)
{
    char path[4096], text[32];
    snprintf(path, sizeof path, "%s.status", tag);
    int n = WIFEXITED(wstatus) ? snprintf(text, sizeof text, "exit %d\n", WEXITSTATUS(wstatus))
                               : snprintf(text, sizeof text, "signal %d\n", WTERMSIG(wstatus));
    int fd = next_symbol<open_fn>("open")(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        next_symbol<write_fn>("write")(fd, text, (size_t)n);
        next_symbol<close_fn>("close")(fd);
    }
}

// Under qemu-user most of a child's time goes to translating code it runs
// for the first time, the C library's formatting most of all, and what
// the parent has run every child finds translated: so the parent formats,
// once, into a stream of its own, the kinds of value the programs print
// and an error's text. The programs' own code still runs only in the
// children.
void warm_up(void)
{
    char text[512];
    FILE *stream = fmemopen(text, sizeof text, "w");
    if (!stream)
        return;
    fprintf(stream, "%s %02X %x %c %-6s %d %4u %u %i %3u|", "SFP", 0xa5u, 0x5au, 'y', "Vcc", -12, 300u, 7u, -3, 9u);
    fprintf(stream, "%4.2f %5.2f %0.1f %.3f %f|%s\n", 33.5, -15.93, 3.3, 0.398, 1e-3, strerror(EREMOTEIO));
    fclose(stream);
}

} // namespace

bool serve_repeats(void)
{
    const char *list = getenv("MODSIM_REPEAT");
    if (!list || !*list)
        return false;
    int fd = next_symbol<open_fn>("open")(list, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fatal("%s: %s", list, strerror(errno));
    size_t length = 0;
    for (ssize_t n; (n = next_symbol<read_fn>("read")(fd, repeats + length, sizeof repeats - 1 - length)) > 0;)
        length += (size_t)n;
    next_symbol<close_fn>("close")(fd);
    // A list cut short would leave its last runs unrun.
    if (length == sizeof repeats - 1)
        fatal("%s: longer than the %u bytes a list may have", list, (unsigned)(sizeof repeats - 1));
    repeats[length] = 0;
    unsetenv("MODSIM_REPEAT");
    warm_up();
    rehearse_bus();
    for (char *line = repeats, *next; *line; line = next) {
        next = strchr(line, '\n');
        next = next ? (*next = 0, next + 1) : line + strlen(line);
        char *fields[4] = {line, (char *)"", (char *)"", (char *)""};
        for (int i = 1; i < 4; i++) {
            char *tab = strchr(fields[i - 1], '\t');
            if (!tab)
                break;
            *tab = 0;
            fields[i] = tab + 1;
        }
        pid_t child = fork();
        if (child < 0)
            fatal("%s: fork: %s", list, strerror(errno));
        if (child == 0) {
            become(fields[0], fields[1], fields[2], fields[3]);
            return true;
        }
        int wstatus = 0;
        while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
        }
        record(fields[0], wstatus);
    }
    _exit(0);
}

} // namespace modsim
