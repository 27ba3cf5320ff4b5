// Both programs' decoders over an arbitrary A0h/A2h pair: the inspector's
// identity lines, checksums, diagnostics and dump text, and the reporter's
// hex listing, fields and limits table. Their output goes to /dev/null.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "inspector.h"
#include "reporter.h"

static FILE *null_file;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!freopen("/dev/null", "w", stdout))
        return 1;
    null_file = fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!null_file)
        LLVMFuzzerInitialize(NULL, NULL);
    // The inspector acquires the lower half of each page, the reporter all
    // of it.
    static uint8_t pages[2 * PAGE_SIZE];
    memset(pages, 0, sizeof pages);
    memcpy(pages, data, size < sizeof pages ? size : sizeof pages);
    memset(id_page, 0, sizeof id_page);
    memset(diag_page, 0, sizeof diag_page);
    memcpy(id_page, pages, PAGE_LOWER_SIZE);
    memcpy(diag_page, pages + PAGE_SIZE, PAGE_LOWER_SIZE);

    repair_enabled = 0;
    print_identity(id_page);
    verify_checksum(0, ID_CC_BASE);
    verify_checksum(ID_CC_BASE + 1, ID_CC_EXT);
    print_diagnostics(id_page[ID_DIAG_MON_TYPE], diag_page);
    write_dump(null_file, id_page);

    print_hex_listing(pages);
    print_identity_fields(pages);
    print_hex_listing(pages + PAGE_SIZE);
    print_limits_table(pages[ID_DIAG_MON_TYPE], pages + PAGE_SIZE);
    fflush(stdout);
    return 0;
}
