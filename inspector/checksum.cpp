// The two ID checksums, and the operator-confirmed write of a corrected one.

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "bus.h"
#include "inspector.h"
#include "stdio_guard.h"

// Set by -c for the rest of the run.
int repair_enabled;

// The descriptor of the latest confirmed repair, open until the process ends.
static int repair_fd = -1;

// After a write the EEPROM runs its internal write cycle (5-10 ms typical):
// it NACKs its address, or, behind a module's microcontroller, ACKs and
// still returns the old byte until the cycle is done. So the read-back
// polls for the new byte: up to 10 reads, 10 ms apart, 90 ms in all.
enum { READBACK_TRIES = 10 };
static const timespec readback_pause = {0, 10 * 1000 * 1000};

// The answer is one whole line: its first character decides, the rest of it
// is thrown away so that it cannot answer a later question. A question that
// could not be shown is not answered.
static int operator_confirms(void)
{
    if (flush_stdout() != 0)
        return 0;
    int first = getchar();
    int c = first;
    while (c != '\n' && c != EOF)
        c = getchar();
    return first == 'Y' || first == 'y';
}

// The operator answered for the bytes the question was computed from. The
// module may since have been swapped (SFP cages are hot-pluggable), or a
// byte misread (I2C has no CRC): read the range again through the repair
// descriptor and write only if it still sums and stores as shown.
static int module_unchanged(int start, int end, uint8_t sum, uint8_t stored)
{
    unsigned now_sum = 0;
    uint8_t now_stored = 0;
    for (int offset = start; offset <= end; offset++) {
        uint8_t value;
        if (bus_read_byte_data(repair_fd, (uint8_t)offset, &value) != 0) {
            print_error("xio: Unable to read i2c address 0x%x: %s\n", ADDR_ID_PAGE, strerror(errno));
            return 0;
        }
        if (offset < end)
            now_sum += value;
        else
            now_stored = value;
    }
    if ((uint8_t)now_sum != sum || now_stored != stored) {
        print_error("Check Sum not written: module changed since it was read\n");
        return 0;
    }
    return 1;
}

static int write_checksum(int start, int end, uint8_t sum, uint8_t stored)
{
    repair_fd = bus_open();
    if (repair_fd < 0) {
        print_error("Unable to open device: %s\n", MODULE_DEVICE_PATH);
        return 1;
    }
    if (bus_bind(repair_fd, ADDR_ID_PAGE) < 0) {
        print_error("xio: Unable to initialise I2C: %s\n", strerror(errno));
        return 1;
    }
    if (!module_unchanged(start, end, sum, stored))
        return 1;
    printf("end_byte = %x and sum = %x - yes\n", end, sum);
    if (bus_write_byte_data(repair_fd, (uint8_t)end, sum) < 0) {
        print_error("xio: Unable to write i2c address 0x%x: %s\n", ADDR_ID_PAGE, strerror(errno));
        return 1;
    }

    uint8_t now = 0;
    int rc = -1;
    for (int attempt = 0; attempt < READBACK_TRIES; attempt++) {
        if (attempt > 0)
            nanosleep(&readback_pause, NULL);
        rc = bus_read_byte_data(repair_fd, (uint8_t)end, &now);
        if (rc == 0 && now == sum)
            return 0;
    }
    if (rc != 0) {
        print_error("xio: Unable to read i2c address 0x%x: %s\n", ADDR_ID_PAGE, strerror(errno));
        return 1;
    }
    // A write-protected module acknowledges the write and keeps its byte.
    print_error("Check Sum not written: byte \"%x\" still holds %x\n", end, now);
    return 1;
}

int verify_checksum(int start, int end)
{
    start &= 0xff;
    end &= 0xff;
    uint8_t sum = page_checksum(id_page, start, end);
    uint8_t stored = id_page[end];

    if (start == 0)
        printf("\ncc_base = %x, sum = %x", stored, sum);
    else
        printf("\nextended cc_base = %x and sum = %x\n", stored, sum);
    if (sum == stored || !repair_enabled)
        return 0;

    printf("\nCheck Sum failed, Do you want to write the\tchecksum value %x to address byte \"%x\" ?\t(Y/N)",
           sum, end);
    if (!operator_confirms()) {
        printf("nothing written\n");
        return 0;
    }
    // id_page keeps the byte as acquired; a later -r reads the module anew.
    return write_checksum(start, end, sum, stored);
}
