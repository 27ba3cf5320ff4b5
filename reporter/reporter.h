// The reporter's sequence steps and its file-level bus descriptor.
#pragma once

#include <stdint.h>

#include "sff8472.h"

enum TagKind {
    MarkAll = 0,
    MarkPlus = 1,
    MarkBang = 2,
    MarkQuery = 3,
};

void print_tagged(int kind, const char *message);

// The bus descriptor: open and bind end the run when the device refuses.
extern int bus_fd;
void open_bus(void);
void select_device(int address);
void close_bus(void);

// How a page read ended: failed_call is null when all 256 bytes came in,
// otherwise the tagged text naming the transfer that failed, with its errno.
struct page_read {
    const char *failed_call;
    int error;
};

// Reads the page of the module at the address the descriptor is bound to.
page_read read_whole_page(uint8_t *image, int address);
void print_hex_listing(const uint8_t *image);
// The page's listing, or the failure in its place.
void print_page(const uint8_t *image, page_read result);

void print_identity_fields(const uint8_t *image);

float decode_count(int32_t count, uint16_t scale);
float decode_raw(const uint8_t *p, uint16_t scale, int is_signed);
void print_limits_table(uint8_t diag_mon_type, const uint8_t *image);
