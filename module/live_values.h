// The seven live values of page A2h (offsets 96-109: temperature, supply
// voltage, bias current, TX and RX power, laser temperature, TEC current).
// The module updates them at any time and keeps each 16-bit value coherent
// only within one two-byte read (SFF-8472): read as two single bytes, a
// value that moves between them pairs its old MSB with its new LSB, a
// value the module never held. So each is read in one transfer of two
// bytes wherever the adapter and the module can do that.
#pragma once

#include <stdint.h>

// Whether offset of page A2h is the first byte of a live value.
int is_live_value(int offset);

// Some modules answer a multi-byte read with their first byte followed by
// zeros (GPON sticks whose EEPROM a microcontroller emulates a byte at a
// time). A 16-bit field of bytes 0-95, which hold still, tells them apart:
// the first one whose second byte read non-zero on its own. Its offset, or
// -1 when there is none and nothing can tell.
int whole_read_probe(const uint8_t *image);

// Whether the two bytes of the probe, read in one transfer, are the two
// bytes read one at a time.
int probe_read_whole(const uint8_t *image, int probe, const uint8_t pair[2]);

// The same question of a block read of A0h, whose byte 1 (the extended
// identifier, 04h on an SFP) a byte-IO module answers with zero: yes (1)
// when byte 1 read on its own is not zero and is what the block holds
// there; 0 when it differs or, being zero, cannot tell.
int block_read_whole(const uint8_t *block, uint8_t second_alone);

// The SMBus side, for the inspector. What the adapter can do is learnt
// from its first answer, no I2C_FUNCS needed: once it has refused a word
// read (EOPNOTSUPP), every pair of the run is read as two byte-data reads.

// Whether the page's live values can be read as SMBus words: the probe of
// image (bytes 0-95 read) read as one word and compared. 1 yes; 0 no (a
// byte-IO module, no probe, an adapter without word reads); -1 when the
// read failed, with errno set.
int smbus_reads_whole(int fd, const uint8_t *image);

// One live value at offset into bytes[0] (MSB) and bytes[1] (LSB), as one
// word read: only after smbus_reads_whole said yes, so the adapter reads
// words. 0, or what the failed read returned with errno set.
int smbus_read_value(int fd, uint8_t offset, uint8_t bytes[2]);
