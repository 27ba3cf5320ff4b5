// The counts of an externally calibrated module (A0h byte 92 bit 4) turned
// into the counts an internally calibrated one reports, with the constants
// it keeps at A2h 56-91, as SFF-8472 defines the conversion. Thresholds are
// converted as the live values are. Every build and byte order gives the
// same count: integers where the standard's constants are integers, and
// where they are floats, single precision in a fixed order of operations.
#pragma once

#include <stdint.h>

// The count that the 16-bit field at offset of page A2h, a threshold or the
// live value of quantity, stands for: its raw value where byte 92 (A0h) has
// bit 4 clear, or for a quantity without constants (laser temperature, TEC
// current); otherwise the converted value, within the field's range.
int32_t diag_count(uint8_t diag_mon_type, const uint8_t *diag, int quantity, int offset);
