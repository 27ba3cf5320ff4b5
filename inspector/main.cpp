// modscope-generic: inspects the SFP/SFP+ module in the router's cage.

#include <stdio.h>
#include <unistd.h>

#include "inspector.h"
#include "stdio_guard.h"

// Runs the options in command-line order, each handler to its end before the next option is
// parsed, and folds their results into one exit status. The handlers share the page images and two
// flags, so order matters: -r before -m lets the diagnostics take byte 92 from the page already
// read, and -c leaves the repair question enabled for a later -r.
static const char usage_unhandled[] =
    "Usage: %s\n\t-r read the sfp or sfp+\n\t-c calculate checksums bytes\n"
    "\t-m Print DOM values if SFP supports DOM\n\t-d filename - dump the eprom to a file\n";

static const char usage_no_arguments[] =
    "Usage: %s\n\t-r read the sfp or sfp+\n\t-c calculate checksum bytes\n"
    "\t-m Print DOM values if SFP suppors DOM\n\t-d filename - save the eprom to a file\n";

int main(int argc, char **argv)
{
    guard_standard_io();
    repair_enabled = 0;
    int status = 0;
    int option;
    while ((option = getopt(argc, argv, "rcmd:")) != -1) {
        int failed;
        switch (option) {
        case 'r':
            failed = report_identity();
            break;
        case 'c':
            // Set before the call, because verify_checksum tests it while the report runs.
            repair_enabled = 1;
            failed = report_identity();
            break;
        case 'm':
            failed = report_diagnostics();
            break;
        case 'd':
            failed = dump_id_page(optarg);
            break;
        default:
            print_error(usage_unhandled, argv[0]);
            finish(1);
        }
        if (failed)
            status = 1;
        // Each handler's output goes out before the next option is parsed,
        // so getopt's own complaints land after it.
        flush_stdout();
    }
    if (argc < 2) {
        print_error(usage_no_arguments, argv[0]);
        finish(1);
    }
    finish(status);
}
