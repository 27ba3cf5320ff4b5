// modsim: an SFP module on an emulated i2c-dev bus, preloaded into an
// unmodified program. It answers the device node's open, ioctl, read, write
// and close from module image files, logs every bus operation and injects the
// faults real buses show. Everything else passes through to the C library.
//
// Configuration, read once at load time from the environment:
//   MODSIM_A0=FILE      page A0h (0x50); a 512-byte file also supplies A2h
//   MODSIM_A2=FILE      page A2h (0x51)
//   MODSIM_FAULTS=LIST  comma-separated faults, see fault_help below
//   MODSIM_LOG=FILE     append one line per bus operation
//   MODSIM_DEVICE=PATH  the node to emulate (default: the one the programs are
//                       built for)
// An address without an image has no module: every transfer to it fails.

// The entries below are the C library's own symbols, so they are declared
// as the library exports them, not as a program built with 64-bit file
// offsets or times sees them (where glibc renames open to open64 and ioctl
// to __ioctl_time64): those names are caught separately.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS

#include <ctype.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// musl spells the large-file names as macros for the plain ones, and its
// ioctl takes an int request.
#ifdef __GLIBC__
#define MODSIM_LARGEFILE_ENTRIES 1
typedef unsigned long ioctl_request;
#else
#define MODSIM_LARGEFILE_ENTRIES 0
#undef open64
#undef openat64
typedef int ioctl_request;
#endif

#ifndef MODSIM_DEFAULT_DEVICE
#define MODSIM_DEFAULT_DEVICE "/dev/i2c-0"
#endif

namespace {

enum { ADDRESS_COUNT = 128, MAX_FDS = 4096, LOG_FD_FLOOR = 200 };

struct module {
    int present;
    uint8_t memory[256];
    uint8_t pointer;      // the EEPROM's address counter
    long bytes_answered;  // data bytes moved since the process started
    long stop_after;      // stops answering after this many bytes; -1 never
    int stop_errno;
    int absent_errno;
    int bind_errno;       // a kernel driver holds the address
    int write_nack_errno; // data writes NACKed
    int writes_ignored;   // write-protected: ACKed but not stored
    int busy_transfers;   // write cycle: per write, NACK this many transfers
    int busy_errno;
    int busy_left;
    long exchange_after;  // swapped for exchange_memory after this many bytes; -1 never
    uint8_t exchange_memory[256];
    int stale_reads;      // after a data write, this many reads of its byte return the old value
    int stale_left;
    uint8_t stale_offset, stale_value;
};

struct handle {
    int open;
    int address; // bound 7-bit address; 0 before I2C_SLAVE, as in the kernel
};

module modules[ADDRESS_COUNT];
handle handles[MAX_FDS];
const char *device_path = MODSIM_DEFAULT_DEVICE;
int open_errno;
int smbus_only; // an SMBus controller (PIIX4 and its kind): no plain I2C transfers
int log_fd = -1;

typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);
typedef int (*ioctl_fn)(int, ioctl_request, ...);
typedef ssize_t (*read_fn)(int, void *, size_t);
typedef ssize_t (*write_fn)(int, const void *, size_t);
typedef int (*close_fn)(int);

template <typename F> F next_symbol(const char *name)
{
    return (F)dlsym(RTLD_NEXT, name);
}

open_fn real_open() { static open_fn f = next_symbol<open_fn>("open"); return f; }
openat_fn real_openat() { static openat_fn f = next_symbol<openat_fn>("openat"); return f; }
ioctl_fn real_ioctl() { static ioctl_fn f = next_symbol<ioctl_fn>("ioctl"); return f; }
read_fn real_read() { static read_fn f = next_symbol<read_fn>("read"); return f; }
write_fn real_write() { static write_fn f = next_symbol<write_fn>("write"); return f; }
close_fn real_close() { static close_fn f = next_symbol<close_fn>("close"); return f; }

const struct {
    const char *name;
    int value;
} errno_names[] = {
    {"EPERM", EPERM},         {"ENOENT", ENOENT},       {"EIO", EIO},
    {"ENXIO", ENXIO},         {"EAGAIN", EAGAIN},       {"EACCES", EACCES},
    {"EBUSY", EBUSY},         {"ENODEV", ENODEV},       {"EINVAL", EINVAL},
    {"ENOTTY", ENOTTY},       {"ETIMEDOUT", ETIMEDOUT}, {"EREMOTEIO", EREMOTEIO},
    {"EOPNOTSUPP", EOPNOTSUPP}, {"EPROTO", EPROTO},
};

const char *errno_name(int value)
{
    for (const auto &e : errno_names)
        if (e.value == value)
            return e.name;
    static char number[16];
    snprintf(number, sizeof number, "%d", value);
    return number;
}

[[noreturn]] void fatal(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char line[1100];
    int n = snprintf(line, sizeof line, "modsim: %s\n", text);
    if (real_write())
        real_write()(2, line, (size_t)n);
    _exit(125);
}

void log_line(const char *format, ...)
{
    if (log_fd < 0)
        return;
    char line[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (n > (int)sizeof line - 2)
        n = (int)sizeof line - 2;
    line[n++] = '\n';
    real_write()(log_fd, line, (size_t)n);
}

// Descriptors the emulator opens for itself go high, out of the way of the
// numbers the program expects the kernel to hand out.
int move_high(int fd)
{
    int high = fcntl(fd, F_DUPFD_CLOEXEC, LOG_FD_FLOOR);
    real_close()(fd);
    return high;
}

// ---- module images --------------------------------------------------------

size_t read_file(const char *path, uint8_t *buffer, size_t size)
{
    int fd = real_open()(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fatal("%s: %s", path, strerror(errno));
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        fatal("%s: is a directory, not a module image", path);
    size_t total = 0;
    for (;;) {
        ssize_t n = real_read()(fd, buffer + total, size - total);
        if (n < 0)
            fatal("%s: %s", path, strerror(errno));
        if (n == 0)
            break;
        total += (size_t)n;
        if (total == size)
            fatal("%s: too large for a module image", path);
    }
    real_close()(fd);
    return total;
}

int hex_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = tolower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Text dumps: rows "00: 03 04 07 ..." as i2cdump's byte mode prints them, or
// "00:  03  04  07 ..." as the inspector's -d file does. Each row label is
// followed by 16 two-digit bytes; whatever comes after them (the character
// column) is ignored. All 16 rows must be there.
int parse_text_dump(const char *path, const uint8_t *text, size_t length, uint8_t *page)
{
    int rows_seen[16] = {0};
    int rows = 0;
    size_t i = 0;
    while (i < length) {
        size_t end = i;
        while (end < length && text[end] != '\n')
            end++;
        const uint8_t *line = text + i;
        size_t n = end - i;
        i = end + 1;
        if (n < 3 || line[2] != ':' || hex_value(line[0]) < 0 || hex_value(line[1]) < 0)
            continue; // header or blank line
        int row = hex_value(line[0]) * 16 + hex_value(line[1]);
        if (row % 16 != 0)
            fatal("%s: row label %.2s is not a multiple of 0x10", path, (const char *)line);
        size_t p = 3;
        for (int b = 0; b < 16; b++) {
            while (p < n && line[p] == ' ')
                p++;
            if (p + 2 > n || hex_value(line[p]) < 0 || hex_value(line[p + 1]) < 0 ||
                (p + 2 < n && line[p + 2] != ' '))
                fatal("%s: row %.2s: byte %d is not two hex digits (XX marks a byte i2cdump "
                      "could not read)",
                      path, (const char *)line, b);
            page[row + b] = (uint8_t)(hex_value(line[p]) * 16 + hex_value(line[p + 1]));
            p += 2;
        }
        if (!rows_seen[row / 16]) {
            rows_seen[row / 16] = 1;
            rows++;
        }
    }
    return rows;
}

// Returns how many pages the file held (1 or 2).
int load_image(const char *path, uint8_t *first, uint8_t *second)
{
    static uint8_t buffer[65536];
    size_t size = read_file(path, buffer, sizeof buffer);
    if (size == 256) {
        memcpy(first, buffer, 256);
        return 1;
    }
    if (size == 512) {
        memcpy(first, buffer, 256);
        memcpy(second, buffer + 256, 256);
        return 2;
    }
    int rows = parse_text_dump(path, buffer, size, first);
    if (rows == 16)
        return 1;
    if (rows > 0)
        fatal("%s: a text dump needs all 16 rows 00: to f0:, found %d", path, rows);
    fatal("%s: %zu bytes is not a module image: give 256 bytes (one page), 512 bytes "
          "(A0h then A2h, as ethtool -m writes them raw), or the text of i2cdump's byte mode "
          "or of a modscope-generic -d dump",
          path, size);
}

// ---- faults -----------------------------------------------------------------

const char fault_help[] =
    "open=ERRNO            opening the device fails (ENOENT, EACCES, ...)\n"
    "bind[@ADDR]=ERRNO     I2C_SLAVE refused, e.g. EBUSY: a driver owns the address\n"
    "absent[@ADDR][=ERRNO] no module answers (ENXIO unless given)\n"
    "stop@ADDR=N[:ERRNO]   the module stops answering after N data bytes (ENXIO)\n"
    "nack-writes[@ADDR][=ERRNO]  data writes are NACKed (EREMOTEIO)\n"
    "ignore-writes[@ADDR]  data writes are ACKed but not stored (write-protected)\n"
    "busy[@ADDR]=K[:ERRNO] after each data write the next K transfers NACK (ENXIO)\n"
    "stale-reads[@ADDR]=K  after each data write the next K reads of that byte ACK\n"
    "                      and return its old value (a module still committing it)\n"
    "exchange@ADDR=N:FILE  after N data bytes the module is swapped for the page in FILE\n"
    "smbus-only            an SMBus-only adapter (PIIX4): plain read, write and\n"
    "                      I2C_RDWR fail with EOPNOTSUPP\n";

int parse_errno(const char *text, const char *fault)
{
    for (const auto &e : errno_names)
        if (strcmp(e.name, text) == 0)
            return e.value;
    char *end;
    long value = strtol(text, &end, 0);
    if (*text && !*end && value > 0 && value < 4096)
        return (int)value;
    fatal("fault '%s': '%s' is not an errno name or number", fault, text);
}

long parse_count(const char *text, const char *fault)
{
    char *end;
    long value = strtol(text, &end, 0);
    if (!*text || *end || value < 0)
        fatal("fault '%s': '%s' is not a count", fault, text);
    return value;
}

void apply_fault(char *fault)
{
    char original[128];
    snprintf(original, sizeof original, "%s", fault);
    char *value = strchr(fault, '=');
    if (value)
        *value++ = 0;
    char *at = strchr(fault, '@');
    int first = 0x03, last = ADDRESS_COUNT - 1;
    if (at) {
        *at++ = 0;
        char *end;
        long address = strtol(at, &end, 16);
        if (!*at || *end || address < 0 || address >= ADDRESS_COUNT)
            fatal("fault '%s': '%s' is not a 7-bit address", original, at);
        first = last = (int)address;
    }
    char *detail = value ? strchr(value, ':') : NULL;
    if (detail)
        *detail++ = 0;

    if (strcmp(fault, "open") == 0 && value && !at) {
        open_errno = parse_errno(value, original);
        return;
    }
    if (strcmp(fault, "smbus-only") == 0 && !value && !at) {
        smbus_only = 1;
        return;
    }
    for (int a = first; a <= last; a++) {
        module &m = modules[a];
        if (strcmp(fault, "bind") == 0 && value)
            m.bind_errno = parse_errno(value, original);
        else if (strcmp(fault, "absent") == 0 && !detail) {
            m.present = 0;
            if (value)
                m.absent_errno = parse_errno(value, original);
        } else if (strcmp(fault, "stop") == 0 && at && value) {
            m.stop_after = parse_count(value, original);
            if (detail)
                m.stop_errno = parse_errno(detail, original);
        } else if (strcmp(fault, "nack-writes") == 0 && !detail)
            m.write_nack_errno = value ? parse_errno(value, original) : EREMOTEIO;
        else if (strcmp(fault, "ignore-writes") == 0 && !value)
            m.writes_ignored = 1;
        else if (strcmp(fault, "stale-reads") == 0 && value && !detail)
            m.stale_reads = (int)parse_count(value, original);
        else if (strcmp(fault, "exchange") == 0 && at && value && detail && *detail) {
            m.exchange_after = parse_count(value, original);
            uint8_t unused[256];
            load_image(detail, m.exchange_memory, unused);
        } else if (strcmp(fault, "busy") == 0 && value) {
            m.busy_transfers = (int)parse_count(value, original);
            if (detail)
                m.busy_errno = parse_errno(detail, original);
        } else
            fatal("unknown fault '%s'; the faults are:\n%s", original, fault_help);
    }
}

__attribute__((constructor)) void modsim_init()
{
    for (module &m : modules) {
        m.stop_after = -1;
        m.stop_errno = ENXIO;
        m.absent_errno = ENXIO;
        m.busy_errno = ENXIO;
        m.exchange_after = -1;
    }
    const char *device = getenv("MODSIM_DEVICE");
    if (device && *device)
        device_path = device;

    const char *log_path = getenv("MODSIM_LOG");
    if (log_path && *log_path) {
        int fd = real_open()(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            fatal("%s: %s", log_path, strerror(errno));
        log_fd = move_high(fd);
    }

    const char *a0 = getenv("MODSIM_A0");
    const char *a2 = getenv("MODSIM_A2");
    if (a0 && *a0) {
        modules[0x50].present = 1;
        if (load_image(a0, modules[0x50].memory, modules[0x51].memory) == 2)
            modules[0x51].present = 1;
    }
    if (a2 && *a2) {
        uint8_t unused[256];
        if (load_image(a2, modules[0x51].memory, unused) != 1)
            fatal("%s: MODSIM_A2 takes one page, not a two-page file", a2);
        modules[0x51].present = 1;
    }

    const char *faults = getenv("MODSIM_FAULTS");
    if (faults && *faults) {
        static char list[1024];
        snprintf(list, sizeof list, "%s", faults);
        char *save = NULL;
        for (char *f = strtok_r(list, ",", &save); f; f = strtok_r(NULL, ",", &save))
            apply_fault(f);
    }
}

// ---- the bus ------------------------------------------------------------------

handle *our_handle(int fd)
{
    if (fd < 0 || fd >= MAX_FDS || !handles[fd].open)
        return NULL;
    return &handles[fd];
}

int fail(int error)
{
    errno = error;
    return -1;
}

// Whether the module at address takes part in one more transfer; the errno
// a real adapter reports when it does not.
int transfer_error(module &m)
{
    if (!m.present)
        return m.absent_errno;
    if (m.busy_left > 0) {
        m.busy_left--;
        return m.busy_errno;
    }
    if (m.stop_after >= 0 && m.bytes_answered >= m.stop_after)
        return m.stop_errno;
    return 0;
}

// A hot-plugged cage: once the module has moved its bytes, another one
// answers in its place.
void exchange_if_due(module &m)
{
    if (m.exchange_after < 0 || m.bytes_answered < m.exchange_after)
        return;
    memcpy(m.memory, m.exchange_memory, sizeof m.memory);
    m.exchange_after = -1;
    log_line("exchange addr=0x%02x after=%ld", (int)(&m - modules), m.bytes_answered);
}

int read_data_byte(module &m, uint8_t *value)
{
    int error = transfer_error(m);
    if (error)
        return error;
    exchange_if_due(m);
    if (m.stale_left > 0 && m.pointer == m.stale_offset) {
        m.stale_left--;
        *value = m.stale_value;
        m.pointer++;
    } else
        *value = m.memory[m.pointer++];
    m.bytes_answered++;
    return 0;
}

// A data write: stored unless NACKed or write-protected; then the write cycle.
int write_data_byte(module &m, uint8_t value, const char **note)
{
    int error = transfer_error(m);
    if (error)
        return error;
    if (m.write_nack_errno)
        return m.write_nack_errno;
    exchange_if_due(m);
    *note = "";
    m.stale_offset = m.pointer;
    m.stale_value = m.memory[m.pointer];
    m.stale_left = m.stale_reads;
    if (m.writes_ignored)
        *note = " ignored";
    else
        m.memory[m.pointer] = value;
    m.pointer++;
    m.bytes_answered++;
    m.busy_left = m.busy_transfers;
    return 0;
}

int smbus(int fd, handle &h, i2c_smbus_ioctl_data *args)
{
    module &m = modules[h.address];
    const int a = h.address;
    int reading = args->read_write == I2C_SMBUS_READ;
    i2c_smbus_data *data = args->data;
    int error = 0;
    const char *note = "";

    switch (args->size) {
    case I2C_SMBUS_QUICK:
        error = transfer_error(m);
        log_line("smbus-quick fd=%d addr=0x%02x%s%s", fd, a, error ? " fail=" : "",
                 error ? errno_name(error) : "");
        break;
    case I2C_SMBUS_BYTE:
        if (reading) {
            uint8_t offset = m.pointer;
            error = read_data_byte(m, &data->byte);
            if (error)
                log_line("smbus-read-byte fd=%d addr=0x%02x off=0x%02x fail=%s", fd, a, offset,
                         errno_name(error));
            else
                log_line("smbus-read-byte fd=%d addr=0x%02x off=0x%02x val=0x%02x", fd, a, offset,
                         data->byte);
        } else {
            error = transfer_error(m);
            if (!error)
                m.pointer = args->command;
            log_line("smbus-write-byte fd=%d addr=0x%02x off=0x%02x%s%s", fd, a, args->command,
                     error ? " fail=" : "", error ? errno_name(error) : "");
        }
        break;
    case I2C_SMBUS_BYTE_DATA:
        if (reading) {
            // A random read: the offset is written, then one byte read.
            uint8_t saved = m.pointer;
            m.pointer = args->command;
            error = read_data_byte(m, &data->byte);
            if (error)
                m.pointer = saved;
            if (error)
                log_line("smbus-read-byte-data fd=%d addr=0x%02x off=0x%02x fail=%s", fd, a,
                         args->command, errno_name(error));
            else
                log_line("smbus-read-byte-data fd=%d addr=0x%02x off=0x%02x val=0x%02x", fd, a,
                         args->command, data->byte);
        } else {
            uint8_t saved = m.pointer;
            m.pointer = args->command;
            error = write_data_byte(m, data->byte, &note);
            if (error)
                m.pointer = saved;
            log_line("smbus-write-byte-data fd=%d addr=0x%02x off=0x%02x val=0x%02x%s%s%s", fd, a,
                     args->command, data->byte, note, error ? " fail=" : "",
                     error ? errno_name(error) : "");
        }
        break;
    case I2C_SMBUS_WORD_DATA:
        if (reading) {
            uint8_t lo = 0, hi = 0;
            m.pointer = args->command;
            error = read_data_byte(m, &lo);
            if (!error)
                error = read_data_byte(m, &hi);
            if (!error)
                data->word = (uint16_t)(lo | hi << 8); // SMBus words go low byte first
            log_line("smbus-read-word-data fd=%d addr=0x%02x off=0x%02x%s%s", fd, a, args->command,
                     error ? " fail=" : "", error ? errno_name(error) : "");
        } else {
            error = EOPNOTSUPP;
            log_line("smbus-write-word-data fd=%d addr=0x%02x fail=EOPNOTSUPP", fd, a);
        }
        break;
    default:
        error = EOPNOTSUPP;
        log_line("smbus-size-%u fd=%d addr=0x%02x fail=EOPNOTSUPP", args->size, fd, a);
        break;
    }
    return error ? fail(error) : 0;
}

// Combined transfers: a write message sets the pointer (and writes data), a
// read message reads from it. Logged so that tests can see who used them.
int rdwr(int fd, i2c_rdwr_ioctl_data *set)
{
    if (smbus_only) {
        log_line("rdwr fd=%d msgs=%u fail=EOPNOTSUPP", fd, set->nmsgs);
        return fail(EOPNOTSUPP);
    }
    log_line("rdwr fd=%d msgs=%u", fd, set->nmsgs);
    for (unsigned i = 0; i < set->nmsgs; i++) {
        i2c_msg &msg = set->msgs[i];
        if (msg.addr >= ADDRESS_COUNT || (msg.flags & I2C_M_TEN))
            return fail(EINVAL);
        module &m = modules[msg.addr];
        int error = transfer_error(m);
        if (error)
            return fail(error);
        if (msg.flags & I2C_M_RD) {
            for (unsigned b = 0; b < msg.len; b++)
                if ((error = read_data_byte(m, &msg.buf[b])) != 0)
                    return fail(error);
            log_line("rdwr-read addr=0x%02x len=%u", msg.addr, msg.len);
        } else if (msg.len > 0) {
            m.pointer = msg.buf[0];
            for (unsigned b = 1; b < msg.len; b++) {
                const char *note = "";
                if ((error = write_data_byte(m, msg.buf[b], &note)) != 0)
                    return fail(error);
                log_line("rdwr-write addr=0x%02x off=0x%02x val=0x%02x%s", msg.addr,
                         (uint8_t)(m.pointer - 1), msg.buf[b], note);
            }
        }
    }
    return (int)set->nmsgs;
}

int our_ioctl(int fd, handle &h, unsigned long request, void *arg)
{
    switch (request) {
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE: {
        unsigned long address = (unsigned long)arg;
        const char *name = request == I2C_SLAVE ? "bind" : "bind-force";
        if (address >= ADDRESS_COUNT) {
            log_line("%s fd=%d addr=0x%lx fail=EINVAL", name, fd, address);
            return fail(EINVAL);
        }
        int error = request == I2C_SLAVE ? modules[address].bind_errno : 0;
        if (error) {
            log_line("%s fd=%d addr=0x%02lx fail=%s", name, fd, address, errno_name(error));
            return fail(error);
        }
        h.address = (int)address;
        log_line("%s fd=%d addr=0x%02lx", name, fd, address);
        return 0;
    }
    case I2C_FUNCS:
        // As i2c-piix4 reports itself, or as the i2c core reports a plain
        // I2C adapter whose SMBus transfers it emulates.
        *(unsigned long *)arg = smbus_only ? I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE |
                                                 I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA |
                                                 I2C_FUNC_SMBUS_BLOCK_DATA
                                           : I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
        log_line("funcs fd=%d", fd);
        return 0;
    case I2C_SMBUS:
        return smbus(fd, h, (i2c_smbus_ioctl_data *)arg);
    case I2C_RDWR:
        return rdwr(fd, (i2c_rdwr_ioctl_data *)arg);
    case I2C_TENBIT:
        return arg ? fail(EOPNOTSUPP) : 0;
    case I2C_PEC:
    case I2C_RETRIES:
    case I2C_TIMEOUT:
        return 0;
    default:
        log_line("ioctl fd=%d request=0x%lx fail=ENOTTY", fd, request);
        return fail(ENOTTY);
    }
}

int open_device(const char *path, int flags)
{
    if (open_errno) {
        log_line("open %s fail=%s", path, errno_name(open_errno));
        return fail(open_errno);
    }
    // A real descriptor, so that numbering and inheritance are the kernel's.
    int fd = real_open()("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0)
        return fd;
    if (fd >= MAX_FDS) {
        real_close()(fd);
        return fail(EMFILE);
    }
    handles[fd].open = 1;
    handles[fd].address = 0;
    log_line("open %s fd=%d", path, fd);
    return fd;
}

int is_device(const char *path)
{
    return path && strcmp(path, device_path) == 0;
}

mode_t mode_argument(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

} // namespace

// ---- the intercepted entries ------------------------------------------------------

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    if (is_device(path))
        return open_device(path, flags);
    return real_open()(path, flags, mode);
}

#if MODSIM_LARGEFILE_ENTRIES
int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    if (is_device(path))
        return open_device(path, flags);
    return real_open()(path, flags | O_LARGEFILE, mode);
}

int __open_2(const char *path, int flags)
{
    if (is_device(path))
        return open_device(path, flags);
    return real_open()(path, flags);
}

int __open64_2(const char *path, int flags)
{
    if (is_device(path))
        return open_device(path, flags);
    return real_open()(path, flags | O_LARGEFILE);
}

#endif

int openat(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    if (is_device(path))
        return open_device(path, flags);
    return real_openat()(dir, path, flags, mode);
}

#if MODSIM_LARGEFILE_ENTRIES
int openat64(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    if (is_device(path))
        return open_device(path, flags);
    return real_openat()(dir, path, flags | O_LARGEFILE, mode);
}

int __openat_2(int dir, const char *path, int flags)
{
    if (is_device(path))
        return open_device(path, flags);
    return real_openat()(dir, path, flags);
}

int __openat64_2(int dir, const char *path, int flags)
{
    if (is_device(path))
        return open_device(path, flags);
    return real_openat()(dir, path, flags | O_LARGEFILE);
}

#endif

int ioctl(int fd, ioctl_request request, ...)
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    handle *h = our_handle(fd);
    if (!h)
        return real_ioctl()(fd, request, arg);
    return our_ioctl(fd, *h, (unsigned long)(unsigned)request, arg);
}

#ifdef __GLIBC__
// A 32-bit program built with 64-bit times calls this in place of ioctl.
int __ioctl_time64(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    handle *h = our_handle(fd);
    if (h)
        return our_ioctl(fd, *h, request, arg);
    static ioctl_fn real = next_symbol<ioctl_fn>("__ioctl_time64");
    return (real ? real : real_ioctl())(fd, request, arg);
}
#endif

ssize_t read(int fd, void *buffer, size_t count)
{
    handle *h = our_handle(fd);
    if (!h)
        return real_read()(fd, buffer, count);
    module &m = modules[h->address];
    if (smbus_only) {
        log_line("read fd=%d addr=0x%02x len=%zu fail=EOPNOTSUPP", fd, h->address, count);
        return fail(EOPNOTSUPP);
    }
    uint8_t offset = m.pointer;
    uint8_t *bytes = (uint8_t *)buffer;
    for (size_t i = 0; i < count; i++) {
        int error = read_data_byte(m, &bytes[i]);
        if (error) {
            log_line("read fd=%d addr=0x%02x off=0x%02x len=%zu fail=%s", fd, h->address, offset,
                     count, errno_name(error));
            return fail(error);
        }
    }
    if (count == 1)
        log_line("read fd=%d addr=0x%02x off=0x%02x val=0x%02x", fd, h->address, offset, bytes[0]);
    else
        log_line("read fd=%d addr=0x%02x off=0x%02x len=%zu", fd, h->address, offset, count);
    return (ssize_t)count;
}

#ifdef __GLIBC__
ssize_t __read_chk(int fd, void *buffer, size_t count, size_t buffer_size)
{
    if (count > buffer_size)
        abort();
    return read(fd, buffer, count);
}
#endif

// The first byte sets the address counter; any further bytes are data.
ssize_t write(int fd, const void *buffer, size_t count)
{
    handle *h = our_handle(fd);
    if (!h)
        return real_write()(fd, buffer, count);
    module &m = modules[h->address];
    if (smbus_only) {
        log_line("write fd=%d addr=0x%02x len=%zu fail=EOPNOTSUPP", fd, h->address, count);
        return fail(EOPNOTSUPP);
    }
    const uint8_t *bytes = (const uint8_t *)buffer;
    int error = count ? transfer_error(m) : 0;
    if (error) {
        log_line("write fd=%d addr=0x%02x len=%zu fail=%s", fd, h->address, count,
                 errno_name(error));
        return fail(error);
    }
    if (count == 0)
        return 0;
    m.pointer = bytes[0];
    log_line("write fd=%d addr=0x%02x off=0x%02x", fd, h->address, bytes[0]);
    for (size_t i = 1; i < count; i++) {
        const char *note = "";
        uint8_t offset = m.pointer;
        error = write_data_byte(m, bytes[i], &note);
        log_line("write-data fd=%d addr=0x%02x off=0x%02x val=0x%02x%s%s%s", fd, h->address,
                 offset, bytes[i], note, error ? " fail=" : "", error ? errno_name(error) : "");
        if (error)
            return fail(error);
    }
    return (ssize_t)count;
}

int close(int fd)
{
    handle *h = our_handle(fd);
    if (h) {
        h->open = 0;
        log_line("close fd=%d", fd);
    }
    return real_close()(fd);
}

} // extern "C"
