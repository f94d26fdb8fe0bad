// The command-line programs' own messages on standard error, in one form:
//
//   rwrun: --page-width takes 20 to 255         a usage error, then the
//   usage: rwrun [options] REPORT.RWF           usage line(s); status 2
//
//   rwadmin: PAY.csv:3: field EMPNO: ...        a failure (cmd_warnx)
//   rwrun: cannot read X.RWF: No such file...   with the reason of errno (cmd_warn)
//
// The program says its name and its usage text once (cmd_program); the
// usage lines are the text's lines up to its first empty line, so the
// --help text and the usage line of an error never disagree.  The routines
// return instead of ending the process: the programs' mains are called by
// the tests as well, and each main chooses its own return code.
//
// Layer: platform; knows standard error and standard output, nothing of
// the programs' files.
#ifndef RW_PLATFORM_CMDERR_H
#define RW_PLATFORM_CMDERR_H

// The exit status of a usage error, for every program of the tool set.
constexpr int CMD_USAGE = 2;

// Names the program of the messages below.  `usage` is its help text (kept,
// not copied; null for none).  Called first in each main.
//
// It also holds descriptors 0, 1 and 2 when the program was started with
// one of them closed ("prog >&-"): /dev/null takes the place, read-only for
// standard output, so that no file the program opens later becomes its
// standard output (its messages would be written into a report or a
// database), and a write to standard output fails and is told at the end.
void cmd_program(const char* name, const char* usage);

// The name given to cmd_program ("?" before the first call).
const char* cmd_name();

// "NAME: MESSAGE\n" on standard error.
void cmd_warnx(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "NAME: MESSAGE: REASON\n" on standard error, REASON the text of errno as
// it was at the call.
void cmd_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "NAME: MESSAGE\n", then the usage lines, on standard error; returns
// CMD_USAGE.
[[nodiscard]] int cmd_usage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes out what standard output holds and checks that all of it, and
// everything written to it before, arrived (a full disk, a closed or
// broken descriptor).  Returns `status` when it did; else says so
// ("NAME: cannot write standard output: REASON") and returns `failure`
// (or `status` when that is already a failure).
[[nodiscard]] int cmd_finish_output(int status, int failure);

#endif
