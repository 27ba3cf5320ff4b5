// modsim: an SFP module on an emulated i2c-dev bus, preloaded into an
// unmodified program. What its parts share:
//   image.cpp       module image files (raw pages, i2cdump text, -d dumps)
//   faults.cpp      the fault list and the errno names it uses
//   module_bus.cpp  what the modules and the adapter do on the bus
//   preload.cpp     the C-library entries that catch the device node
//   streams.cpp     fopen and freopen of the node
//   node_path.cpp   which path is the node, or another i2c-dev node
//   repeat.cpp      many runs of one program from one start, for tests
//                   (entries.h: what these four share)
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace modsim {

enum {
    ADDRESS_COUNT = 128,
    PAGE_BYTES = 256,
    TRANSFER_MAX = 8192, // i2c-dev's cap on one read() or write()
    RDWR_MAX_MSGS = 42,  // and on the messages of one I2C_RDWR
};

struct module {
    int present;
    uint8_t memory[PAGE_BYTES];
    uint8_t pointer;      // the EEPROM's address counter
    long bytes_answered;  // data bytes moved since the process started
    long stop_after;      // stops answering after this many bytes; -1 never
    int stop_errno;
    int absent_errno;
    int bind_errno;       // a kernel driver holds the address
    int write_nack_errno; // data writes NACKed
    int writes_ignored;   // write-protected: ACKed but not stored
    int busy_transfers;   // write cycle: after a write, NACK this many transfers
    int busy_errno;
    int busy_left;
    long exchange_after;  // swapped for exchange_memory after this many bytes; -1 never
    uint8_t exchange_memory[PAGE_BYTES];
    int stale_reads;      // after a data write, this many reads of its byte return the old value
    int stale_left;
    uint8_t stale_offset, stale_value;
    int empty_reads;      // plain reads move no byte and report no error
    int byte_io;          // multi-byte reads give the first byte, then zeros
};

// Another master on the same bus (the kernel's SFP driver, hwmon, a
// monitoring script): before every Nth transfer of the program it reads
// length bytes of an address from an offset, with a combined transfer of its
// own, and leaves that module's address counter behind them.
struct other_user {
    int address;
    uint8_t offset;
    int length;
    long period;
};

// A 16-bit value of A2h that the module updates: it starts at a and moves
// between a and b after every period transfers on the adapter, between
// transfers, never inside one.
struct live_value {
    uint8_t offset;
    uint16_t a, b;
    long period;
};

struct adapter {
    int open_errno; // opening the device node fails
    int smbus_only; // an SMBus controller (PIIX4 and its kind): no plain I2C transfers
    int byte_data_only; // and one without word or block reads either
    int block_max;      // an SMBus controller with I2C-block reads of this many bytes at most
    int no_combined; // quirks allow one message per transfer: no repeated START
    other_user others[8];
    int other_count;
    live_value live[8];
    int live_count;
    long transfers; // the program's transfers so far
    long fail_nth;  // only this transfer of the program fails at its START
    int fail_nth_errno;
    int nack_pending; // the errno of the transfer under way, if it is that one
    // Only the Nth open (or bind) of the run fails: the repair's own, say.
    int open_nth, open_nth_errno, opens;
    int bind_nth, bind_nth_errno, binds;
};

// The emulated nodes, one a cage, each with its own modules and adapter.
// The entries work on the bus of the call under way, selected first.
enum { BUS_MAX = 8 };
struct emulated_bus {
    module modules[ADDRESS_COUNT];
    adapter bus_adapter;
};
extern emulated_bus buses[BUS_MAX];
extern module *modules;
extern adapter *bus_adapter;
void select_bus(int index);

// Which file a stat is of, "DEV:INO": modsim hands the preload the ids of
// the images and the log (MODSIM_LOG_ID, MODSIM_A0_ID, ...), and the
// preload holds its own opens to them.
inline void file_id(const struct stat &st, char *id, size_t size)
{
    snprintf(id, size, "%llu:%llu", (unsigned long long)st.st_dev, (unsigned long long)st.st_ino);
}

// ---- image.cpp --------------------------------------------------------------
// A module image held in memory: 256 bytes (one page), 512 bytes (A0h then
// A2h), or the text of i2cdump's byte mode or of the inspector's -d dump.
// Returns the pages filled (1 or 2), or 0 with the reason in error.
int parse_image(const uint8_t *data, size_t size, uint8_t *first, uint8_t *second, char *error,
                size_t error_size);
enum { IMAGE_FILE_MAX = 65536 };

// ---- faults.cpp -------------------------------------------------------------
extern const char fault_help[];
const char *errno_name(int value);
// Every module of the selected bus absent, answering as real adapters do
// when nothing is there.
void reset_bus(void);
// Applies a comma-separated fault list; -1 with the reason in error.
int apply_faults(const char *list, char *error, size_t error_size);

// ---- module_bus.cpp ------------------------------------------------------------
// One open file of the device node: descriptors copied by dup share it, and
// its bound address, as they share a struct file in the kernel.
struct open_file {
    int refs;
    int access;  // O_RDONLY, O_WRONLY or O_RDWR
    int address; // bound 7-bit address; 0 before I2C_SLAVE, as in the kernel
    int bus;     // which of the emulated nodes it is
};
int bus_ioctl(int fd, open_file &file, unsigned long request, void *arg);
ssize_t bus_read(int fd, open_file &file, void *buffer, size_t count);
ssize_t bus_write(int fd, open_file &file, const void *buffer, size_t count);

// ---- preload.cpp ---------------------------------------------------------------
void log_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Reads an image file (the exchange fault names one); -1 with the reason.
int load_image_file(const char *path, uint8_t *first, uint8_t *second, char *error,
                    size_t error_size);

} // namespace modsim
