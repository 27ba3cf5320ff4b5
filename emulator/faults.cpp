// The fault list: what real buses do to the programs, named in MODSIM_FAULTS
// (or with --fault), comma-separated.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "modsim.h"

namespace modsim {

// Turns a comma-separated fault list into settings on bus_adapter, for what concerns the whole
// adapter, and on modules[], for what one address does. apply_faults cuts the list and apply_fault
// splits each entry in place before matching its name; the first bad entry ends the work with -1,
// a message in error and the earlier entries still in effect. reset_bus wipes both targets, so it
// has to run before the list is applied. This help text is also searched by unknown_fault, so a
// fault's line must start with its form at the first column and its continuation lines with a
// space.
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
    "                      I2C_RDWR fail with EOPNOTSUPP\n"
    "byte-data-only        an SMBus controller of byte data only: word and block\n"
    "                      reads fail with EOPNOTSUPP too\n"
    "smbus-block=N         an SMBus controller with I2C-block reads of at most N\n"
    "                      bytes (the RTL93xx switches': 16); longer ones fail\n"
    "                      with EINVAL\n"
    "open#N=ERRNO          only the Nth open of the device fails\n"
    "bind#N=ERRNO          only the Nth I2C_SLAVE fails\n"
    "transfer#N=ERRNO      only the Nth transfer of the program fails: its first\n"
    "                      message is NACKed\n"
    "empty-reads[@ADDR]    plain reads and combined read messages move no byte\n"
    "                      and report no error\n"
    "no-combined           an adapter without repeated START: I2C_RDWR of more than\n"
    "                      one message, and the SMBus reads built from two, fail\n"
    "                      with EOPNOTSUPP\n"
    "other@ADDR=OFF[+LEN]:N  another bus user reads LEN bytes (1) at OFF before every\n"
    "                      Nth transfer of the program, moving the address counter\n"
    "live=OFF:A:B[:N]      the 16-bit A2h value at OFF starts at A and moves between\n"
    "                      A and B after every N transfers (1), never inside one\n"
    "byte-io[@ADDR]        multi-byte reads give the first byte, then zeros; the\n"
    "                      address counter moves by the length\n";

namespace {

// Read in both directions: parse_errno goes from name to number, errno_name from number to name.
const struct {
    const char *name;
    int value;
} errno_names[] = {
    {"EPERM", EPERM},         {"ENOENT", ENOENT},       {"EIO", EIO},
    {"ENXIO", ENXIO},         {"EAGAIN", EAGAIN},       {"EACCES", EACCES},
    {"EBUSY", EBUSY},         {"ENODEV", ENODEV},       {"EINVAL", EINVAL},
    {"ENOTTY", ENOTTY},       {"ETIMEDOUT", ETIMEDOUT}, {"EREMOTEIO", EREMOTEIO},
    {"EOPNOTSUPP", EOPNOTSUPP}, {"EPROTO", EPROTO},     {"EBADF", EBADF},
    {"EFAULT", EFAULT},
};

// Each parser writes its complaint and returns -1.
int complain(char *error, size_t error_size, const char *fault, const char *what, const char *text)
{
    // The argument what has to read on after "is not": busy=x gives "fault 'busy=x': 'x' is not a
    // count".
    snprintf(error, error_size, "fault '%s': '%s' is not %s", fault, text, what);
    return -1;
}

// A fault named right but written wrong gets the form of its line of
// fault_help; an unknown one the whole list.
int unknown_fault(char *error, size_t error_size, const char *original, const char *name, bool nth)
{
    // An empty name, as in "=5", matches no line and so gets the whole list.
    size_t length = strlen(name);
    // The step to the next line relies on every line of fault_help, the last included, ending in a
    // newline.
    for (const char *line = fault_help; *line; line = strchr(line, '\n') + 1) {
        // The form runs up to the first blank. A continuation line starts with a blank, so its
        // form has length 0 and it is skipped.
        size_t form = strcspn(line, " \n");
        if (!length || form < length || strncmp(line, name, length) != 0)
            continue;
        // The name must end here in the help line too: "byte" is not taken for byte-io, whose next
        // character is '-'. The test of '#' against nth tells open#N=ERRNO from open=ERRNO, which
        // share a name.
        char next = line[length];
        if (next && strchr("[@=# ", next) && (next == '#') == nth) {
            snprintf(error, error_size, "fault '%s' is not of the form %.*s", original, (int)form, line);
            return -1;
        }
    }
    snprintf(error, error_size, "unknown fault '%s'; the faults are:\n%s", original, fault_help);
    return -1;
}

int parse_errno(const char *text, const char *fault, int *value, char *error, size_t error_size)
{
    // Names match exactly, case included; other text is tried as a number.
    for (const auto &e : errno_names)
        if (strcmp(e.name, text) == 0) {
            *value = e.value;
            return 0;
        }
    char *end;
    long number = strtol(text, &end, 0);
    // Base 0 takes 5, 0x10 and 010 alike. Zero is refused, being no error, and 4095 is the highest
    // errno the Linux kernel returns. On failure *value keeps what it had.
    if (*text && !*end && number > 0 && number < 4096) {
        *value = (int)number;
        return 0;
    }
    return complain(error, error_size, fault, "an errno name or number", text);
}

int parse_count(const char *text, const char *fault, long *value, char *error, size_t error_size)
{
    char *end;
    long number = strtol(text, &end, 0);
    // Zero passes, so a caller that needs at least 1 checks that itself. An empty text is caught
    // by *text, since strtol would report no error for it.
    if (!*text || *end || number < 0)
        return complain(error, error_size, fault, "a count", text);
    *value = number;
    return 0;
}

// other@ADDR=OFF[+LEN]:N
int parse_other_user(const char *original, int address, char *value, char *detail, char *error,
                     size_t error_size)
{
    // apply_fault passes -1 where the entry has no @ADDR; value and detail are null where '=' or
    // ':' is missing.
    if (address < 0 || !value || !detail)
        return complain(error, error_size, original, "a fault of the form other@ADDR=OFF[+LEN]:N",
                        original);
    // Checked before the slot is taken, so the reference below stays inside the array. The message
    // spells the limit out and has to change with the array's size.
    if (bus_adapter->other_count == (int)(sizeof bus_adapter->others / sizeof bus_adapter->others[0]))
        return complain(error, error_size, original, "one more bus user than 8", original);
    // The next free slot. It counts only once other_count goes up at the end, so an entry refused
    // halfway adds no bus user.
    other_user &u = bus_adapter->others[bus_adapter->other_count];
    long offset, length = 1;
    // For other@50=0x10+4:3 value is "0x10+4" and detail "3": the cut leaves offset 16, length 4
    // and period 3. Without a plus the length stays 1.
    char *plus = strchr(value, '+');
    if (plus)
        *plus++ = 0;
    if (parse_count(value, original, &offset, error, error_size) != 0 ||
        (plus && parse_count(plus, original, &length, error, error_size) != 0) ||
        parse_count(detail, original, &u.period, error, error_size) != 0)
        return -1;
    if (offset >= PAGE_BYTES)
        return complain(error, error_size, original, "an offset in the page", value);
    // The default length of 1 passes, so plus is not null when this message prints it.
    if (length < 1 || length > PAGE_BYTES)
        return complain(error, error_size, original, "a length from 1 to 256", plus);
    if (u.period < 1)
        return complain(error, error_size, original, "a period of one transfer or more", detail);
    u.address = address;
    u.offset = (uint8_t)offset;
    u.length = (int)length;
    bus_adapter->other_count++;
    return 0;
}

// live=OFF:A:B[:N], detail holding A:B[:N]
int parse_live_value(const char *original, char *value, char *detail, char *error, size_t error_size)
{
    const char *form = "a fault of the form live=OFF:A:B[:N]";
    if (!value || !detail)
        return complain(error, error_size, original, form, original);
    if (bus_adapter->live_count == (int)(sizeof bus_adapter->live / sizeof bus_adapter->live[0]))
        return complain(error, error_size, original, "one more live value than 8", original);
    live_value &v = bus_adapter->live[bus_adapter->live_count];
    // The first colon was cut by apply_fault. For live=96:0x1900:0x1a00:2 value is "96" and detail
    // "0x1900:0x1a00:2", which becomes A 0x1900, B 0x1a00 and period 2.
    char *b = strchr(detail, ':');
    if (!b)
        return complain(error, error_size, original, form, original);
    *b++ = 0;
    char *n = strchr(b, ':');
    if (n)
        *n++ = 0;
    long offset, a, bb, period = 1;
    if (parse_count(value, original, &offset, error, error_size) != 0 ||
        parse_count(detail, original, &a, error, error_size) != 0 ||
        parse_count(b, original, &bb, error, error_size) != 0 ||
        (n && parse_count(n, original, &period, error, error_size) != 0))
        return -1;
    // The value takes the bytes at OFF and OFF + 1, so the last byte of the page cannot be its
    // start.
    if (offset > PAGE_BYTES - 2)
        return complain(error, error_size, original, "the offset of a 16-bit value in the page", value);
    if (a > 0xffff)
        return complain(error, error_size, original, "a 16-bit value", detail);
    if (bb > 0xffff)
        return complain(error, error_size, original, "a 16-bit value", b);
    if (period < 1)
        return complain(error, error_size, original, "a period of one transfer or more", n);
    v.offset = (uint8_t)offset;
    v.a = (uint16_t)a;
    v.b = (uint16_t)bb;
    v.period = period;
    // 0x51 is A2h without its read/write bit. The high byte goes first: A = 0x1900 at 96 stores
    // 0x19 at 96 and 0x00 at 97.
    modules[0x51].memory[v.offset] = (uint8_t)(v.a >> 8);
    modules[0x51].memory[v.offset + 1] = (uint8_t)v.a;
    bus_adapter->live_count++;
    return 0;
}

int apply_fault(char *fault, char *error, size_t error_size)
{
    // The cuts below destroy the text of fault, so messages quote this copy.
    char original[128];
    snprintf(original, sizeof original, "%s", fault);
    // '=' is cut first so that '@' and '#' are then sought in the name part alone: a file name
    // after exchange@50=10: may hold either.
    char *value = strchr(fault, '=');
    if (value)
        *value++ = 0;
    char *at = strchr(fault, '@');
    // Without @ADDR a module fault covers every address from 0x03 up; with one, first and last are
    // both that address.
    int first = 0x03, last = ADDRESS_COUNT - 1;
    if (at) {
        *at++ = 0;
        char *end;
        // Base 16 whether or not 0x is written: @50 means 0x50, not decimal 50.
        long address = strtol(at, &end, 16);
        if (!*at || *end || address < 0 || address >= ADDRESS_COUNT)
            return complain(error, error_size, original, "a 7-bit address", at);
        first = last = (int)address;
    }
    // Only the first colon splits, so the file name of exchange and the A:B:N of live keep their
    // later ones.
    char *detail = value ? strchr(value, ':') : NULL;
    if (detail)
        *detail++ = 0;

    char *nth = strchr(fault, '#');
    if (nth) {
        *nth++ = 0;
        long n;
        // Counting starts at 1. A complaint already written by parse_count is replaced by this
        // one, which shows the whole form.
        if (at || !value || detail || parse_count(nth, original, &n, error, error_size) != 0 || n < 1)
            return complain(error, error_size, original, "a fault of the form NAME#N=ERRNO", nth);
        if (strcmp(fault, "open") == 0) {
            bus_adapter->open_nth = (int)n;
            return parse_errno(value, original, &bus_adapter->open_nth_errno, error, error_size);
        }
        if (strcmp(fault, "bind") == 0) {
            bus_adapter->bind_nth = (int)n;
            return parse_errno(value, original, &bus_adapter->bind_nth_errno, error, error_size);
        }
        if (strcmp(fault, "transfer") == 0) {
            bus_adapter->fail_nth = n;
            return parse_errno(value, original, &bus_adapter->fail_nth_errno, error, error_size);
        }
        return unknown_fault(error, error_size, original, fault, true);
    }
    // An entry with the right name but the wrong parts, such as open@50=EIO, matches none of these
    // tests and falls through to the loop, where unknown_fault prints its form.
    if (strcmp(fault, "open") == 0 && value && !at && !detail)
        return parse_errno(value, original, &bus_adapter->open_errno, error, error_size);
    if (strcmp(fault, "smbus-only") == 0 && !value && !at) {
        bus_adapter->smbus_only = 1;
        return 0;
    }
    if (strcmp(fault, "byte-data-only") == 0 && !value && !at) {
        // Both flags are set, since this controller also lacks what smbus-only takes away.
        bus_adapter->smbus_only = 1;
        bus_adapter->byte_data_only = 1;
        return 0;
    }
    if (strcmp(fault, "smbus-block") == 0 && value && !at && !detail) {
        long n;
        if (parse_count(value, original, &n, error, error_size) != 0)
            return -1;
        // 32 bytes is the most an SMBus block transfer carries.
        if (n < 1 || n > 32)
            return complain(error, error_size, original, "a block length from 1 to 32", value);
        bus_adapter->smbus_only = 1;
        bus_adapter->block_max = (int)n;
        return 0;
    }
    if (strcmp(fault, "no-combined") == 0 && !value && !at) {
        bus_adapter->no_combined = 1;
        return 0;
    }
    if (strcmp(fault, "live") == 0 && !at)
        return parse_live_value(original, value, detail, error, error_size);
    // Here first would be 0x03 without an @ADDR, so -1 tells the parser that none was given.
    if (strcmp(fault, "other") == 0)
        return parse_other_user(original, at ? first : -1, value, detail, error, error_size);
    long count = 0;
    // The name and values are parsed anew for each address. The range is never empty, so an
    // unknown name is always reported, on the first pass.
    for (int a = first; a <= last; a++) {
        module &m = modules[a];
        int rc = 0;
        if (strcmp(fault, "bind") == 0 && value && !detail)
            rc = parse_errno(value, original, &m.bind_errno, error, error_size);
        else if (strcmp(fault, "absent") == 0 && !detail) {
            // A bare absent keeps the ENXIO that reset_bus put in absent_errno.
            m.present = 0;
            if (value)
                rc = parse_errno(value, original, &m.absent_errno, error, error_size);
        } else if (strcmp(fault, "stop") == 0 && at && value) {
            // Zero is a valid count, and parse_count refuses negatives, so no entry can produce
            // the -1 that reset_bus leaves here.
            rc = parse_count(value, original, &m.stop_after, error, error_size);
            if (rc == 0 && detail)
                rc = parse_errno(detail, original, &m.stop_errno, error, error_size);
        } else if (strcmp(fault, "nack-writes") == 0 && !detail) {
            m.write_nack_errno = EREMOTEIO;
            if (value)
                rc = parse_errno(value, original, &m.write_nack_errno, error, error_size);
        } else if (strcmp(fault, "ignore-writes") == 0 && !value)
            m.writes_ignored = 1;
        else if (strcmp(fault, "empty-reads") == 0 && !value)
            m.empty_reads = 1;
        else if (strcmp(fault, "byte-io") == 0 && !value)
            m.byte_io = 1;
        else if (strcmp(fault, "stale-reads") == 0 && value && !detail) {
            rc = parse_count(value, original, &count, error, error_size);
            // Larger counts are capped without a message: stale-reads=1000 acts as 255. A failed
            // parse leaves count at 0 and is returned below.
            m.stale_reads = (int)(count > 255 ? 255 : count);
        } else if (strcmp(fault, "exchange") == 0 && at && value && detail && *detail) {
            rc = parse_count(value, original, &m.exchange_after, error, error_size);
            uint8_t unused[PAGE_BYTES];
            // Unlike the parsers, load_image_file signals failure with 0, hence the translation to
            // -1. It fills two pages, of which the exchange keeps the first.
            if (rc == 0 && load_image_file(detail, m.exchange_memory, unused, error, error_size) == 0)
                rc = -1;
        } else if (strcmp(fault, "busy") == 0 && value) {
            rc = parse_count(value, original, &count, error, error_size);
            // The cap comes before the cast, so a huge long cannot wrap in the int.
            m.busy_transfers = (int)(count > 1000000 ? 1000000 : count);
            if (rc == 0 && detail)
                rc = parse_errno(detail, original, &m.busy_errno, error, error_size);
        } else
            return unknown_fault(error, error_size, original, fault, false);
        if (rc != 0)
            return -1;
    }
    return 0;
}

} // namespace

const char *errno_name(int value)
{
    for (const auto &e : errno_names)
        if (e.value == value)
            return e.name;
    // Unlisted values share one buffer, so such a result holds only until the next call with
    // another unlisted value.
    static char number[16];
    snprintf(number, sizeof number, "%d", value);
    return number;
}

void reset_bus(void)
{
    for (int a = 0; a < ADDRESS_COUNT; a++) {
        module &m = modules[a];
        // Replaces the whole module, its memory included, so images have to be loaded after this
        // as well.
        m = module();
        // -1 stands for no limit set, as 0 would be a real count; exchange_after is treated alike.
        // The ENXIO defaults hold for faults given without an ERRNO.
        m.stop_after = -1;
        m.stop_errno = ENXIO;
        m.absent_errno = ENXIO;
        m.busy_errno = ENXIO;
        m.exchange_after = -1;
    }
    *bus_adapter = adapter();
}

int apply_faults(const char *list, char *error, size_t error_size)
{
    // strtok_r and apply_fault both write into the text, and list is const.
    static char copy[1024];
    snprintf(copy, sizeof copy, "%s", list);
    char *save = NULL;
    // Empty entries are skipped, so an empty list succeeds and changes nothing. Entries apply in
    // order and later ones win: busy=2,busy@50=5 leaves 0x50 at 5 and the others at 2, while the
    // reverse order leaves 2 everywhere.
    for (char *fault = strtok_r(copy, ",", &save); fault; fault = strtok_r(NULL, ",", &save))
        if (apply_fault(fault, error, error_size) != 0)
            return -1;
    return 0;
}

} // namespace modsim
