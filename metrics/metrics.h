// modscope-metrics: the state of the modules in any number of cages, for
// monitoring, in the Prometheus text exposition format (0.0.4). What its
// files share:
//   acquire.cpp   reading a cage: the fewest transfers that give whole data
//   values.cpp    exact decimal values and label text, pure
//   families.cpp  the metric families, a table printed by one loop
//   output.cpp    standard output, or a file replaced whole
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "sff8472.h"

// What was read of one cage. A page's bytes are used only when the part
// this program needs came in whole.
enum diag_state {
    DIAG_UNKNOWN, // A0h not read whole: nothing says
    DIAG_NONE,    // the module has none, or none this program reads
    DIAG_READ,    // A2h read whole
    DIAG_FAILED,  // A2h answered, then a read failed
};

struct cage {
    const char *device;    // the node, as given
    const char *interface; // the network interface it serves, or NULL
    int present;           // a module answered at 0x50
    int read_ok;           // every read this program needs came in whole
    int id_whole;          // A0h 0-95
    int diag;              // enum diag_state
    PageImage id;
    PageImage a2;
};

// ---- acquire.cpp ------------------------------------------------------------
// Reads the cage at c->device into *c; failures are reported on standard
// error and leave c->read_ok 0. Returns c->read_ok.
int acquire_cage(cage *c);

// ---- values.cpp -------------------------------------------------------------
// whole + fraction * 10^-decimals (decimals up to 9, fraction below
// 10^decimals), negated where negative, in plain positional notation: no
// exponent, a 0 before the point, no trailing zeros or point
// ("0.0000001", "-0.00390625", "3"). 32-bit arithmetic alone, which a MIPS
// core divides without a library routine. out holds at least 24 bytes.
void format_decimal(char *out, int negative, uint32_t whole, uint32_t fraction, int decimals);

// A label value: text as the format takes it, \, " and newline escaped and
// every other byte outside printable ASCII shown as ?, so that the output
// is valid UTF-8 whatever the bytes. Returns the bytes written, without the
// NUL; out holds 2 * length + 1 bytes.
int escape_label(char *out, const char *text, int length);

// A text field of the module: its bytes without trailing spaces and NULs,
// escaped as a label value.
int module_text_label(char *out, const uint8_t *field, int length);

// ---- families.cpp -----------------------------------------------------------
// Every family with a sample, its samples together for all cages.
void print_families(FILE *out, const cage *cages, int count);

// ---- output.cpp -------------------------------------------------------------
// Where the text goes: standard output, or a temporary file beside path
// that replaces path whole at output_finish. NULL, with the message
// printed, when the file cannot be made.
FILE *output_start(const char *path);
// 0 once all of it is where it belongs; -1, with the message printed and
// nothing left behind, when it is not.
int output_finish(FILE *out, const char *path);
