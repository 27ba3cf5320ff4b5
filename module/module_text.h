// Text fields of the module's memory (vendor name, part number, serial,
// revision, date code) on their way to the operator's terminal.
#pragma once

#include <stdint.h>

// The EEPROM holds whatever was written into it: a re-coded or counterfeit
// module can carry escape sequences that recolour, hide or rewrite what the
// terminal shows, the repair question included. Every byte outside
// printable ASCII is shown as '?'. A zero byte stays zero: it ends a field
// where fields end at one, and is written as it is where they do not.
inline uint8_t module_text_byte(uint8_t byte)
{
    if (byte == 0 || (byte >= 0x20 && byte <= 0x7e))
        return byte;
    return '?';
}
