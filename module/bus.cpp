/*
 * Wraps the i2c-dev system calls, passing each result back unchanged and keeping no state besides
 * the descriptor. The SMBus calls and the plain read and write act on the address set earlier by
 * bus_bind, while bus_read_at carries its own. The SMBus reads share one ioctl helper and fill the
 * caller's buffer only on success.
 */
#include "bus.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "sff8472.h"

int bus_open(void)
{
    return open(MODULE_DEVICE_PATH, O_RDWR);
}

int bus_open_node(const char *path)
{
    return open(path, O_RDWR);
}

int bus_capabilities(int fd, int *what)
{
    unsigned long funcs = 0;
    int rc = ioctl(fd, I2C_FUNCS, &funcs);
    // *what is left untouched on failure, so callers must check the result before using the mask.
    if (rc == 0)
        *what = (funcs & I2C_FUNC_SMBUS_READ_WORD_DATA ? BUS_CAN_READ_WORD : 0) |
                (funcs & I2C_FUNC_SMBUS_READ_I2C_BLOCK ? BUS_CAN_READ_BLOCK : 0);
    return rc;
}

// The kernel refuses with EBUSY when one of its own drivers already holds the address.
int bus_bind(int fd, int address)
{
    return ioctl(fd, I2C_SLAVE, address);
}

// For a read the kernel stores its answer through data, so the caller's union must outlive the
// call.
static int smbus(int fd, uint8_t read_write, uint8_t offset, uint32_t size, i2c_smbus_data *data)
{
    i2c_smbus_ioctl_data args;
    args.read_write = read_write;
    args.command = offset;
    args.size = size;
    args.data = data;
    return ioctl(fd, I2C_SMBUS, &args);
}

int bus_read_byte_data(int fd, uint8_t offset, uint8_t *value)
{
    i2c_smbus_data data;
    data.byte = 0;
    int rc = smbus(fd, I2C_SMBUS_READ, offset, I2C_SMBUS_BYTE_DATA, &data);
    if (rc == 0)
        *value = data.byte;
    return rc;
}

int bus_read_word_data(int fd, uint8_t offset, uint8_t bytes[2])
{
    i2c_smbus_data data;
    data.word = 0;
    int rc = smbus(fd, I2C_SMBUS_READ, offset, I2C_SMBUS_WORD_DATA, &data);
    if (rc == 0) {
        // Split by shifts, not by copying memory, so the order does not depend on the processor:
        // word 0x0A55 gives 55 then 0A.
        bytes[0] = (uint8_t)(data.word & 0xff);
        bytes[1] = (uint8_t)(data.word >> 8);
    }
    return rc;
}

int bus_read_block(int fd, uint8_t offset, uint8_t *buffer, int length)
{
    i2c_smbus_data data;
    // For this transfer type block[0] carries the requested length in, and the data starts at
    // block[1]. The union holds at most 32 data bytes, so a larger length would overrun it in the
    // loop below.
    data.block[0] = (uint8_t)length;
    int rc = smbus(fd, I2C_SMBUS_READ, offset, I2C_SMBUS_I2C_BLOCK_DATA, &data);
    if (rc == 0)
        for (int i = 0; i < length; i++)
            buffer[i] = data.block[i + 1];
    return rc;
}

int bus_write_byte_data(int fd, uint8_t offset, uint8_t value)
{
    i2c_smbus_data data;
    data.byte = value;
    return smbus(fd, I2C_SMBUS_WRITE, offset, I2C_SMBUS_BYTE_DATA, &data);
}

// The module remembers this offset, so another transfer to it before bus_read_bytes would move
// where that read starts.
long bus_write_offset(int fd, uint8_t offset)
{
    return write(fd, &offset, 1);
}

long bus_read_bytes(int fd, uint8_t *buffer, int length)
{
    return read(fd, buffer, (size_t)length);
}

int bus_read_at(int fd, int address, uint8_t offset, uint8_t *buffer, int length)
{
    // Both messages go in one ioctl, so no other user of the adapter can move the address pointer
    // between them.
    i2c_msg messages[2];
    messages[0].addr = (uint16_t)address;
    messages[0].flags = 0;
    messages[0].len = 1;
    messages[0].buf = &offset;
    messages[1].addr = (uint16_t)address;
    messages[1].flags = I2C_M_RD;
    messages[1].len = (uint16_t)length;
    messages[1].buf = buffer;
    i2c_rdwr_ioctl_data transfer;
    transfer.msgs = messages;
    transfer.nmsgs = 2;
    // Success is 2 here, not 0 as in the SMBus calls, so a test for 0 would be wrong.
    return ioctl(fd, I2C_RDWR, &transfer);
}

int bus_close(int fd)
{
    return close(fd);
}
