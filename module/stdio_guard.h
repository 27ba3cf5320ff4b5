// Standard I/O discipline shared by both programs.
#pragma once

// Run first in main. A standard descriptor that the program was started
// without gets /dev/null opened read-only in its place: otherwise the next
// open() would hand its number to the bus device or the dump file, and
// report text or the repair answer would travel through the module. Writes
// to it still fail (EBADF) and reads see end of input, so a closed stream
// behaves as closed. Also gives standard output a buffer that holds a whole
// handler's output, so that a failed write is seen at flush_stdout() with
// its own errno.
void guard_standard_io(void);

// Flushes standard output; remembers the first failure. Called before
// anything goes to standard error and before waiting on standard input.
// Returns 0, or -1 once standard output has failed.
int flush_stdout(void);

// Writes a message to standard error, after whatever standard output holds,
// so that a combined log keeps the order in which things happened.
void print_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Flushes standard output and ends the process with status, or with 1 and
// "Unable to write standard output" when any output was lost.
[[noreturn]] void finish(int status);
