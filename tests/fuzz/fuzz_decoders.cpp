// The programs' decoders over an arbitrary A0h/A2h pair: the inspector's
// identity lines, checksums, diagnostics and dump text, the reporter's hex
// listing, fields and limits table, and the exporter's families, of a cage
// in every state it can be read in, with the input's bytes as device path
// and interface name too. Their output goes to /dev/null.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "inspector.h"
#include "metrics.h"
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

    // The input's first bytes as a device path and a name, as a command
    // line may give any bytes but NUL.
    static char device[PAGE_SIZE + 1], name[PAGE_SIZE + 1];
    memcpy(device, pages, PAGE_SIZE);
    memcpy(name, pages + PAGE_SIZE, PAGE_SIZE);
    static cage cages[4];
    for (int i = 0; i < 4; i++) {
        cage &c = cages[i];
        memcpy(c.id, pages, PAGE_SIZE);
        memcpy(c.a2, pages + PAGE_SIZE, PAGE_SIZE);
        c.device = device;
        c.interface = i % 2 ? name : NULL;
        c.present = i != 0;
        c.read_ok = i != 3;
        c.id_whole = i != 0;
        c.diag = i == 0 ? DIAG_UNKNOWN : i == 1 ? DIAG_NONE : i == 2 ? DIAG_READ : DIAG_FAILED;
    }
    print_families(null_file, cages, 4);
    char label[2 * PAGE_SIZE + 1];
    escape_label(label, (const char *)pages, (int)(size < (size_t)PAGE_SIZE ? size : (size_t)PAGE_SIZE));
    module_text_label(label, pages + PAGE_SIZE, PAGE_SIZE);
    fflush(stdout);
    return 0;
}
