// The emulator's image loader over any bytes: raw pages, i2cdump text,
// dump files, and everything almost like them.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "modsim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > modsim::IMAGE_FILE_MAX)
        return -1;
    uint8_t first[modsim::PAGE_BYTES], second[modsim::PAGE_BYTES];
    char error[1024];
    memset(first, 0x5a, sizeof first);
    int pages = modsim::parse_image(data, size, first, second, error, sizeof error);
    // A refused image leaves the page as it was and says why.
    if (pages == 0 && (first[0] != 0x5a || !memchr(error, 0, sizeof error) || !error[0]))
        __builtin_trap();
    return 0;
}
