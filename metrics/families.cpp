// The metric families: one row each, in the order they are printed, with
// what gives their samples and the bits that announce them. All are
// gauges. A family is printed with its HELP and TYPE once, its samples for
// every cage together, so that the files of several runs merge.

#include <limits.h>
#include <string.h>

#include "calibration.h"
#include "metrics.h"

// Turns cages that have already been read into metrics text by walking one table of families and
// asking of each cage whether it has samples to give. has_samples guards the header and then
// print_samples, which reads the page images without checking them again. Counts become decimals
// in integer arithmetic, without floating-point rounding. The stream and the current cage's label
// text are file-level state: print_families sets the first, and set_cage_labels must run before a
// cage's samples are printed.
enum { LABEL_MAX = 2 * 64 + 1 };

// The kind selects a case in has_samples and another in print_samples. A new kind needs both:
// without the first, has_samples falls through to 0 and the family never appears.
enum sample_kind {
    PRESENT,
    READ_OK,
    INFO,
    WAVELENGTH,
    CHECKSUM,
    DIAGNOSTICS,
    DATA_READY,
    LIVE,      // quantity
    THRESHOLD, // quantity, one sample a level
    ALARM,     // one sample a quantity and level
    STATE,     // a bit of A2h byte 110, announced by a bit of A0h byte 93
};

// quantity is read for LIVE and THRESHOLD rows, the two masks for STATE rows; the other kinds
// leave them 0.
struct family_row {
    const char *name;
    const char *help;
    uint8_t kind;
    uint8_t quantity;
    uint8_t status_mask;
    uint8_t announce_mask;
};

static const family_row families[] = {
    {"modscope_module_present", "Whether a module answered at 0x50 (0: an empty cage).", PRESENT, 0, 0, 0},
    {"modscope_read_ok", "Whether every field this exporter reads of the cage came in whole.", READ_OK, 0, 0, 0},
    {"modscope_module_info", "The module's identity, from page A0h.", INFO, 0, 0, 0},
    {"modscope_wavelength_meters", "The laser's nominal wavelength (A0h bytes 60-61).", WAVELENGTH, 0, 0, 0},
    {"modscope_id_checksum_ok", "Whether a checksum of page A0h matches.", CHECKSUM, 0, 0, 0},
    {"modscope_diagnostics_present", "Whether page A2h (digital diagnostics) was read.", DIAGNOSTICS, 0, 0, 0},
    {"modscope_data_ready", "Whether the live values are valid (A2h byte 110 bit 0 clear).", DATA_READY, 0, 0, 0},
    {"modscope_temperature_celsius", "The module's temperature.", LIVE, DIAG_TEMPERATURE, 0, 0},
    {"modscope_supply_voltage_volts", "The module's supply voltage.", LIVE, DIAG_VCC, 0, 0},
    {"modscope_tx_bias_current_amperes", "The laser's bias current.", LIVE, DIAG_TX_BIAS, 0, 0},
    {"modscope_tx_power_watts", "The transmitted optical power.", LIVE, DIAG_TX_POWER, 0, 0},
    {"modscope_rx_power_watts", "The received optical power.", LIVE, DIAG_RX_POWER, 0, 0},
    {"modscope_temperature_threshold_celsius", "The module's alarm and warning thresholds of its temperature.",
     THRESHOLD, DIAG_TEMPERATURE, 0, 0},
    {"modscope_supply_voltage_threshold_volts", "The module's alarm and warning thresholds of its supply voltage.",
     THRESHOLD, DIAG_VCC, 0, 0},
    {"modscope_tx_bias_current_threshold_amperes",
     "The module's alarm and warning thresholds of the laser's bias current.", THRESHOLD, DIAG_TX_BIAS, 0, 0},
    {"modscope_tx_power_threshold_watts", "The module's alarm and warning thresholds of the transmitted power.",
     THRESHOLD, DIAG_TX_POWER, 0, 0},
    {"modscope_rx_power_threshold_watts", "The module's alarm and warning thresholds of the received power.",
     THRESHOLD, DIAG_RX_POWER, 0, 0},
    {"modscope_alarm_flag", "Whether the module raises an alarm or warning flag (A2h bytes 112-113, 116-117).",
     ALARM, 0, 0, 0},
    {"modscope_rx_los", "Whether the module reports loss of the received signal (A2h byte 110 bit 1).", STATE, 0,
     STATUS_RX_LOS, ENHANCED_SOFT_RX_LOS},
    {"modscope_tx_fault", "Whether the module reports a transmitter fault (A2h byte 110 bit 2).", STATE, 0,
     STATUS_TX_FAULT, ENHANCED_SOFT_TX_FAULT},
    {"modscope_tx_disabled", "Whether the transmitter is disabled, by its pin or by software (A2h byte 110 bits 7, 6).",
     STATE, 0, STATUS_TX_DISABLED | STATUS_SOFT_TX_DISABLE, ENHANCED_SOFT_TX_DISABLE},
};

// The five monitored quantities' label and unit: a count is 2^-shift
// units, or multiplier * 10^-decimals (1/256 degC, 100 uV, 2 uA, 0.1 uW);
// 1/256 is 390625 * 10^-8 exactly.
static const struct {
    // Rows are indexed by the DIAG_ quantity numbers, and the flag bits are computed from the same
    // index, so the order is fixed.
    const char *label;
    uint32_t multiplier;
    uint8_t decimals;
    // Non-zero: the bits below the shift are the fraction and multiplier scales them alone. Zero:
    // multiplier scales the whole count.
    uint8_t shift;
} quantities[] = {
    {"temperature", 390625, 8, 8},
    {"supply_voltage", 1, 4, 0},
    {"tx_bias_current", 2, 6, 0},
    {"tx_power", 1, 7, 0},
    {"rx_power", 1, 7, 0},
};

// Threshold levels as A2h orders each quantity's block, and the flag bit of
// each: the flag bytes hold two bits a quantity, high then low, from bit 7
// of the first byte on.
static const struct {
    const char *label;
    uint8_t offset;
    uint8_t flags;
    // Added to twice the quantity's index to give the flag's bit number.
    uint8_t low;
} levels[] = {
    {"high_alarm", DIAG_HIGH_ALARM, DIAG_ALARM_FLAGS, 0},
    {"low_alarm", DIAG_LOW_ALARM, DIAG_ALARM_FLAGS, 1},
    {"high_warning", DIAG_HIGH_WARNING, DIAG_WARNING_FLAGS, 0},
    {"low_warning", DIAG_LOW_WARNING, DIAG_WARNING_FLAGS, 1},
};

enum { METRIC_QUANTITIES = sizeof quantities / sizeof quantities[0] };

static FILE *out;
// A path longer than the kernel opens cannot name a cage; its label keeps
// what a path can hold.
enum { TEXT_MAX = PATH_MAX - 1 };
// Room for every character escaped to two, and the terminating zero.
static char device_label[2 * TEXT_MAX + 1], interface_label[2 * TEXT_MAX + 1];
// The fixed text around the two labels takes 22 characters, so the 32 spare bytes keep snprintf
// from cutting the closing quote.
static char cage_labels[sizeof device_label + sizeof interface_label + 32];

// The labels every sample of a cage carries.
static void set_cage_labels(const cage *c)
{
    // The text is cut before it is escaped, so the cut cannot split an escape sequence.
    escape_label(device_label, c->device, (int)strnlen(c->device, TEXT_MAX));
    if (c->interface) {
        escape_label(interface_label, c->interface, (int)strnlen(c->interface, TEXT_MAX));
        snprintf(cage_labels, sizeof cage_labels, "device=\"%s\",interface=\"%s\"", device_label,
                 interface_label);
    } else
        snprintf(cage_labels, sizeof cage_labels, "device=\"%s\"", device_label);
}

// labels holds the sample's own labels, or "" for none; the comma is left out then, since
// cage_labels already ends without one.
static void sample(const family_row &f, const char *labels, const char *value)
{
    fprintf(out, "%s{%s%s%s} %s\n", f.name, cage_labels, *labels ? "," : "", labels, value);
}

// on may be any non-zero value, such as a masked status bit of 0x80; the sample is still 1.
static void flag_sample(const family_row &f, const char *labels, int on)
{
    sample(f, labels, on ? "1" : "0");
}

// Splits the count into a whole part and a fraction of 10^decimals. A temperature count of -6528
// has magnitude 6528: whole is 25, the remainder 128 times 390625 is 50000000, and with 8 decimals
// that reads -25.5.
static void count_sample(const family_row &f, const char *labels, int quantity, int32_t count)
{
    const auto &q = quantities[quantity];
    // Negating in unsigned arithmetic is defined even for the lowest int32_t, where -count would
    // overflow.
    uint32_t magnitude = count < 0 ? 0u - (uint32_t)count : (uint32_t)count;
    uint32_t whole, fraction;
    if (q.shift) {
        whole = magnitude >> q.shift;
        // At most 255 * 390625 = 99609375, which stays below 10^8 and so never carries into the
        // whole part.
        fraction = (magnitude & ((1u << q.shift) - 1)) * q.multiplier;
    } else {
        uint32_t unit = 1;
        for (int i = 0; i < q.decimals; i++)
            unit *= 10;
        // A supply voltage count of 33000 gives whole 3 and fraction 3000 of 10000, 3.3 V; a bias
        // count of 3000 gives 0 and 6000 of 1000000, 0.006 A.
        whole = magnitude * q.multiplier / unit;
        fraction = magnitude * q.multiplier % unit;
    }
    char value[24];
    // The sign travels apart from the digits: a value such as -0.5 has a whole part of 0, which
    // could not carry it.
    format_decimal(value, count < 0, whole, fraction, q.decimals);
    sample(f, labels, value);
}

// The identity is all in the labels; the value is a constant 1.
static void info_sample(const family_row &f, const cage *c)
{
    const uint8_t *id = c->id;
    char vendor[LABEL_MAX], part[LABEL_MAX], revision[LABEL_MAX], serial[LABEL_MAX], date[LABEL_MAX];
    module_text_label(vendor, id + ID_VENDOR_NAME, ID_VENDOR_NAME_LEN);
    module_text_label(part, id + ID_VENDOR_PN, ID_VENDOR_PN_LEN);
    module_text_label(revision, id + ID_VENDOR_REV, ID_VENDOR_REV_LEN);
    module_text_label(serial, id + ID_VENDOR_SN, ID_VENDOR_SN_LEN);
    module_text_label(date, id + ID_DATE_CODE, ID_DATE_CODE_LEN);
    uint8_t type = id[ID_DIAG_MON_TYPE];
    // Five escaped texts and under 200 characters of fixed text have to fit here.
    char labels[6 * LABEL_MAX + 256];
    snprintf(labels, sizeof labels,
             "vendor=\"%s\",part_number=\"%s\",revision=\"%s\",serial_number=\"%s\",date_code=\"%s\","
             "vendor_oui=\"%02x:%02x:%02x\",calibration=\"%s\",rx_power_measurement=\"%s\"",
             vendor, part, revision, serial, date, id[ID_VENDOR_OUI], id[ID_VENDOR_OUI + 1],
             id[ID_VENDOR_OUI + 2], type & DIAG_MON_EXTERNALLY_CALIBRATED ? "external" : "internal",
             type & DIAG_MON_AVERAGE_POWER ? "average" : "oma");
    sample(f, labels, "1");
}

// Whether a cage has samples of a family, and what the live rows need.
static int has_samples(const family_row &f, const cage *c)
{
    int diagnostics = c->diag == DIAG_READ;
    // The page must have been read before its status counts: acquire_cage zeroes a2, and a zeroed
    // status byte would pass for ready.
    int ready = diagnostics && !(c->a2[DIAG_STATUS] & STATUS_DATA_NOT_READY);
    switch (f.kind) {
    case PRESENT:
    case READ_OK:
        return 1;
    case INFO:
    case CHECKSUM:
        return c->id_whole;
    case WAVELENGTH:
        // Copper modules and cables have no laser whose wavelength these bytes could give, and a
        // zero names none.
        return c->id_whole && !(c->id[ID_TRANSCEIVER_6] & TRANSCEIVER_6_1000BASE_T) &&
               !(c->id[ID_TRANSCEIVER_8] & TRANSCEIVER_8_CABLE) && page_raw16(c->id + ID_WAVELENGTH, 0) != 0;
    case DIAGNOSTICS:
        // A page that failed halfway says nothing of whether it is there.
        return c->id_whole && c->diag != DIAG_FAILED;
    case DATA_READY:
    case THRESHOLD:
        return diagnostics;
    case LIVE:
        return ready;
    case ALARM:
        // A module that does not announce its flags gets no samples, since a 0 would claim that no
        // alarm is raised.
        return ready && (c->id[ID_ENHANCED_OPTIONS] & ENHANCED_ALARM_FLAGS);
    case STATE:
        return ready && (c->id[ID_ENHANCED_OPTIONS] & f.announce_mask);
    }
    return 0;
}

// Call it for a cage that has_samples accepted, after set_cage_labels.
static void print_samples(const family_row &f, const cage *c)
{
    const uint8_t *a2 = c->a2;
    const uint8_t type = c->id[ID_DIAG_MON_TYPE];
    char labels[128];
    switch (f.kind) {
    case PRESENT:
        flag_sample(f, "", c->present);
        break;
    case READ_OK:
        flag_sample(f, "", c->read_ok);
        break;
    case INFO:
        info_sample(f, c);
        break;
    case WAVELENGTH: {
        char value[24];
        // The bytes count nanometres, passed as the fraction of 10^9: 850 becomes 0.00000085 m.
        format_decimal(value, 0, 0, (uint32_t)page_raw16(c->id + ID_WAVELENGTH, 0), 9);
        sample(f, "", value);
        break;
    }
    case CHECKSUM:
        flag_sample(f, "field=\"base\"", page_checksum(c->id, 0, ID_CC_BASE) == c->id[ID_CC_BASE]);
        flag_sample(f, "field=\"extended\"", page_checksum(c->id, ID_CC_BASE + 1, ID_CC_EXT) == c->id[ID_CC_EXT]);
        break;
    case DIAGNOSTICS:
        // 0 here means that the module announces no diagnostics, needs an address change first, or
        // did not answer at the second address.
        flag_sample(f, "", c->diag == DIAG_READ);
        break;
    case DATA_READY:
        flag_sample(f, "", !(a2[DIAG_STATUS] & STATUS_DATA_NOT_READY));
        break;
    case LIVE:
        count_sample(f, "", f.quantity, diag_count(type, a2, f.quantity, diag_live_offset(f.quantity)));
        break;
    case THRESHOLD:
        for (const auto &level : levels) {
            snprintf(labels, sizeof labels, "level=\"%s\"", level.label);
            int offset = diag_threshold_offset(f.quantity, level.offset);
            // Thresholds take the same conversion as the live value, so the two can be compared
            // directly.
            count_sample(f, labels, f.quantity, diag_count(type, a2, f.quantity, offset));
        }
        break;
    case ALARM:
        for (int q = 0; q < METRIC_QUANTITIES; q++)
            for (const auto &level : levels) {
                // Low tx_power is 2 * 3 + 1 = 7, the last bit (0x01) of the first flag byte; high
                // rx_power is 8, the top bit (0x80) of the next.
                int bit = 2 * q + level.low;
                int on = a2[level.flags + bit / 8] & (0x80 >> (bit % 8));
                snprintf(labels, sizeof labels, "quantity=\"%s\",level=\"%s\"", quantities[q].label, level.label);
                flag_sample(f, labels, on);
            }
        break;
    case STATE:
        // tx_disabled has two bits in its mask, and either one makes the sample 1.
        flag_sample(f, "", a2[DIAG_STATUS] & f.status_mask);
        break;
    }
}

void print_families(FILE *stream, const cage *cages, int count)
{
    out = stream;
    for (const auto &f : families) {
        // A first pass over the cages decides whether the header is printed, so a family without
        // samples leaves no bare HELP and TYPE lines.
        int any = 0;
        for (int i = 0; i < count; i++)
            any = any || has_samples(f, &cages[i]);
        if (!any)
            continue;
        fprintf(out, "# HELP %s %s\n# TYPE %s gauge\n", f.name, f.help, f.name);
        for (int i = 0; i < count; i++)
            if (has_samples(f, &cages[i])) {
                // Rebuilt for each family and cage, because the label buffers hold one cage at a
                // time.
                set_cage_labels(&cages[i]);
                print_samples(f, &cages[i]);
            }
    }
}
