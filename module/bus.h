// The i2c-dev operations both programs perform on the module bus. Each is one
// system call; on failure it returns a negative value with errno as the kernel
// left it. Callers decide what to do about it.
#pragma once

#include <stdint.h>

// Opens the bus device for reading and writing.
int bus_open(void);

// Binds a descriptor to a 7-bit module address (I2C_SLAVE).
int bus_bind(int fd, int address);

// SMBus byte-data read of one offset; 0 and the byte in *value on success.
int bus_read_byte_data(int fd, uint8_t offset, uint8_t *value);

// SMBus byte-data write of one byte to one offset.
int bus_write_byte_data(int fd, uint8_t offset, uint8_t value);

// Plain one-byte write: sets the memory's address pointer. Returns what
// write returned.
long bus_write_offset(int fd, uint8_t offset);

// Plain one-byte read at the memory's address pointer, which then moves on.
// Returns what read returned.
long bus_read_byte(int fd, uint8_t *value);

// Combined transfer (I2C_RDWR) of a one-byte offset write and a one-byte
// read at the 7-bit address, joined by a repeated START: the adapter is
// held from the offset to the data. I2C_RDWR addresses each message itself
// and ignores the descriptor's binding. Returns what ioctl returned: the
// number of messages transferred, 2 when the byte is in *value.
int bus_read_at(int fd, int address, uint8_t offset, uint8_t *value);

int bus_close(int fd);
