// The inspector's run-wide state and the handlers its options call.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "sff8472.h"

extern PageImage id_page;
extern PageImage diag_page;
// Set once acquire_page(0x50) has read the whole of id_page.
extern int id_page_acquired;
extern int repair_enabled;

// Reads offsets 0-127 of the page at address into id_page (0x50) or
// diag_page (any other address). 0 when all were read, 1 after a message.
int acquire_page(int address);
// One byte of page A0h at offset into *value, through a descriptor of its
// own, without touching id_page. 0, or 1 after a message.
int acquire_id_byte(int offset, uint8_t *value);

// Handlers: 0 when all went well, 1 when something failed after a message.
// One that cannot read the module ends the process with status 1.
int report_identity(void);
int verify_checksum(int start, int end);
int report_diagnostics(void);
int dump_id_page(const char *path);

// Printing of a page image, with no bus.
void print_identity(const uint8_t *page);
void print_diagnostics(uint8_t diag_mon_type, const uint8_t *page);
void write_dump(FILE *file, const uint8_t *page);

// Pure decoding, on bytes alone.
const char *connector_name(uint8_t code);
const char *transceiver_line(const uint8_t *page);
double diag_value(uint8_t diag_mon_type, const uint8_t *page, int quantity);
double milliwatts_to_dbm(double milliwatts);
char dump_char(uint8_t byte);
