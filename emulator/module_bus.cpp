// What the modules and the adapter do on the bus, as Linux's i2c-dev and an
// EEPROM present it: the address counter, NACKs, write cycles, and the
// checks the kernel makes before a transfer reaches the adapter.

#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <string.h>

#include "modsim.h"

namespace modsim {

module modules[ADDRESS_COUNT];
adapter bus_adapter;

namespace {

int fail(int error)
{
    errno = error;
    return -1;
}

// Whether the module at an address ACKs it at the start of a message: the
// errno a real adapter reports when it does not. A write cycle NACKs whole
// transfers.
int address_error(module &m)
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

// One data byte read at the address counter, which moves on.
int read_data_byte(module &m, uint8_t *value)
{
    if (m.stop_after >= 0 && m.bytes_answered >= m.stop_after)
        return m.stop_errno;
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

// One data byte written at the address counter: stored unless NACKed or
// write-protected.
int write_data_byte(module &m, uint8_t value, const char **note)
{
    if (m.stop_after >= 0 && m.bytes_answered >= m.stop_after)
        return m.stop_errno;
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
    return 0;
}

// The EEPROM starts its write cycle at STOP, after the whole transfer.
void start_write_cycle(module &m)
{
    m.busy_left = m.busy_transfers;
}

// The other masters on the bus take their turn between the program's
// transfers: the adapter serves one transfer at a time, whole.
void other_users_turn(void)
{
    bus_adapter.transfers++;
    for (int i = 0; i < bus_adapter.other_count; i++) {
        const other_user &u = bus_adapter.others[i];
        if (bus_adapter.transfers % u.period != 0)
            continue;
        module &m = modules[u.address];
        if (!m.present) {
            log_line("other addr=0x%02x off=0x%02x len=%d fail=%s", u.address, u.offset, u.length,
                     errno_name(m.absent_errno));
            continue;
        }
        m.pointer = (uint8_t)(u.offset + u.length);
        log_line("other addr=0x%02x off=0x%02x len=%d", u.address, u.offset, u.length);
    }
}

// The i2c core builds these SMBus reads from a write and a read message
// when the adapter has no SMBus of its own; an adapter whose quirks allow
// one message per transfer refuses them.
int needs_two_messages(const i2c_smbus_ioctl_data *args)
{
    return args->read_write == I2C_SMBUS_READ &&
           (args->size == I2C_SMBUS_BYTE_DATA || args->size == I2C_SMBUS_WORD_DATA);
}

int smbus(int fd, open_file &file, i2c_smbus_ioctl_data *args)
{
    module &m = modules[file.address];
    const int a = file.address;
    i2c_smbus_data *data = args->data;
    int reading = args->read_write == I2C_SMBUS_READ;
    int error = 0;
    const char *note = "";

    other_users_turn();
    if (bus_adapter.no_combined && needs_two_messages(args)) {
        log_line("smbus fd=%d addr=0x%02x off=0x%02x size=%u fail=EOPNOTSUPP", fd, a, args->command,
                 args->size);
        return fail(EOPNOTSUPP);
    }
    switch (args->size) {
    case I2C_SMBUS_QUICK:
        error = address_error(m);
        log_line("smbus-quick fd=%d addr=0x%02x%s%s", fd, a, error ? " fail=" : "",
                 error ? errno_name(error) : "");
        break;
    case I2C_SMBUS_BYTE:
        if (reading) {
            uint8_t offset = m.pointer;
            error = address_error(m);
            if (!error)
                error = read_data_byte(m, &data->byte);
            if (error)
                log_line("smbus-read-byte fd=%d addr=0x%02x off=0x%02x fail=%s", fd, a, offset,
                         errno_name(error));
            else
                log_line("smbus-read-byte fd=%d addr=0x%02x off=0x%02x val=0x%02x", fd, a, offset,
                         data->byte);
        } else {
            error = address_error(m);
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
            error = address_error(m);
            if (!error) {
                m.pointer = args->command;
                error = read_data_byte(m, &data->byte);
            }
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
            error = address_error(m);
            if (!error) {
                m.pointer = args->command;
                error = write_data_byte(m, data->byte, &note);
            }
            if (error)
                m.pointer = saved;
            else
                start_write_cycle(m);
            log_line("smbus-write-byte-data fd=%d addr=0x%02x off=0x%02x val=0x%02x%s%s%s", fd, a,
                     args->command, data->byte, note, error ? " fail=" : "",
                     error ? errno_name(error) : "");
        }
        break;
    case I2C_SMBUS_WORD_DATA:
        if (reading) {
            uint8_t lo = 0, hi = 0;
            error = address_error(m);
            if (!error) {
                m.pointer = args->command;
                error = read_data_byte(m, &lo);
            }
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

// The checks i2c-dev makes on an I2C_SMBUS request before any transfer.
int smbus_request_error(const i2c_smbus_ioctl_data *args)
{
    if (!args)
        return EFAULT;
    if (args->read_write != I2C_SMBUS_READ && args->read_write != I2C_SMBUS_WRITE)
        return EINVAL;
    switch (args->size) {
    case I2C_SMBUS_QUICK:
    case I2C_SMBUS_BYTE:
    case I2C_SMBUS_BYTE_DATA:
    case I2C_SMBUS_WORD_DATA:
    case I2C_SMBUS_PROC_CALL:
    case I2C_SMBUS_BLOCK_DATA:
    case I2C_SMBUS_I2C_BLOCK_BROKEN:
    case I2C_SMBUS_I2C_BLOCK_DATA:
    case I2C_SMBUS_BLOCK_PROC_CALL:
        break;
    default:
        return EINVAL;
    }
    // Only a quick command and a byte write carry no data record.
    int needs_data = !(args->size == I2C_SMBUS_QUICK ||
                       (args->size == I2C_SMBUS_BYTE && args->read_write == I2C_SMBUS_WRITE));
    if (needs_data && !args->data)
        return EINVAL;
    return 0;
}

// Combined transfers: a write message sets the pointer (and writes data), a
// read message reads from it, and the adapter is held from the first START to
// the last STOP. Read buffers are filled only when the whole transfer
// succeeds, as i2c-dev copies them back. Every message is logged with its
// address and offset, so that the program's transfers and another bus
// user's can be told apart.
int rdwr(int fd, i2c_rdwr_ioctl_data *set)
{
    if (!set)
        return fail(EFAULT);
    if (!set->msgs || set->nmsgs == 0 || set->nmsgs > RDWR_MAX_MSGS)
        return fail(EINVAL);
    for (unsigned i = 0; i < set->nmsgs; i++)
        if (set->msgs[i].len > TRANSFER_MAX)
            return fail(EINVAL);
    other_users_turn();
    if (bus_adapter.smbus_only || (bus_adapter.no_combined && set->nmsgs > 1)) {
        log_line("rdwr fd=%d msgs=%u fail=EOPNOTSUPP", fd, set->nmsgs);
        return fail(EOPNOTSUPP);
    }
    log_line("rdwr fd=%d msgs=%u", fd, set->nmsgs);
    static uint8_t read_back[RDWR_MAX_MSGS][TRANSFER_MAX];
    module *written = NULL;
    for (unsigned i = 0; i < set->nmsgs; i++) {
        i2c_msg &msg = set->msgs[i];
        if (msg.addr >= ADDRESS_COUNT || (msg.flags & I2C_M_TEN))
            return fail(EINVAL);
        module &m = modules[msg.addr];
        const int reading = msg.flags & I2C_M_RD;
        const char *kind = reading ? "rdwr-read" : "rdwr-write";
        uint8_t offset = reading || msg.len == 0 ? m.pointer : msg.buf[0];
        int error = address_error(m);
        if (error) {
            log_line("%s addr=0x%02x len=%u fail=%s", kind, msg.addr, msg.len, errno_name(error));
            return fail(error);
        }
        if (reading && m.empty_reads) {
            // The adapter ended the transfer here and said nothing of why.
            log_line("rdwr-read addr=0x%02x off=0x%02x len=%u moved=0", msg.addr, offset, msg.len);
            return (int)i;
        }
        if (reading) {
            for (unsigned b = 0; b < msg.len; b++)
                if ((error = read_data_byte(m, &read_back[i][b])) != 0) {
                    log_line("rdwr-read addr=0x%02x off=0x%02x len=%u fail=%s", msg.addr, offset,
                             msg.len, errno_name(error));
                    return fail(error);
                }
            if (msg.len == 1)
                log_line("rdwr-read addr=0x%02x off=0x%02x val=0x%02x", msg.addr, offset,
                         read_back[i][0]);
            else
                log_line("rdwr-read addr=0x%02x off=0x%02x len=%u", msg.addr, offset, msg.len);
        } else if (msg.len > 0) {
            m.pointer = offset;
            log_line("rdwr-write addr=0x%02x off=0x%02x", msg.addr, offset);
            for (unsigned b = 1; b < msg.len; b++) {
                const char *note = "";
                uint8_t at = m.pointer;
                error = write_data_byte(m, msg.buf[b], &note);
                log_line("rdwr-write-data addr=0x%02x off=0x%02x val=0x%02x%s%s%s", msg.addr, at,
                         msg.buf[b], note, error ? " fail=" : "", error ? errno_name(error) : "");
                if (error)
                    return fail(error);
                written = &m;
            }
        }
    }
    for (unsigned i = 0; i < set->nmsgs; i++)
        if (set->msgs[i].flags & I2C_M_RD)
            memcpy(set->msgs[i].buf, read_back[i], set->msgs[i].len);
    if (written)
        start_write_cycle(*written);
    return (int)set->nmsgs;
}

} // namespace

int bus_ioctl(int fd, open_file &file, unsigned long request, void *arg)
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
        if (++bus_adapter.binds == bus_adapter.bind_nth)
            error = bus_adapter.bind_nth_errno;
        if (error) {
            log_line("%s fd=%d addr=0x%02lx fail=%s", name, fd, address, errno_name(error));
            return fail(error);
        }
        file.address = (int)address;
        log_line("%s fd=%d addr=0x%02lx", name, fd, address);
        return 0;
    }
    case I2C_FUNCS:
        if (!arg)
            return fail(EFAULT);
        // As i2c-piix4 reports itself, or as the i2c core reports a plain
        // I2C adapter whose SMBus transfers it emulates.
        *(unsigned long *)arg = bus_adapter.smbus_only
                                    ? I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE |
                                          I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA |
                                          I2C_FUNC_SMBUS_BLOCK_DATA
                                    : I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
        log_line("funcs fd=%d", fd);
        return 0;
    case I2C_SMBUS: {
        i2c_smbus_ioctl_data *args = (i2c_smbus_ioctl_data *)arg;
        int error = smbus_request_error(args);
        if (error) {
            log_line("smbus fd=%d fail=%s", fd, errno_name(error));
            return fail(error);
        }
        return smbus(fd, file, args);
    }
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

// A plain read: one read message of up to 8192 bytes at the address
// counter. The caller's buffer is filled only when all of them came in.
ssize_t bus_read(int fd, open_file &file, void *buffer, size_t count)
{
    module &m = modules[file.address];
    if (file.access == O_WRONLY) {
        log_line("read fd=%d addr=0x%02x len=%zu fail=EBADF", fd, file.address, count);
        return fail(EBADF);
    }
    if (bus_adapter.smbus_only) {
        log_line("read fd=%d addr=0x%02x len=%zu fail=EOPNOTSUPP", fd, file.address, count);
        return fail(EOPNOTSUPP);
    }
    if (count > TRANSFER_MAX)
        count = TRANSFER_MAX;
    other_users_turn();
    uint8_t offset = m.pointer;
    if (m.present && m.empty_reads) {
        log_line("read fd=%d addr=0x%02x off=0x%02x len=%zu moved=0", fd, file.address, offset, count);
        return 0;
    }
    static uint8_t bytes[TRANSFER_MAX];
    int error = count ? address_error(m) : 0;
    for (size_t i = 0; i < count && !error; i++)
        error = read_data_byte(m, &bytes[i]);
    if (error) {
        log_line("read fd=%d addr=0x%02x off=0x%02x len=%zu fail=%s", fd, file.address, offset,
                 count, errno_name(error));
        return fail(error);
    }
    memcpy(buffer, bytes, count);
    if (count == 1)
        log_line("read fd=%d addr=0x%02x off=0x%02x val=0x%02x", fd, file.address, offset, bytes[0]);
    else
        log_line("read fd=%d addr=0x%02x off=0x%02x len=%zu", fd, file.address, offset, count);
    return (ssize_t)count;
}

// A plain write: the first byte sets the address counter, any further bytes
// are data, and the write cycle starts at STOP.
ssize_t bus_write(int fd, open_file &file, const void *buffer, size_t count)
{
    module &m = modules[file.address];
    if (file.access == O_RDONLY) {
        log_line("write fd=%d addr=0x%02x len=%zu fail=EBADF", fd, file.address, count);
        return fail(EBADF);
    }
    if (bus_adapter.smbus_only) {
        log_line("write fd=%d addr=0x%02x len=%zu fail=EOPNOTSUPP", fd, file.address, count);
        return fail(EOPNOTSUPP);
    }
    if (count > TRANSFER_MAX)
        count = TRANSFER_MAX;
    other_users_turn();
    const uint8_t *bytes = (const uint8_t *)buffer;
    int error = count ? address_error(m) : 0;
    if (error) {
        log_line("write fd=%d addr=0x%02x len=%zu fail=%s", fd, file.address, count,
                 errno_name(error));
        return fail(error);
    }
    if (count == 0)
        return 0;
    m.pointer = bytes[0];
    log_line("write fd=%d addr=0x%02x off=0x%02x", fd, file.address, bytes[0]);
    for (size_t i = 1; i < count; i++) {
        const char *note = "";
        uint8_t offset = m.pointer;
        error = write_data_byte(m, bytes[i], &note);
        log_line("write-data fd=%d addr=0x%02x off=0x%02x val=0x%02x%s%s%s", fd, file.address,
                 offset, bytes[i], note, error ? " fail=" : "", error ? errno_name(error) : "");
        if (error)
            return fail(error);
    }
    if (count > 1)
        start_write_cycle(m);
    return (ssize_t)count;
}

} // namespace modsim
