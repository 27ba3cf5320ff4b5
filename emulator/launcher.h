// modsim, the program that runs another on the emulated bus: what its
// parts share.
//   modsim.cpp         options, the run and its witness in the log
//   confine.cpp        the kernel's confinement of modsim and all it starts
//   program_check.cpp  whether the emulator can be preloaded into a program
//   inputs.cpp         the images, faults and log a run is given
#pragma once

#include <stddef.h>
#include <sys/types.h>

namespace launcher {

// The statuses of a run that modsim ends itself; otherwise the program's.
enum {
    BAD_INPUT = 2,   // an option, image, fault or log that cannot be used
    REFUSED = 125,   // the program would not run on the emulated bus alone
    CANNOT_RUN = 126,
    NOT_FOUND = 127,
};

// "modsim: " and the message on standard error, then the status.
[[noreturn]] void refuse(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void bad_input(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void end(int status, const char *format, ...) __attribute__((format(printf, 2, 3)));

// ---- confine.cpp --------------------------------------------------------------
// Confines this process, and so everything it starts, or refuses the run.
// What was verified goes into outcome (the log's confinement=); the
// private folder it made for the run's own files into folder.
void confine_self(bool unconfined, char *outcome, size_t outcome_size, char *folder, size_t folder_size);

// ---- program_check.cpp -------------------------------------------------------
// The program as execvp finds it, or NOT_FOUND; refuses one that the
// library cannot be preloaded into.
void find_program(const char *name, char *path, size_t size);
void check_program(const char *program, const char *library);

// ---- inputs.cpp ------------------------------------------------------------------
// Opens an image, checks that it is one, and says which file it was:
// "DEV:INO", for the preload to hold its own open against.
void check_image(const char *path, char *id, size_t id_size);
// Applies a cage's fault list as the preload will; refuses a bad one.
void check_faults(int cage, const char *list);
// Opens the log for appending; its descriptor, with its id and length.
int open_log(const char *path, char *id, size_t id_size, off_t *length);

} // namespace launcher
