// modreport: one fixed report of both pages of the module in the cage.

#include <stdio.h>

#include "reporter.h"
#include "stdio_guard.h"

static PageImage id_page;
static PageImage diag_page;

// Arguments are not examined: the report is always the same.
int main()
{
    guard_standard_io();
    print_tagged(MarkAll, "Ohai");

    open_bus();
    select_device(ADDR_ID_PAGE);
    page_read id_read = read_whole_page(id_page, ADDR_ID_PAGE);
    print_tagged(MarkPlus, "INFO");
    print_page(id_page, id_read);
    close_bus();
    printf("\n");

    open_bus();
    select_device(ADDR_DIAG_PAGE);
    page_read diag_read = read_whole_page(diag_page, ADDR_DIAG_PAGE);
    print_tagged(MarkPlus, "DIAG");
    print_page(diag_page, diag_read);
    printf("\n");

    // Nothing is interpreted from a page that did not come in whole, and
    // A2h's counts mean something only with A0h's byte 92, which says how
    // the module calibrates them.
    print_tagged(MarkPlus, "Interpretiert:");
    if (!id_read.failed_call)
        print_identity_fields(id_page);
    if (!id_read.failed_call && !diag_read.failed_call)
        print_limits_table(id_page[ID_DIAG_MON_TYPE], diag_page);
    finish(id_read.failed_call || diag_read.failed_call ? 1 : 0);
}
