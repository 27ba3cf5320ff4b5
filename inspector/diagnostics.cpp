// -m: the module's live measurements from page A2h.

#include <math.h>
#include <stdio.h>

#include "inspector.h"
#include "stdio_guard.h"

// Raw values as the module reports them: internally calibrated modules need
// nothing more, and no calibration constants are applied.
double diag_value(const uint8_t *page, int quantity)
{
    const diag_quantity &q = diag_quantities[quantity];
    return page_raw16(page + diag_live_offset(quantity), q.is_signed) / (double)q.scale;
}

// No light gives log10(0): -inf dBm, which is what the reading means.
double milliwatts_to_dbm(double milliwatts)
{
    return 10 * log10(milliwatts);
}

void print_diagnostics(const uint8_t *page)
{
    printf("Internal SFP Temperature = %4.2fC\n", (float)diag_value(page, DIAG_TEMPERATURE));
    printf("Internal supply voltage = %4.2fV\n", (float)diag_value(page, DIAG_VCC));
    printf("TX bias current = %4.2fmA\n", (float)diag_value(page, DIAG_TX_BIAS));
    printf("Optical power Tx = %4.2f dBm\n", (float)milliwatts_to_dbm(diag_value(page, DIAG_TX_POWER)));
    printf("Optical power Rx = %4.2f dBm\n", (float)milliwatts_to_dbm(diag_value(page, DIAG_RX_POWER)));
}

int report_diagnostics(void)
{
    if (acquire_page(ADDR_DIAG_PAGE) != 0)
        finish(1);
    print_diagnostics(diag_page);
    return 0;
}
