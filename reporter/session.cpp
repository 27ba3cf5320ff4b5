// The bus descriptor and tagged lines: everything the reporter says about
// its own progress, errors included, goes to standard output.

#include <errno.h>
#include <stdio.h>

#include "bus.h"
#include "reporter.h"
#include "stdio_guard.h"

int bus_fd = -1;

static const char *const tag_markers[] = {"∀", "+", "!", "?"};

void print_tagged(int kind, const char *message)
{
    const char *marker = kind >= 0 && kind < (int)(sizeof tag_markers / sizeof tag_markers[0])
                             ? tag_markers[kind]
                             : "";
    printf("[%s] %s\n", marker, message);
}

void open_bus(void)
{
    bus_fd = bus_open();
    if (bus_fd < 0) {
        int error = errno;
        print_tagged(MarkBang, "fh_i2c < 0");
        printf("Errno: %i", error);
        finish(1);
    }
}

void select_device(int address)
{
    if (bus_bind(bus_fd, address) < 0) {
        print_tagged(MarkBang, "ioctl < 0");
        finish(1);
    }
}

void close_bus(void)
{
    bus_close(bus_fd);
}
