// Whether the emulator can be preloaded into a program. One it cannot be
// would run on the machine's real bus, where 0x50 may be a memory module's
// SPD EEPROM or a monitor's EDID, and -c would offer to write into it: a
// program for another machine than the library, a static one, a
// set-user-ID or set-group-ID one, one with file capabilities (the loader
// preloads nothing into those), or a file that is neither an ELF program
// nor a #! script (a shell would run it itself).

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "launcher.h"

namespace launcher {

namespace {

enum { EI_CLASS = 4, EI_DATA = 5, ELFCLASS64 = 2, ELFDATA2MSB = 2, PT_INTERP = 3 };

// What an ELF header says of its machine.
struct elf_kind {
    int elf_class, data, machine;
};

uint64_t field(const uint8_t *bytes, int size, int data)
{
    uint64_t value = 0;
    for (int i = 0; i < size; i++)
        value = data == ELFDATA2MSB ? value << 8 | bytes[i] : value | (uint64_t)bytes[i] << (8 * i);
    return value;
}

// An unsigned field of the file at an offset, in its byte order; false
// where the file is shorter.
bool read_field(int fd, uint64_t offset, int size, int data, uint64_t *value)
{
    uint8_t bytes[8];
    if (pread(fd, bytes, (size_t)size, (off_t)offset) != size)
        return false;
    *value = field(bytes, size, data);
    return true;
}

// The kind of an ELF file, false for any other file.
bool read_kind(int fd, elf_kind *kind)
{
    uint8_t ident[20];
    if (pread(fd, ident, sizeof ident, 0) != (ssize_t)sizeof ident || memcmp(ident, "\177ELF", 4) != 0)
        return false;
    kind->elf_class = ident[EI_CLASS];
    kind->data = ident[EI_DATA];
    kind->machine = (int)field(ident + 18, 2, kind->data);
    return true;
}

void describe(const elf_kind &kind, char *text, size_t size)
{
    static const struct {
        int machine;
        const char *name;
    } machines[] = {{3, "i386"},   {8, "MIPS"},      {20, "PowerPC"}, {40, "ARM"},
                    {62, "x86-64"}, {183, "AArch64"}, {243, "RISC-V"}};
    char name[32];
    snprintf(name, sizeof name, "machine %d", kind.machine);
    for (const auto &m : machines)
        if (m.machine == kind.machine)
            snprintf(name, sizeof name, "%s", m.name);
    snprintf(text, size, "%s %s %s", kind.elf_class == ELFCLASS64 ? "64-bit" : "32-bit",
             kind.data == ELFDATA2MSB ? "big-endian" : "little-endian", name);
}

// Whether the program headers hold a PT_INTERP: a program without one
// (static, or static-pie) loads no library at all.
bool has_interpreter(int fd, const elf_kind &kind)
{
    const bool wide = kind.elf_class == ELFCLASS64;
    uint64_t at, size, count;
    if (!read_field(fd, wide ? 32 : 28, wide ? 8 : 4, kind.data, &at) ||
        !read_field(fd, wide ? 54 : 42, 2, kind.data, &size) || !read_field(fd, wide ? 56 : 44, 2, kind.data, &count))
        return false;
    for (uint64_t i = 0; i < count; i++) {
        uint64_t type;
        if (!read_field(fd, at + i * size, 4, kind.data, &type))
            return false;
        if (type == PT_INTERP)
            return true;
    }
    return false;
}

const char would[] = "so it would reach the real bus";

} // namespace

void find_program(const char *name, char *path, size_t size)
{
    if (strchr(name, '/')) {
        snprintf(path, size, "%s", name);
        return;
    }
    const char *search = getenv("PATH");
    if (!search)
        search = "/usr/bin:/bin";
    for (;;) {
        const char *colon = strchr(search, ':');
        size_t length = colon ? (size_t)(colon - search) : strlen(search);
        if (length == 0)
            snprintf(path, size, "./%s", name);
        else
            snprintf(path, size, "%.*s/%s", (int)length, search, name);
        struct stat st;
        if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0)
            return;
        if (!colon)
            break;
        search = colon + 1;
    }
    end(NOT_FOUND, "%s: no such program", name);
}

void check_program(const char *program, const char *library)
{
    struct stat st;
    if (stat(program, &st) != 0 && errno == ENOENT)
        end(NOT_FOUND, "%s: no such program", program);
    if (stat(program, &st) != 0 || !S_ISREG(st.st_mode) || access(program, X_OK) != 0)
        end(CANNOT_RUN, "%s: not an executable file", program);
    if (st.st_mode & S_ISUID)
        refuse("%s is set-user-ID: the loader preloads nothing into it, %s", program, would);
    if (st.st_mode & S_ISGID)
        refuse("%s is set-group-ID: the loader preloads nothing into it, %s", program, would);
    if (getxattr(program, "security.capability", NULL, 0) >= 0)
        refuse("%s has file capabilities: the loader preloads nothing into it, %s", program, would);
    // What the program is can only be seen in a file modsim can read.
    int fd = open(program, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        refuse("%s is not readable: modsim cannot tell whether the emulator can be preloaded into it", program);
    elf_kind kind;
    if (!read_kind(fd, &kind)) {
        char start[2] = {0, 0};
        bool script = pread(fd, start, 2, 0) == 2 && start[0] == '#' && start[1] == '!';
        close(fd);
        // A script runs under an interpreter, which takes the preload;
        // whether it did is seen in the log.
        if (script)
            return;
        refuse("%s is neither an ELF program nor a #! script: the emulator cannot be preloaded into it", program);
    }
    int lib = open(library, O_RDONLY | O_CLOEXEC);
    elf_kind wanted = {};
    if (lib < 0 || !read_kind(lib, &wanted))
        refuse("%s: the emulator cannot be read: %s", library, strerror(lib < 0 ? errno : ENOEXEC));
    close(lib);
    if (kind.elf_class != wanted.elf_class || kind.data != wanted.data || kind.machine != wanted.machine) {
        char is[64], needs[64];
        describe(kind, is, sizeof is);
        describe(wanted, needs, sizeof needs);
        refuse("%s is a %s program and the emulator %s is for %s: it cannot be preloaded, so the program "
               "would reach the real bus",
               program, is, library, needs);
    }
    bool dynamic = has_interpreter(fd, kind);
    close(fd);
    if (!dynamic)
        refuse("%s is linked statically: nothing can be preloaded into it, %s", program, would);
}

} // namespace launcher
