// The emulator's fault-list parser over any text.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "modsim.h"

// The parser is driven without the preloaded entries: nothing is logged,
// and an exchange fault's image file is taken as given.
void modsim::log_line(const char *, ...) {}

int modsim::load_image_file(const char *path, uint8_t *first, uint8_t *, char *error,
                            size_t error_size)
{
    if (!*path) {
        strncpy(error, "no file", error_size);
        return 0;
    }
    memset(first, 0, PAGE_BYTES);
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char list[1024];
    if (size >= sizeof list)
        return -1;
    memcpy(list, data, size);
    list[size] = 0;
    char error[4096];
    modsim::reset_bus();
    if (modsim::apply_faults(list, error, sizeof error) != 0 && !memchr(error, 0, sizeof error))
        __builtin_trap();
    return 0;
}
