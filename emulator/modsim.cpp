// modsim: runs a program with an emulated SFP module on its i2c bus. It
// confines itself first (confine.cpp), then checks what it was given
// (inputs.cpp) and the program (program_check.cpp), starts the program with
// the emulator preloaded and ends with its status, or with 125 where the
// emulator's first line in the log does not show that it started there.
// Arguments are taken as they are, byte for byte: nothing goes through a
// shell.

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launcher.h"
#include "modsim.h"
#include "modsim_build.h"

namespace launcher {

namespace {

// Ends with the heading for the faults on purpose: usage() prints modsim::fault_help straight
// after it and then examples, so the three parts read as one text.
const char usage_text[] =
    "Usage: modsim [OPTION]... -- PROGRAM [ARGUMENT]...\n"
    "Runs PROGRAM with an emulated SFP/SFP+ module answering on " MODSIM_DEFAULT_DEVICE ".\n"
    "\n"
    "  --a0 FILE      page A0h (address 0x50); a 512-byte file holds A0h then A2h\n"
    "  --a2 FILE      page A2h (address 0x51); of a 512-byte file, its second page\n"
    "  --empty        an empty cage: no module answers at all\n"
    "  --fault FAULT  inject a bus fault; may be given more than once\n"
    "  --log FILE     append a first line when the emulator starts, then one\n"
    "                 line per bus operation, to FILE\n"
    "  --device PATH  emulate PATH instead of " MODSIM_DEFAULT_DEVICE "; given again,\n"
    "                 another cage at PATH, up to 8: the --a0, --a2, --empty\n"
    "                 and --fault options after it are that cage's\n"
    "  --unconfined   where the kernel's confinement is missing, run the program\n"
    "                 even though the machine has i2c-dev nodes\n"
    "  --help         show this text\n"
    "\n"
    "PROGRAM is found through PATH. The run ends with its status; with 2 for an\n"
    "option, image, fault or log that cannot be used; with 125 when the program\n"
    "is refused, when modsim cannot confine it, or when the emulator did not\n"
    "start in it; with 126 or 127 for a program that cannot be run or is not\n"
    "found. Images and the log must be regular files, named without a final\n"
    "symbolic link.\n"
    "\n"
    "A program the emulator cannot be preloaded into is refused: one for\n"
    "another machine than the emulator, a static one, a set-user-ID or\n"
    "set-group-ID one, one with file capabilities. So is a run that would\n"
    "inherit a descriptor of an i2c-dev node. The emulator itself opens no\n"
    "i2c-dev node but its own.\n"
    "\n"
    "What modsim protects: before it reads a file or starts anything, it\n"
    "confines itself, and so the program and everything the program starts\n"
    "(Landlock, seccomp, capabilities). Of /dev only null, zero, full, random,\n"
    "urandom, tty, ptmx, pts/ and shm/ can be opened; no device node can be made\n"
    "anywhere; /sys is read-only, and so is /proc for a program run as root;\n"
    "CAP_SYS_MODULE and CAP_SYS_RAWIO are dropped; TIOCSTI and TIOCLINUX are\n"
    "refused; with Landlock ABI 6 or later, no signal reaches a process outside\n"
    "the run and no abstract unix socket outside it is reached. A run is\n"
    "refused (125) where pts/ or shm/ holds an i2c-dev node. These walls are\n"
    "probed before the program starts, and the log's first line says what\n"
    "held. Where they do not, a machine with an i2c-dev node is refused (125)\n"
    "unless --unconfined is given, which leaves the emulator's own checks of\n"
    "what a dynamic program does through the C library.\n"
    "\n"
    "What it does not protect: what acts outside the run's own processes. An\n"
    "i2c-dev node made outside /dev before the run opens; a descriptor sent in\n"
    "by a process outside the run works; files the program changes (its build\n"
    "tree, a PATH folder, /etc as root) are used by later runs outside modsim;\n"
    "and /sys can be read, where a bus may be reached without i2c-dev (an\n"
    "eeprom file).\n"
    "\n"
    "An image is 256 bytes (one page), 512 bytes (A0h then A2h, as\n"
    "'ethtool -m DEV raw on' writes them), the text of 'i2cdump -y 0 0x50 b',\n"
    "or a file written by 'modscope-generic -d FILE'. An address without an\n"
    "image has no module behind it.\n"
    "\n"
    "Faults (ADDR in hex, e.g. 51; ERRNO a name such as EREMOTEIO or a number):\n";

const char examples[] = "\n"
                        "Examples:\n"
                        "  modsim --a0 samples/sr-10g-lc.bin -- modscope-generic -r\n"
                        "  modsim --a0 samples/sr-10g-lc.bin --fault stop@50=40 -- modreport\n"
                        "  modsim --a0 module.bin --log bus.log -- i2cdump -y 0 0x50 b\n"
                        "  modsim --a0 samples/sr-10g-lc.bin --fault other@51=110:10 -- modreport\n";

void usage(void)
{
    fputs(usage_text, stdout);
    // Walks fault_help line by line to indent each by two spaces. Each line, the last one too,
    // must end in a newline: strchr finds the end of the line by it, and the loop stops at the
    // terminating zero that follows.
    for (const char *line = modsim::fault_help; *line;) {
        const char *next = strchr(line, '\n');
        printf("  %.*s\n", (int)(next - line), line);
        line = next + 1;
    }
    fputs(examples, stdout);
}

// What the options say of a cage.
struct cage {
    // A NULL a0 or a2 means that option was not given. A NULL device leaves MODSIM_DEVICE unset
    // for this cage.
    const char *a0, *a2, *device;
    bool empty;
    // The cage's --fault values joined by commas, the form apply_faults takes; add_fault keeps it
    // within bounds.
    char faults[1024];
};

// Zeroed at start, so a cage has no image, no device and no faults until an option sets them.
// Entries from cage_count on stay unused.
cage cages[modsim::BUS_MAX];
// Starts at 1 because options given before any --device already describe cage 0.
int cage_count = 1;
// NULL when --log is absent; main then keeps the log in the private folder, since it needs one in
// any case to see whether the emulator started.
const char *log_option;
bool unconfined;

void add_fault(cage &c, const char *fault)
{
    // Two bytes are reserved beyond the text, for the comma and the terminating zero. The comma is
    // counted even for the first fault, so a single fault may have at most 1022 characters.
    size_t used = strlen(c.faults);
    if (used + strlen(fault) + 2 > sizeof c.faults)
        bad_input("--fault %s: too many faults for one cage", fault);
    snprintf(c.faults + used, sizeof c.faults - used, "%s%s", used ? "," : "", fault);
}

// The options up to the program; the index of its name.
int parse_options(int argc, char **argv)
{
    // Counts the --device options, because the first one names cage 0 and only later ones open a
    // new cage. With "--a0 x --device P --device Q --a0 y", x belongs to cage 0 at P and y to cage
    // 1 at Q.
    int devices = 0;
    int i = 1;
    for (; i < argc; i++) {
        const char *option = argv[i];
        // Looked up afresh for each option, so that options following a --device land in the cage
        // it opened.
        cage &c = cages[cage_count - 1];
        bool takes_value = strcmp(option, "--a0") == 0 || strcmp(option, "--a2") == 0 ||
                           strcmp(option, "--fault") == 0 || strcmp(option, "--log") == 0 ||
                           strcmp(option, "--device") == 0;
        if (takes_value && i + 1 >= argc)
            bad_input("%s needs %s", option,
                      strcmp(option, "--fault") == 0 ? "a FAULT" : strcmp(option, "--device") == 0 ? "a path" : "a file");
        // Steps past the value, which is taken whatever it looks like, even with a leading dash.
        // The check above guarantees that argv[i] exists here.
        const char *value = takes_value ? argv[++i] : NULL;
        if (strcmp(option, "--a0") == 0 || strcmp(option, "--a2") == 0) {
            // Tested here and again under --empty, so the conflict is caught in either order. An
            // image option repeated for the same cage replaces the earlier value.
            if (c.empty)
                bad_input("%s: the cage is empty (--empty): give its image or --empty, not both", option);
            (option[3] == '0' ? c.a0 : c.a2) = value;
        } else if (strcmp(option, "--empty") == 0) {
            if (c.a0 || c.a2)
                bad_input("--empty: the cage has an image (%s): give its image or --empty, not both",
                          c.a0 ? c.a0 : c.a2);
            c.empty = true;
        } else if (strcmp(option, "--fault") == 0)
            add_fault(c, value);
        else if (strcmp(option, "--log") == 0)
            log_option = value;
        else if (strcmp(option, "--device") == 0) {
            if (devices > 0) {
                // Checked before the increment, so cages[cage_count - 1] stays inside the array:
                // the ninth --device is refused.
                if (cage_count == modsim::BUS_MAX)
                    bad_input("at most %d cages", modsim::BUS_MAX);
                cage_count++;
            }
            devices++;
            cages[cage_count - 1].device = value;
        } else if (strcmp(option, "--unconfined") == 0)
            unconfined = true;
        else if (strcmp(option, "--help") == 0 || strcmp(option, "-h") == 0) {
            usage();
            exit(0);
        } else if (strcmp(option, "--") == 0)
            return i + 1;
        else if (option[0] == '-' && option[1])
            bad_input("unknown option %s", option);
        else
            return i;
    }
    // Reached when the options run out or "--" is missing its program: the index is then argc,
    // which main reports as no program to run. A lone "-" counts as a program name, not an option.
    return i;
}

// Relative paths stay valid whatever folder the program changes to.
void absolute(const char *path, char *out, size_t size)
{
    char here[PATH_MAX];
    // If the current folder cannot be determined, the path is passed on as it was given.
    if (path[0] == '/' || !getcwd(here, sizeof here))
        snprintf(out, size, "%s", path);
    else
        snprintf(out, size, "%s/%s", here, path);
}

// Indexed by cage, then page: 0 for the --a0 file, 1 for the --a2 file. An empty string means no
// image, and set() then removes the variable.
char paths[modsim::BUS_MAX][2][PATH_MAX];

void set(const char *name, int cage_index, const char *value)
{
    char numbered[64];
    // Cage 0 uses the plain name and later cages a suffix: MODSIM_A0 for the first, MODSIM_A0_1
    // for the second.
    if (cage_index == 0)
        snprintf(numbered, sizeof numbered, "%s", name);
    else
        snprintf(numbered, sizeof numbered, "%s_%d", name, cage_index);
    // A missing or empty value removes the variable instead of skipping it, so one inherited from
    // the caller's environment cannot describe a cage this run does not have.
    if (value && *value)
        setenv(numbered, value, 1);
    else
        unsetenv(numbered);
}

// The images and faults of each cage, checked and handed to the preload
// with the files' device and inode numbers.
void describe_cages(void)
{
    // Goes over all eight possible cages, not just those in use, so that the variables of unused
    // ones are cleared as well.
    for (int n = 0; n < modsim::BUS_MAX; n++) {
        const cage &c = cages[n];
        if (n < cage_count && !c.a0 && !c.a2 && !c.empty) {
            // Cage 0 may have no device path to name in the message; a later cage exists only
            // through a --device, so its path is set.
            if (n == 0)
                bad_input("no module image: give --a0 FILE (and --a2 FILE), or --empty for an empty cage");
            bad_input("no module image for %s: give --a0 FILE (and --a2 FILE), or --empty", c.device);
        }
        const char *images[2] = {c.a0, c.a2};
        const char *names[2] = {"MODSIM_A0", "MODSIM_A2"};
        const char *ids[2] = {"MODSIM_A0_ID", "MODSIM_A2_ID"};
        for (int page = 0; page < 2; page++) {
            char id[64] = "";
            paths[n][page][0] = 0;
            if (n < cage_count && images[page]) {
                // Checked under the name the user typed, so an error quotes that name; the
                // absolute form is only for the preload. The id lets the preload tell whether it
                // later opens the same file.
                check_image(images[page], id, sizeof id);
                absolute(images[page], paths[n][page], sizeof paths[n][page]);
            }
            set(names[page], n, paths[n][page]);
            set(ids[page], n, id);
        }
        // Applied to modsim's own copy of the bus merely to validate the list. The preload gets
        // the text through MODSIM_FAULTS.
        if (n < cage_count && c.faults[0])
            check_faults(n, c.faults);
        set("MODSIM_FAULTS", n, n < cage_count ? c.faults : NULL);
        set("MODSIM_DEVICE", n, n < cage_count ? c.device : NULL);
    }
}

// Whether the log, from where it ended before the run, holds the
// emulator's first line for the program's process.
bool emulator_started(int log, off_t from, pid_t pid)
{
    char wanted[64];
    // The trailing space is part of the match: without it, looking for pid=12 would also accept a
    // line for pid=123.
    int length = snprintf(wanted, sizeof wanted, "modsim started pid=%d ", (int)pid);
    static char text[1 << 16];
    // Kept across reads, so a line split between two 64 KiB blocks still matches. The text must
    // begin a line, so after a mismatch the rest of that line is skipped and no backtracking is
    // needed.
    int matched = 0; // of wanted at the start of this line; -1 past a mismatch
    for (off_t at = from;;) {
        // Reads at an explicit offset, so the descriptor's own position does not matter. End of
        // file and a read error both count as not started.
        ssize_t n = pread(log, text, sizeof text, at);
        if (n <= 0)
            return false;
        for (ssize_t i = 0; i < n; i++) {
            if (matched >= 0 && text[i] == wanted[matched]) {
                if (++matched == length)
                    return true;
                continue;
            }
            // A newline reaches this point because wanted contains none, and it rearms the match
            // for the next line.
            matched = text[i] == '\n' ? 0 : -1;
        }
        at += n;
    }
}

// Set in the parent before the handlers are installed, so pass_on has a pid to signal.
pid_t child;

// A signal meant to end the run goes to the program, whose status then ends
// it, so that modsim still removes its own files: as a shell runs a
// foreground command, a terminal's interrupt (which the program gets too)
// is ignored here.
void pass_on(int signal_number)
{
    if (child > 0)
        kill(child, signal_number);
}

char private_folder[PATH_MAX];
// Stays empty when the user gave --log, which keeps remove_own_files from deleting the user's
// file.
char own_log[PATH_MAX + 16];

// The run's own files go with it, whatever ends it.
void remove_own_files(void)
{
    if (own_log[0])
        unlink(own_log);
    // Comes after the unlink because rmdir removes only an empty folder.
    rmdir(private_folder);
}

} // namespace

namespace {

[[noreturn]] void say(int status, const char *after, const char *format, va_list args)
{
    // Flushed first so that text already written to standard output comes before the message when
    // both go to the same place.
    fflush(stdout);
    fputs("modsim: ", stderr);
    vfprintf(stderr, format, args);
    fputs(after, stderr);
    // Uses exit, so handlers registered with atexit run and the run's own files are removed on a
    // refusal too.
    exit(status);
}

} // namespace

void end(int status, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say(status, "\n", format, args);
}

void refuse(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say(REFUSED, "\n", format, args);
}

void bad_input(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say(BAD_INPUT, "\nTry 'modsim --help'.\n", format, args);
}

} // namespace launcher

using namespace launcher;

int main(int argc, char **argv)
{
    // Only looks at the argument strings and opens no file, so it can run before the confinement.
    int first = parse_options(argc, argv);
    if (first >= argc)
        bad_input("no program to run");

    char outcome[64];
    // Must come before any image or log is opened. It also fills private_folder, which the cleanup
    // registered next depends on.
    confine_self(unconfined, outcome, sizeof outcome, private_folder, sizeof private_folder);
    atexit(remove_own_files);

    // Inside the walls from here on.
    describe_cages();
    char log_path[PATH_MAX + 16], log_id[64];
    if (log_option)
        absolute(log_option, log_path, sizeof log_path);
    else {
        snprintf(own_log, sizeof own_log, "%s/bus.log", private_folder);
        snprintf(log_path, sizeof log_path, "%s", own_log);
    }
    // The log's length before the run. emulator_started reads from here, so a line left by an
    // earlier run with the same pid is not taken for this one.
    off_t logged = 0;
    int log = open_log(log_path, log_id, sizeof log_id, &logged);

    char program[PATH_MAX];
    find_program(argv[first], program, sizeof program);
    check_program(program, MODSIM_LIBRARY);

    // These variables must be set before the fork, since the program receives them through its
    // inherited environment.
    setenv("MODSIM_LOG", log_path, 1);
    setenv("MODSIM_LOG_ID", log_id, 1);
    setenv("MODSIM_CONFINEMENT", outcome, 1);
    // The library goes into the program alone, not into the user-mode
    // emulator that runs a program of another machine.
    static const char *const runner[] = {MODSIM_RUNNER_WORDS NULL};
    char preload[PATH_MAX + 16];
    snprintf(preload, sizeof preload, "LD_PRELOAD=%s", MODSIM_LIBRARY);
    int words = 0;
    while (runner[words])
        words++;
    // Room for the runner's words, "-E" and its value, the program, its arguments and a final
    // NULL. As first is at least 1, that is at most words + argc + 2 entries. calloc's zeroes
    // supply the NULL that exec needs.
    char **command = (char **)calloc((size_t)(words + argc + 4), sizeof *command);
    if (!command)
        refuse("no memory for the command");
    int at = 0;
    for (int i = 0; i < words; i++)
        command[at++] = (char *)runner[i];
    // With a runner, the library is named in its arguments, and LD_PRELOAD leaves the environment
    // so that the runner itself does not load it.
    if (words) {
        command[at++] = (char *)"-E";
        command[at++] = preload;
        unsetenv("LD_PRELOAD");
    } else {
        // Ahead of what the caller preloads, which stays.
        const char *others = getenv("LD_PRELOAD");
        // The two extra bytes are for the colon and the terminating zero.
        char *list = (char *)malloc(strlen(MODSIM_LIBRARY) + (others ? strlen(others) : 0) + 2);
        if (!list)
            refuse("no memory for the command");
        sprintf(list, "%s%s%s", MODSIM_LIBRARY, others && *others ? ":" : "", others && *others ? others : "");
        // modsim is already loaded, so this affects only what is executed from now on.
        setenv("LD_PRELOAD", list, 1);
    }
    // The path that find_program resolved, not the name as typed, so what runs is what
    // check_program examined.
    command[at++] = program;
    for (int i = first + 1; i < argc; i++)
        command[at++] = argv[i];

    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0)
        refuse("cannot start %s: %s", program, strerror(errno));
    if (pid > 0) {
        // Done in the parent alone: ignored signals stay ignored across exec, so setting them
        // before the fork would leave the program deaf to an interrupt from the terminal.
        child = pid;
        signal(SIGINT, SIG_IGN);
        signal(SIGQUIT, SIG_IGN);
        signal(SIGTERM, pass_on);
        signal(SIGHUP, pass_on);
    }
    if (pid == 0) {
        // The runner's name may need a search through PATH; the program's path is already
        // resolved.
        if (words)
            execvp(command[0], command);
        else
            execv(command[0], command);
        // Saved at once, because fprintf may change errno.
        int error = errno;
        fprintf(stderr, "modsim: %s: %s\n", command[0], strerror(error));
        // _exit skips the atexit handlers, which in this child would delete the log and folder
        // that the parent still uses.
        _exit(error == ENOENT ? NOT_FOUND : CANNOT_RUN);
    }
    int wait_status = 0;
    // Waits again when a signal handler such as pass_on interrupted the call.
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    // Follows the shell's convention for a program killed by a signal: SIGTERM, 15, gives 143.
    int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    // exec keeps the process id, so the pid from fork is the one the emulator's first line should
    // carry.
    bool started = emulator_started(log, logged, pid);
    close(log);
    if (!started) {
        // The emulator's own refusals say why.
        if (status != REFUSED)
            fprintf(stderr, "modsim: the emulator did not start in %s: it ran without the emulated bus\n", program);
        // Without that line the program's own status is dropped, even a 0, so a run that did not
        // use the emulated bus cannot pass for a success.
        return REFUSED;
    }
    return status;
}
