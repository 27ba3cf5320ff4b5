// The i2c-dev operations both programs perform on the module bus. Each is one
// system call; on failure it returns a negative value with errno as the kernel
// left it. Callers decide what to do about it.
#pragma once

#include <stdint.h>

// Opens the bus device for reading and writing.
int bus_open(void);

// Opens the i2c-dev node at path for reading and writing.
int bus_open_node(const char *path);

// What the adapter can do, as I2C_FUNCS reports it: 0 and a mask of
// BUS_CAN_* in *what on success.
enum {
    BUS_CAN_READ_WORD = 1,  // SMBus word-data reads
    BUS_CAN_READ_BLOCK = 2, // SMBus I2C-block reads
};
int bus_capabilities(int fd, int *what);

// Binds a descriptor to a 7-bit module address (I2C_SLAVE).
int bus_bind(int fd, int address);

// SMBus byte-data read of one offset; 0 and the byte in *value on success.
int bus_read_byte_data(int fd, uint8_t offset, uint8_t *value);

// SMBus word-data read of the two bytes at offset and offset + 1, in one
// transfer. SMBus sends a word low byte first, so the byte at the lower
// offset is the word's low byte: bytes[0] and bytes[1] get them in the
// order they came over the wire, whatever the processor's byte order.
int bus_read_word_data(int fd, uint8_t offset, uint8_t bytes[2]);

// SMBus I2C-block read of length bytes (1-32) from offset, in one
// transfer: the offset written, then the bytes read, as the kernel's SFP
// driver reads a module.
int bus_read_block(int fd, uint8_t offset, uint8_t *buffer, int length);

// SMBus byte-data write of one byte to one offset.
int bus_write_byte_data(int fd, uint8_t offset, uint8_t value);

// Plain one-byte write: sets the memory's address pointer. Returns what
// write returned.
long bus_write_offset(int fd, uint8_t offset);

// Plain read of length bytes in one transfer, at the memory's address
// pointer, which then moves on by length. Returns what read returned.
long bus_read_bytes(int fd, uint8_t *buffer, int length);

// Combined transfer (I2C_RDWR) of a one-byte offset write and a read of
// length bytes at the 7-bit address, joined by a repeated START: the
// adapter is held from the offset to the data. I2C_RDWR addresses each
// message itself and ignores the descriptor's binding. Returns what ioctl
// returned: the number of messages transferred, 2 when the bytes are in
// buffer.
int bus_read_at(int fd, int address, uint8_t offset, uint8_t *buffer, int length);

int bus_close(int fd);
