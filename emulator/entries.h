// What the files of C-library entries share: preload.cpp (open, ioctl,
// read, write, dup, close and their kin), streams.cpp (fopen and freopen)
// and node_path.cpp (which path is the node). Included first by each.
//
// The entries are the C library's own symbols, so they are declared as the
// library exports them, not as a program built with 64-bit file offsets or
// times sees them (where glibc renames open to open64, fcntl to fcntl64 and
// ioctl to __ioctl_time64): those names are caught separately.
#pragma once

#undef _FILE_OFFSET_BITS
#undef _TIME_BITS

#include <dlfcn.h>
#include <stdio.h>

// musl spells the large-file names as macros for the plain ones, and its
// ioctl takes an int request.
#ifdef __GLIBC__
#define MODSIM_GLIBC_ENTRIES 1
typedef unsigned long ioctl_request;
#else
#define MODSIM_GLIBC_ENTRIES 0
#undef open64
#undef openat64
#undef fopen64
#undef freopen64
typedef int ioctl_request;
#endif

namespace modsim {

template <typename F> F next_symbol(const char *name)
{
    return (F)dlsym(RTLD_NEXT, name);
}

// ---- preload.cpp ----------------------------------------------------------------
// Ends the launch with a message and status 125.
[[noreturn]] void fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Loads a bus's images and applies its faults, from the environment.
void configure_bus(int bus);
// An open of a node the emulator answers, as the kernel opens it.
int open_device(const char *path, int flags, int bus);
// The open of another i2c-dev node fails with a message: it would reach a
// real bus. Returns -1 with errno set.
int refuse_node(const char *path);
// An I2C request, read or write on a descriptor of an i2c-dev node that the
// emulator did not open (inherited, or opened by a raw system call) fails
// with a message: it would reach a real bus. Whether fd is one, with errno
// then set.
bool refuse_foreign_node(int fd, const char *call);
// Asks the emulated node, once, what the programs ask of it, then closes
// the node's file and puts the log back: before a repeat list forks.
void rehearse_bus(void);

// ---- repeat.cpp -----------------------------------------------------------------
// Where MODSIM_REPEAT names a list of runs: forks the program for each and
// ends once they are done; returns true in each child, its environment and
// standard streams those of its run, and false where there is no list.
bool serve_repeats(void);

// ---- node_path.cpp --------------------------------------------------------------
// The nodes the emulator answers, set once at load time: bus 0's from
// MODSIM_DEVICE (or the programs' own node), the others' from
// MODSIM_DEVICE_1 ... MODSIM_DEVICE_7, each with its own images and faults.
void set_emulated_node(int bus, const char *path);
const char *emulated_node(void);
// The environment variable of a bus: NAME for bus 0, NAME_N for bus N.
const char *bus_variable(const char *name, int bus);
// Which i2c-dev node a path is, relative to dir (AT_FDCWD): an emulated
// one (its bus in *bus), another one (a /dev/i2c-* path or a character
// device of i2c-dev's major), or none.
enum node_kind { NOT_A_NODE, EMULATED_NODE, OTHER_NODE };
node_kind which_node(int dir, const char *path, int *bus = nullptr);
// Whether a descriptor is of an i2c-dev node, whatever its path.
bool is_i2c_dev_descriptor(int fd);

} // namespace modsim
