// -m: the module's live measurements from page A2h.

#include <math.h>
#include <stdio.h>

#include "calibration.h"
#include "inspector.h"
#include "stdio_guard.h"

// An internally calibrated module's counts are the values; an externally
// calibrated one's are converted with its own constants first.
double diag_value(uint8_t diag_mon_type, const uint8_t *page, int quantity)
{
    return diag_count(diag_mon_type, page, quantity, diag_live_offset(quantity)) /
           (double)diag_quantities[quantity].scale;
}

// No light gives log10(0): -inf dBm, which is what the reading means.
double milliwatts_to_dbm(double milliwatts)
{
    return 10 * log10(milliwatts);
}

void print_diagnostics(uint8_t diag_mon_type, const uint8_t *page)
{
    const uint8_t t = diag_mon_type;
    printf("Internal SFP Temperature = %4.2fC\n", (float)diag_value(t, page, DIAG_TEMPERATURE));
    printf("Internal supply voltage = %4.2fV\n", (float)diag_value(t, page, DIAG_VCC));
    printf("TX bias current = %4.2fmA\n", (float)diag_value(t, page, DIAG_TX_BIAS));
    printf("Optical power Tx = %4.2f dBm\n", (float)milliwatts_to_dbm(diag_value(t, page, DIAG_TX_POWER)));
    printf("Optical power Rx = %4.2f dBm\n", (float)milliwatts_to_dbm(diag_value(t, page, DIAG_RX_POWER)));
}

int report_diagnostics(void)
{
    if (acquire_page(ADDR_DIAG_PAGE) != 0)
        finish(1);
    // What A2h's counts mean is said by A0h byte 92: the one acquired with
    // the page earlier in the run, or else read on its own.
    uint8_t diag_mon_type;
    if (id_page_acquired)
        diag_mon_type = id_page[ID_DIAG_MON_TYPE];
    else if (acquire_id_byte(ID_DIAG_MON_TYPE, &diag_mon_type) != 0)
        finish(1);
    print_diagnostics(diag_mon_type, diag_page);
    return 0;
}
