// modscope-metrics: the modules in any number of cages, for monitoring.

#include <stdlib.h>
#include <string.h>

#include "metrics.h"
#include "stdio_guard.h"

// Turns the arguments into an array of cages, reads every cage, and only then opens the output and
// prints them all together. The whole array is filled first because print_families gets all cages
// in one call. A cage that cannot be read sets the status to 1 but does not stop the others from
// being read and printed. Bad usage ends with status 2, and the code after each finish or
// usage_error call relies on that call not returning.
static const char usage[] =
    "Usage: modscope-metrics [-o FILE] [DEVICE[=NAME]]...\n"
    "Prints the state of the SFP module in the cage of each DEVICE, an i2c-dev\n"
    "node (" MODULE_DEVICE_PATH " when none is given), in the Prometheus text format.\n"
    "  -o FILE  write into FILE, replacing it whole once complete (for the\n"
    "           node exporter's textfile collector), instead of standard output\n"
    "  -h       show this text\n"
    "NAME, the network interface of the cage, is added to its samples as the\n"
    "label interface. The status is 1 when a device could not be read, and 0\n"
    "when every one was read, its cage is empty or its module has no\n"
    "diagnostics.\n";

static void usage_error(void)
{
    print_error("%s", usage);
    finish(2);
}

int main(int argc, char **argv)
{
    guard_standard_io();
    // Options come before the devices, on every C library alike.
    const char *output = NULL;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        const char *option = argv[i];
        if (strcmp(option, "--") == 0) {
            i++;
            break;
        }
        if (strcmp(option, "-h") == 0) {
            printf("%s", usage);
            finish(0);
        }
        if (strncmp(option, "-o", 2) != 0)
            usage_error();
        // Takes both spellings: "-oFILE" uses the rest of the same argument, "-o FILE" consumes
        // the next one and moves i past it. A trailing "-o" gives NULL, which is refused below
        // together with an empty name. A repeated option overrides the earlier one.
        output = option[2] ? option + 2 : i + 1 < argc ? argv[++i] : NULL;
        if (!output || !*output)
            usage_error();
    }

    int count = argc - i > 0 ? argc - i : 1;
    // Zeroed, so a cage given without "=NAME" keeps a NULL interface.
    cage *cages = (cage *)calloc((size_t)count, sizeof(cage));
    if (!cages) {
        print_error("modscope-metrics: no memory for %d cages\n", count);
        finish(1);
    }
    if (i == argc)
        cages[0].device = MODULE_DEVICE_PATH;
    for (int n = 0; i < argc; i++, n++) {
        // DEVICE=NAME: a node's path holds no '=' that a name would follow.
        char *name = strrchr(argv[i], '=');
        // Splits the argument in place at its last '=': "/dev/i2c-0=eth1" becomes device
        // "/dev/i2c-0" and interface "eth1". Both pointers stay inside argv, which lasts as long
        // as the process, so nothing is copied or freed.
        if (name) {
            *name++ = 0;
            if (!*name)
                usage_error();
            cages[n].interface = name;
        }
        if (!*argv[i])
            usage_error();
        cages[n].device = argv[i];
    }

    int status = 0;
    for (int n = 0; n < count; n++)
        if (!acquire_cage(&cages[n]))
            status = 1;
    FILE *out = output_start(output);
    if (!out)
        finish(1);
    print_families(out, cages, count);
    if (output_finish(out, output) != 0)
        status = 1;
    finish(status);
}
