// Built with -ffp-contract=off: each multiplication and each addition of the
// RX power polynomial is rounded to single precision on its own, as on a
// processor without fused multiply-add, so that every build agrees.

#include "calibration.h"

#include <string.h>

#include "sff8472.h"

// IEEE-754 single precision, by its bits. The range and rounding tests look
// at the bits, not at float comparisons: on a router without an FPU each
// float comparison is a library routine of its own.
enum : uint32_t {
    FLOAT_SIGN = 0x80000000u,
    FLOAT_EXPONENT = 0x7f800000u,
    FLOAT_MANTISSA = 0x007fffffu,
    FLOAT_IMPLICIT_ONE = 0x00800000u,
    FLOAT_65535 = 0x477fff00u, // positive floats order as their bits do
};
enum { FLOAT_MANTISSA_BITS = 23, FLOAT_BIAS = 127 };

// A constant of erased EEPROM (FF FF FF FF) or any other NaN or infinity
// counts as 0.
static float float_constant(const uint8_t *p)
{
    uint32_t bits = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    if ((bits & FLOAT_EXPONENT) == FLOAT_EXPONENT)
        bits = 0;
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Rounded half up to an unsigned 16-bit count: NaN and anything not above 0
// is 0, anything from 65535 up is 65535.
static int32_t float_count(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    if (bits & FLOAT_SIGN)
        return 0;
    if ((bits & FLOAT_EXPONENT) == FLOAT_EXPONENT)
        return bits & FLOAT_MANTISSA ? 0 : 65535;
    if (bits >= FLOAT_65535)
        return 65535;
    // value = mantissa * 2^(exponent - 23), below 2^16: exponent <= 15. Below
    // 0.5 (exponent < -1) it rounds to 0.
    int exponent = (int)(bits >> FLOAT_MANTISSA_BITS) - FLOAT_BIAS;
    if (exponent < -1)
        return 0;
    uint32_t mantissa = (bits & FLOAT_MANTISSA) | FLOAT_IMPLICIT_ONE;
    int shift = FLOAT_MANTISSA_BITS - exponent; // 8 to 24
    uint32_t whole = mantissa >> shift;
    uint32_t half = (mantissa >> (shift - 1)) & 1; // the fraction is 0.5 or more
    return (int32_t)(whole + half);
}

// RX power: Rx_PWR(4) x^4 + ... + Rx_PWR(0), by Horner's rule.
static int32_t polynomial_count(const uint8_t *constants, int32_t raw)
{
    float x = (float)raw;
    float acc = float_constant(constants);
    for (int i = 1; i < DIAG_RX_PWR_COUNT; i++) {
        acc = acc * x;
        acc = acc + float_constant(constants + 4 * i);
    }
    return float_count(acc);
}

// raw * slope / 256 + offset, the quotient rounded half away from zero. Only
// the sum is clamped: a quotient beyond the field may be brought back into
// it by the offset.
static int32_t linear_count(const uint8_t *constants, int32_t raw, int is_signed)
{
    int64_t product = (int64_t)raw * (constants[0] << 8 | constants[1]);
    int64_t quotient = product >= 0 ? (int64_t)(((uint64_t)product + 128) >> 8)
                                    : -(int64_t)(((uint64_t)-product + 128) >> 8);
    int64_t count = quotient + page_raw16(constants + DIAG_CAL_OFFSET, 1);
    int64_t low = is_signed ? -32768 : 0;
    int64_t high = is_signed ? 32767 : 65535;
    return (int32_t)(count < low ? low : count > high ? high : count);
}

int32_t diag_count(uint8_t diag_mon_type, const uint8_t *diag, int quantity, int offset)
{
    const diag_quantity &q = diag_quantities[quantity];
    int32_t raw = page_raw16(diag + offset, q.is_signed);
    if (!(diag_mon_type & DIAG_MON_EXTERNALLY_CALIBRATED))
        return raw;
    switch (q.calibration) {
    case CAL_LINEAR:
        return linear_count(diag + q.constants, raw, q.is_signed);
    case CAL_POLYNOMIAL:
        return polynomial_count(diag + q.constants, raw);
    default:
        return raw;
    }
}
