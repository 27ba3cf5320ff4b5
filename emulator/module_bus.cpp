// What the modules and the adapter do on the bus, as Linux's i2c-dev and an
// EEPROM present it: the address counter, NACKs, write cycles, and the
// checks the kernel makes before a transfer reaches the adapter.

#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdio.h>
#include <string.h>

#include "modsim.h"

namespace modsim {

emulated_bus buses[BUS_MAX];
module *modules = buses[0].modules;
adapter *bus_adapter = &buses[0].bus_adapter;

void select_bus(int index)
{
    modules = buses[index].modules;
    bus_adapter = &buses[index].bus_adapter;
}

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
    if (bus_adapter->nack_pending) {
        int error = bus_adapter->nack_pending;
        bus_adapter->nack_pending = 0;
        return error;
    }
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

// Data bytes read in one message. A byte-IO module answers any read of
// more than one byte with its first byte and zeros, its counter moving on
// by the length all the same.
int read_data_bytes(module &m, uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        int error = read_data_byte(m, &bytes[i]);
        if (error)
            return error;
    }
    if (m.byte_io && count > 1)
        memset(bytes + 1, 0, count - 1);
    return 0;
}

// The bytes of a successful multi-byte read, for the log: up to 16.
const char *logged_bytes(const uint8_t *bytes, size_t count)
{
    static char text[16 * 5 + 8];
    size_t used = 0;
    if (count > 16)
        return "";
    for (size_t i = 0; i < count; i++)
        used += (size_t)snprintf(text + used, sizeof text - used, "%s0x%02x", i ? "," : " val=", bytes[i]);
    return text;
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

// Before each transfer of the program: the module moves its live values,
// the other masters on the bus take their turn (the adapter serves one
// transfer at a time, whole), and the one transfer chosen to fail is
// marked so that its first message is NACKed.
void transfer_starts(void)
{
    bus_adapter->transfers++;
    bus_adapter->nack_pending =
        bus_adapter->transfers == bus_adapter->fail_nth ? bus_adapter->fail_nth_errno : 0;
    for (int i = 0; i < bus_adapter->live_count; i++) {
        const live_value &v = bus_adapter->live[i];
        uint16_t value = (bus_adapter->transfers - 1) / v.period % 2 ? v.b : v.a;
        modules[0x51].memory[v.offset] = (uint8_t)(value >> 8);
        modules[0x51].memory[v.offset + 1] = (uint8_t)value;
    }
    for (int i = 0; i < bus_adapter->other_count; i++) {
        const other_user &u = bus_adapter->others[i];
        if (bus_adapter->transfers % u.period != 0)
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
           (args->size == I2C_SMBUS_BYTE_DATA || args->size == I2C_SMBUS_WORD_DATA ||
            args->size == I2C_SMBUS_I2C_BLOCK_DATA || args->size == I2C_SMBUS_I2C_BLOCK_BROKEN);
}

// Word and I2C-block reads: the offset written, then two bytes, or as many
// as block[0] asks for, in one transfer. SMBus sends a word low byte
// first, so the byte at the lower offset is the word's low half. PIIX4 has
// no I2C-block reads, and a byte-data-only controller neither kind.
int smbus_read_run(int fd, module &m, int a, i2c_smbus_ioctl_data *args)
{
    const int word = args->size == I2C_SMBUS_WORD_DATA;
    const char *kind = word ? "smbus-read-word-data" : "smbus-read-i2c-block";
    i2c_smbus_data *data = args->data;
    if (bus_adapter->byte_data_only || (!word && bus_adapter->smbus_only && !bus_adapter->block_max)) {
        log_line("%s fd=%d addr=0x%02x off=0x%02x fail=EOPNOTSUPP", kind, fd, a, args->command);
        return fail(EOPNOTSUPP);
    }
    // i2c-dev reads the old, broken form of an I2C-block read as one of 32.
    size_t count = word ? 2 : args->size == I2C_SMBUS_I2C_BLOCK_BROKEN ? I2C_SMBUS_BLOCK_MAX : data->block[0];
    if (count > I2C_SMBUS_BLOCK_MAX) {
        log_line("%s fd=%d addr=0x%02x fail=EINVAL", kind, fd, a);
        return fail(EINVAL);
    }
    // A controller that holds fewer bytes refuses the transfer before it
    // starts.
    if (!word && bus_adapter->block_max && count > (size_t)bus_adapter->block_max) {
        log_line("%s fd=%d addr=0x%02x off=0x%02x len=%zu fail=EINVAL", kind, fd, a, args->command, count);
        return fail(EINVAL);
    }
    uint8_t bytes[I2C_SMBUS_BLOCK_MAX];
    int error = address_error(m);
    if (!error) {
        m.pointer = args->command;
        error = read_data_bytes(m, bytes, count);
    }
    if (error) {
        log_line("%s fd=%d addr=0x%02x off=0x%02x fail=%s", kind, fd, a, args->command,
                 errno_name(error));
        return fail(error);
    }
    if (word) {
        data->word = (uint16_t)(bytes[0] | bytes[1] << 8);
        log_line("%s fd=%d addr=0x%02x off=0x%02x word=0x%04x", kind, fd, a, args->command, data->word);
    } else {
        memcpy(data->block + 1, bytes, count);
        log_line("%s fd=%d addr=0x%02x off=0x%02x len=%zu%s", kind, fd, a, args->command, count,
                 logged_bytes(bytes, count));
    }
    return 0;
}

int smbus(int fd, open_file &file, i2c_smbus_ioctl_data *args)
{
    module &m = modules[file.address];
    const int a = file.address;
    i2c_smbus_data *data = args->data;
    int reading = args->read_write == I2C_SMBUS_READ;
    int error = 0;
    const char *note = "";

    transfer_starts();
    if (bus_adapter->no_combined && needs_two_messages(args)) {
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
    case I2C_SMBUS_I2C_BLOCK_BROKEN:
    case I2C_SMBUS_I2C_BLOCK_DATA:
        if (reading)
            return smbus_read_run(fd, m, a, args);
        error = EOPNOTSUPP;
        log_line("smbus-write-%s fd=%d addr=0x%02x fail=EOPNOTSUPP",
                 args->size == I2C_SMBUS_WORD_DATA ? "word-data" : "i2c-block", fd, a);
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
    transfer_starts();
    if (bus_adapter->smbus_only || (bus_adapter->no_combined && set->nmsgs > 1)) {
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
            if ((error = read_data_bytes(m, read_back[i], msg.len)) != 0) {
                log_line("rdwr-read addr=0x%02x off=0x%02x len=%u fail=%s", msg.addr, offset,
                         msg.len, errno_name(error));
                return fail(error);
            }
            if (msg.len == 1)
                log_line("rdwr-read addr=0x%02x off=0x%02x val=0x%02x", msg.addr, offset,
                         read_back[i][0]);
            else
                log_line("rdwr-read addr=0x%02x off=0x%02x len=%u%s", msg.addr, offset, msg.len,
                         logged_bytes(read_back[i], msg.len));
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
    select_bus(file.bus);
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
        if (++bus_adapter->binds == bus_adapter->bind_nth)
            error = bus_adapter->bind_nth_errno;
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
        // As a controller of SMBus byte data only reports itself, as
        // i2c-piix4 does, or as the i2c core reports a plain I2C adapter
        // whose SMBus transfers it emulates.
        if (bus_adapter->byte_data_only)
            *(unsigned long *)arg = I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE | I2C_FUNC_SMBUS_BYTE_DATA;
        else if (bus_adapter->smbus_only)
            *(unsigned long *)arg = I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE |
                                    I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA |
                                    I2C_FUNC_SMBUS_BLOCK_DATA |
                                    (bus_adapter->block_max ? I2C_FUNC_SMBUS_READ_I2C_BLOCK : 0);
        else
            *(unsigned long *)arg = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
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
    select_bus(file.bus);
    module &m = modules[file.address];
    if (file.access == O_WRONLY) {
        log_line("read fd=%d addr=0x%02x len=%zu fail=EBADF", fd, file.address, count);
        return fail(EBADF);
    }
    transfer_starts();
    if (bus_adapter->smbus_only) {
        log_line("read fd=%d addr=0x%02x len=%zu fail=EOPNOTSUPP", fd, file.address, count);
        return fail(EOPNOTSUPP);
    }
    if (count > TRANSFER_MAX)
        count = TRANSFER_MAX;
    uint8_t offset = m.pointer;
    if (m.present && m.empty_reads) {
        log_line("read fd=%d addr=0x%02x off=0x%02x len=%zu moved=0", fd, file.address, offset, count);
        return 0;
    }
    static uint8_t bytes[TRANSFER_MAX];
    int error = count ? address_error(m) : 0;
    if (!error)
        error = read_data_bytes(m, bytes, count);
    if (error) {
        log_line("read fd=%d addr=0x%02x off=0x%02x len=%zu fail=%s", fd, file.address, offset,
                 count, errno_name(error));
        return fail(error);
    }
    memcpy(buffer, bytes, count);
    if (count == 1)
        log_line("read fd=%d addr=0x%02x off=0x%02x val=0x%02x", fd, file.address, offset, bytes[0]);
    else
        log_line("read fd=%d addr=0x%02x off=0x%02x len=%zu%s", fd, file.address, offset, count,
                 logged_bytes(bytes, count));
    return (ssize_t)count;
}

// A plain write: the first byte sets the address counter, any further bytes
// are data, and the write cycle starts at STOP.
ssize_t bus_write(int fd, open_file &file, const void *buffer, size_t count)
{
    select_bus(file.bus);
    module &m = modules[file.address];
    if (file.access == O_RDONLY) {
        log_line("write fd=%d addr=0x%02x len=%zu fail=EBADF", fd, file.address, count);
        return fail(EBADF);
    }
    transfer_starts();
    if (bus_adapter->smbus_only) {
        log_line("write fd=%d addr=0x%02x len=%zu fail=EOPNOTSUPP", fd, file.address, count);
        return fail(EOPNOTSUPP);
    }
    if (count > TRANSFER_MAX)
        count = TRANSFER_MAX;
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
