// Alarm and warning thresholds of page A2h beside the live values.

#include <stdio.h>

#include "calibration.h"
#include "reporter.h"

// The quotient is formed in single precision, as the table has always shown
// it: 0x0019 mW/10000 prints as 0.002, not 0.003.
float decode_count(int32_t count, uint16_t scale)
{
    return (float)count / (float)scale;
}

float decode_raw(const uint8_t *p, uint16_t scale, int is_signed)
{
    return decode_count(page_raw16(p, is_signed), scale);
}

#define LIMITS_CELLS " % 7.2f °C % 4.2f V  %5.2f mA % 2.3f mW  %.3f mW % 7.2f °C % 5.2f mA\n"

enum { LIVE_ROW = -1 };

// Top to bottom: from the high alarm down to the low alarm.
static const struct {
    const char *format;
    int block_offset; // within a quantity's threshold block, or LIVE_ROW
} limit_rows[] = {
    {"+ Error  : " LIMITS_CELLS, DIAG_HIGH_ALARM},
    {"+ Warning: " LIMITS_CELLS, DIAG_HIGH_WARNING},
    {"  Value  : " LIMITS_CELLS, LIVE_ROW},
    {"- Warning: " LIMITS_CELLS, DIAG_LOW_WARNING},
    {"- Error  : " LIMITS_CELLS, DIAG_LOW_ALARM},
};

// Of an externally calibrated module, each threshold and live value is
// converted with the module's constants before it is scaled.
void print_limits_table(uint8_t diag_mon_type, const uint8_t *image)
{
    printf("\n");
    printf("            Temperatur   VCC    TX bias   TX power  RX power  Laser Temp  TEC\n");
    for (const auto &row : limit_rows) {
        double cell[DIAG_QUANTITY_COUNT];
        for (int k = 0; k < DIAG_QUANTITY_COUNT; k++) {
            int offset = row.block_offset == LIVE_ROW ? diag_live_offset(k)
                                                      : diag_threshold_offset(k, row.block_offset);
            cell[k] = decode_count(diag_count(diag_mon_type, image, k, offset), diag_quantities[k].scale);
        }
        printf(row.format, cell[0], cell[1], cell[2], cell[3], cell[4], cell[5], cell[6]);
    }
}
