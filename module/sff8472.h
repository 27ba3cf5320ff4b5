// Management memory of an SFP/SFP+ module as SFF-8472 lays it out: page A0h
// (identification) at bus address 0x50 and page A2h (diagnostics) at 0x51.
// Only the fields these programs read, print or write are named here.
// Offsets are decimal, as the standard's tables give them.
#pragma once

#include <stdint.h>

#ifndef MODULE_DEVICE_PATH
#define MODULE_DEVICE_PATH "/dev/i2c-0"
#endif

// 7-bit bus addresses, as I2C_SLAVE takes them.
enum {
    ADDR_ID_PAGE = 0x50,   // A0h
    ADDR_DIAG_PAGE = 0x51, // A2h
};

enum {
    PAGE_SIZE = 256,
    // The lower half of each page: the part that both the base ID fields and
    // the diagnostics live in, and all that the inspector acquires.
    PAGE_LOWER_SIZE = 128,
};

// One copy of a 256-byte module page, indexed by the byte's offset.
typedef uint8_t PageImage[PAGE_SIZE];

// Page A0h, serial ID fields.
enum {
    ID_IDENTIFIER = 0,
    ID_CONNECTOR = 2,
    ID_TRANSCEIVER_3 = 3, // 10G Ethernet compliance
    ID_TRANSCEIVER_4 = 4,
    ID_TRANSCEIVER_6 = 6, // Ethernet compliance
    ID_TRANSCEIVER_8 = 8, // SFP+ cable technology
    ID_BR_NOMINAL = 12,   // units of 100 MBd
    ID_LENGTH_SMF_KM = 14,
    ID_LENGTH_OM2 = 16, // 50 um, units of 10 m
    ID_LENGTH_OM1 = 17, // 62.5 um, units of 10 m
    ID_LENGTH_OM4 = 18, // units of 10 m
    ID_LENGTH_OM3 = 19, // units of 10 m
    ID_VENDOR_NAME = 20,
    ID_VENDOR_NAME_LEN = 16,
    ID_VENDOR_OUI = 37,
    ID_VENDOR_OUI_LEN = 3,
    ID_VENDOR_PN = 40,
    ID_VENDOR_PN_LEN = 16,
    ID_VENDOR_REV = 56,
    ID_VENDOR_REV_LEN = 4,
    ID_WAVELENGTH = 60,          // 16 bits, nm
    ID_WAVELENGTH_FRACTION = 62, // printed as the digits after the point
    ID_CC_BASE = 63,             // sum of bytes 0-62
    ID_VENDOR_SN = 68,
    ID_VENDOR_SN_LEN = 16,
    ID_DATE_CODE = 84,
    ID_DATE_CODE_LEN = 8,
    ID_DATE_CODE_SHORT_LEN = 6, // YYMMDD without the lot code
    ID_DIAG_MON_TYPE = 92,
    ID_ENHANCED_OPTIONS = 93,
    ID_CC_EXT = 95, // sum of bytes 64-94
};

// Byte 6 bit 3: 1000BASE-T; byte 8 bits 2 and 3: a passive or an active
// cable. Neither has a wavelength at bytes 60-61.
enum {
    TRANSCEIVER_6_1000BASE_T = 0x08,
    TRANSCEIVER_8_CABLE = 0x0c,
};

// Byte 93: what the module implements of A2h's flags and states: the
// alarm and warning flags (bit 7), soft TX_DISABLE (6), soft TX_FAULT (5)
// and soft RX_LOS (4).
enum {
    ENHANCED_ALARM_FLAGS = 0x80,
    ENHANCED_SOFT_TX_DISABLE = 0x40,
    ENHANCED_SOFT_TX_FAULT = 0x20,
    ENHANCED_SOFT_RX_LOS = 0x10,
};

// Byte 92: the module implements digital diagnostic monitoring; bit 4,
// its A2h values are converter counts to be turned into units with the
// constants the module keeps at A2h 56-91 (externally calibrated).
enum {
    DIAG_MON_IMPLEMENTED_MASK = 0x60,
    DIAG_MON_EXTERNALLY_CALIBRATED = 0x10,
    // Bit 6 alone: diagnostics implemented; bit 3, RX power is average
    // power, not OMA; bit 2, an address change is needed before A2h reads.
    DIAG_MON_PRESENT = 0x40,
    DIAG_MON_AVERAGE_POWER = 0x08,
    DIAG_MON_ADDRESS_CHANGE = 0x04,
};

// Page A2h: every monitored quantity has a block of four 16-bit thresholds
// and one 16-bit live value.
enum {
    DIAG_THRESHOLD_BLOCK_LEN = 8,
    DIAG_HIGH_ALARM = 0,
    DIAG_LOW_ALARM = 2,
    DIAG_HIGH_WARNING = 4,
    DIAG_LOW_WARNING = 6,
    DIAG_LIVE_VALUES = 96,
    // Then the status byte (110: TX disable state, soft TX disable, ...,
    // TX fault, RX LOS, Data_Ready_Bar from bit 7 down), and the alarm
    // (112-113) and warning (116-117) flags, two bits a quantity from bit 7.
    DIAG_STATUS = 110,
    DIAG_ALARM_FLAGS = 112,
    DIAG_WARNING_FLAGS = 116,
};

// Byte 110's bits.
enum {
    STATUS_TX_DISABLED = 0x80,
    STATUS_SOFT_TX_DISABLE = 0x40,
    STATUS_TX_FAULT = 0x04,
    STATUS_RX_LOS = 0x02,
    STATUS_DATA_NOT_READY = 0x01,
};

// Page A2h, the calibration constants of an externally calibrated module,
// big-endian. Rx_PWR(4) to Rx_PWR(0) are IEEE-754 single precision; each
// slope is unsigned in 1/256 steps, and the offset after it (+2) a signed
// count.
enum {
    DIAG_RX_PWR_4 = 56, // then Rx_PWR(3) at 60, ... Rx_PWR(0) at 72
    DIAG_RX_PWR_COUNT = 5,
    DIAG_TX_I_SLOPE = 76,
    DIAG_TX_PWR_SLOPE = 80,
    DIAG_T_SLOPE = 84,
    DIAG_V_SLOPE = 88,
    DIAG_CAL_OFFSET = 2, // an offset follows its slope
};

// How a quantity's counts of an externally calibrated module become the
// counts of an internally calibrated one.
enum {
    CAL_NONE,       // no constants: used as the module reports it
    CAL_LINEAR,     // slope and offset
    CAL_POLYNOMIAL, // Rx_PWR(4)..Rx_PWR(0), a polynomial of the count
};

enum {
    DIAG_TEMPERATURE,
    DIAG_VCC,
    DIAG_TX_BIAS,
    DIAG_TX_POWER,
    DIAG_RX_POWER,
    DIAG_LASER_TEMPERATURE,
    DIAG_TEC_CURRENT,
    DIAG_QUANTITY_COUNT,
};

// Raw counts per unit: 1/256 degC, 100 uV, 2 uA, 0.1 uW, 0.1 mA; and where
// an externally calibrated module keeps the quantity's constants.
struct diag_quantity {
    uint16_t scale;
    uint8_t is_signed;
    uint8_t calibration;
    uint8_t constants; // A2h offset of the slope, or of Rx_PWR(4)
};

inline constexpr diag_quantity diag_quantities[DIAG_QUANTITY_COUNT] = {
    {256, 1, CAL_LINEAR, DIAG_T_SLOPE},          // module temperature, degC
    {10000, 0, CAL_LINEAR, DIAG_V_SLOPE},        // supply voltage, V
    {500, 0, CAL_LINEAR, DIAG_TX_I_SLOPE},       // laser bias current, mA
    {10000, 0, CAL_LINEAR, DIAG_TX_PWR_SLOPE},   // transmitted power, mW
    {10000, 0, CAL_POLYNOMIAL, DIAG_RX_PWR_4},   // received power, mW
    {256, 1, CAL_NONE, 0},                       // laser temperature, degC
    {10, 1, CAL_NONE, 0},                        // TEC current, mA
};

constexpr int diag_threshold_offset(int quantity, int which)
{
    return DIAG_THRESHOLD_BLOCK_LEN * quantity + which;
}

constexpr int diag_live_offset(int quantity)
{
    return DIAG_LIVE_VALUES + 2 * quantity;
}

// 16-bit fields are big-endian: the more significant byte comes first.
inline int32_t page_raw16(const uint8_t *p, int is_signed)
{
    int32_t raw = p[0] << 8 | p[1];
    if (is_signed && raw >= 0x8000)
        raw -= 0x10000;
    return raw;
}

// The additive checksum: low 8 bits of the sum of bytes start..end-1.
inline uint8_t page_checksum(const uint8_t *page, int start, int end)
{
    unsigned sum = 0;
    for (int i = start; i < end; i++)
        sum += page[i];
    return (uint8_t)sum;
}
