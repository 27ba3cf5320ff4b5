// A module's memory read in the fewest transfers that give whole data, on
// whatever the adapter can do: I2C-block reads of up to 16 bytes (as the
// kernel's SFP driver reads, and all that the RTL93xx controllers hold)
// where the adapter has them and the module answers a multi-byte read
// whole; otherwise SMBus byte-data reads, each live value as one word
// read where the adapter and the module allow, or as its MSB, its LSB and
// the MSB again. What the adapter and the module can do is decided here,
// once a cage; the caller asks for runs of bytes and for values.
#pragma once

#include <stdint.h>

enum { READER_BLOCK_MAX = 16 };

// A new cage on fd, bound to A0h's address: what the adapter can do, from
// I2C_FUNCS (no transfer). 0, or -1 with errno set.
int reader_start(int fd);

// A0h bytes 0-15: the cage's first transfer, then, on the block path, the
// byte-IO decision (one byte-data read of byte 1). 0, or what the failed
// read returned, with errno set; *first_failed says whether it was the first
// transfer of the cage, whose NACK means an empty cage.
int reader_read_first(int fd, uint8_t *page, int *first_failed);

// Bytes from offset up to offset + length of the bound address into
// page[offset...]: blocks, or one byte-data read a byte. 0, or what the
// failed read returned with errno set; *first_failed as above, for a run
// that is the first read of its address.
int reader_read_run(int fd, int offset, int length, uint8_t *page, int *first_failed);

// Whether live values are read as words on the byte path: where the adapter
// has word reads and the page's probe (A2h bytes 0-95 as read) comes whole
// in one. No transfer on the block path. 0, or -1 with errno set.
int reader_decide_values(int fd, const uint8_t *page);

// The live value at offset into page[offset], page[offset + 1]: one word
// read, or MSB, LSB, MSB, read again while the MSB moves. 0; -1 with errno
// set when a read failed; -2 when the value never settled.
int reader_read_value(int fd, int offset, uint8_t *page);

// Whether the reader uses I2C-block reads for this cage.
int reader_uses_blocks(void);
