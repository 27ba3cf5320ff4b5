// One cage read for monitoring: A0h bytes 0-95; where the module has
// diagnostics, A2h 0-39 (thresholds), 56-91 (the constants of an
// externally calibrated module) and 96-117 (live values, status and
// flags), and nothing else.

#include <errno.h>
#include <string.h>

#include "bus.h"
#include "metrics.h"
#include "reader.h"
#include "stdio_guard.h"

// The runs this program reads: A0h up to and with CC_EXT; A2h's
// thresholds of the five quantities it prints, the constants of an
// externally calibrated module, and the live values through the warning
// flags. A module that needs an address change first is left alone, as
// the kernel leaves it.
enum {
    ID_READ_LENGTH = ID_CC_EXT + 1,
    DIAG_THRESHOLDS_END = 40,
    DIAG_CONSTANTS = DIAG_RX_PWR_4,
    DIAG_CONSTANTS_END = DIAG_V_SLOPE + 4,
    DIAG_READ_END = DIAG_WARNING_FLAGS + 2,
};

static cage *current;
static int fd = -1;

// A module that is not there NACKs its address: ENXIO from most adapters,
// EREMOTEIO from some, EIO from SMBus controllers such as the RTL93xx.
static int is_nack(int error)
{
    return error == ENXIO || error == EREMOTEIO || error == EIO;
}

static int failed(const char *what)
{
    print_error("modscope-metrics: %s: %s: %s\n", current->device, what, strerror(errno));
    current->read_ok = 0;
    return 0;
}

static int read_diagnostics(void)
{
    uint8_t *a2 = current->a2;
    current->diag = DIAG_FAILED;
    if (bus_bind(fd, ADDR_DIAG_PAGE) != 0)
        return failed("binding 0x51");
    int first = 1;
    if (reader_read_run(fd, 0, DIAG_THRESHOLDS_END, a2, &first) != 0) {
        if (first && is_nack(errno)) {
            current->diag = DIAG_NONE; // it announced diagnostics it does not have
            return 1;
        }
        return failed("reading A2h");
    }
    if ((current->id[ID_DIAG_MON_TYPE] & DIAG_MON_EXTERNALLY_CALIBRATED) &&
        reader_read_run(fd, DIAG_CONSTANTS, DIAG_CONSTANTS_END - DIAG_CONSTANTS, a2, &first) != 0)
        return failed("reading A2h");
    if (reader_decide_values(fd, a2) != 0)
        return failed("reading A2h");
    if (reader_uses_blocks()) {
        if (reader_read_run(fd, DIAG_LIVE_VALUES, DIAG_READ_END - DIAG_LIVE_VALUES, a2, &first) != 0)
            return failed("reading A2h");
    } else {
        for (int q = 0; q < DIAG_QUANTITY_COUNT; q++) {
            int rc = reader_read_value(fd, diag_live_offset(q), a2);
            if (rc == -2) {
                print_error("modscope-metrics: %s: A2h offset %d: the value did not settle\n",
                            current->device, diag_live_offset(q));
                return current->read_ok = 0;
            }
            if (rc != 0)
                return failed("reading A2h");
        }
        if (reader_read_run(fd, DIAG_STATUS, DIAG_READ_END - DIAG_STATUS, a2, &first) != 0)
            return failed("reading A2h");
    }
    current->diag = DIAG_READ;
    return 1;
}

static int read_cage(void)
{
    if ((fd = bus_open_node(current->device)) < 0)
        return failed("opening");
    if (bus_bind(fd, ADDR_ID_PAGE) != 0)
        return failed("binding 0x50");
    if (reader_start(fd) != 0)
        return failed("asking the adapter what it can do");
    int first = 1;
    if (reader_read_first(fd, current->id, &first) != 0) {
        if (first && is_nack(errno))
            return 1; // an empty cage
        current->present = !first;
        return failed("reading A0h");
    }
    current->present = 1;
    if (reader_read_run(fd, READER_BLOCK_MAX, ID_READ_LENGTH - READER_BLOCK_MAX, current->id, &first) != 0)
        return failed("reading A0h");
    current->id_whole = 1;
    uint8_t type = current->id[ID_DIAG_MON_TYPE];
    if (!(type & DIAG_MON_PRESENT) || (type & DIAG_MON_ADDRESS_CHANGE)) {
        current->diag = DIAG_NONE;
        return 1;
    }
    return read_diagnostics();
}

int acquire_cage(cage *c)
{
    current = c;
    c->present = 0;
    c->read_ok = 1;
    c->id_whole = 0;
    c->diag = DIAG_UNKNOWN;
    memset(c->id, 0, sizeof c->id);
    memset(c->a2, 0, sizeof c->a2);
    read_cage();
    if (fd >= 0)
        bus_close(fd);
    fd = -1;
    return c->read_ok;
}
