// The report driver's start-up code: who the user is, where the database
// and the work files are, whether diagnostics are wanted; then the phases
// in their fixed order, and the result character for the caller.
//
// Host stand-ins:
//  * DOS paths go through the host layer (platform/dospath.h): drives are
//    RW_DRIVE_X, the current drive is RW_CURDRIVE.  VELMAR.ENV is
//    "<current drive>:\VELMAR\VELMAR.ENV".
//  * The 16-byte inter-application communication area is a file: the host
//    path in RW_ICA, else "<current drive>:\VELMAR\VELMAR.ICA".  A missing
//    or short file reads as zero bytes; at the end DriverExit writes the
//    result character into its byte 10, creating the file (16 zero bytes)
//    when missing and keeping its other bytes.  Only bytes 0-15 are read
//    or written, in place; a symbolic link, device, pipe or socket there is
//    refused (result 3 when the login id was to come from it).
//  * MemLog measures MemAvailable of /proc/meminfo (0 when unreadable).
//
// Every way out goes through DriverExit, which ends the process through
// std::exit (gTestHooks.exit when a test sets it), except /VERSION; MemLog
// measures through gTestHooks.freeMemory when set (platform/testhooks.h).
#ifndef RW_DRIVER_BOSK_H
#define RW_DRIVER_BOSK_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/bsstate.h"

// The revision texts.
constexpr const char* BS_REVISION = "04.02.32Z";
constexpr const char* BS_TOOLS_VERSION = "04.02.04";

// Result characters.
constexpr char BS_OK = '0';
constexpr char BS_OK_CONTINUED = 'F';
constexpr char BS_ABORTED = '1';
constexpr char BS_FAIL_LOAD = '3';
constexpr char BS_FAIL_LINK = '4';
constexpr char BS_FAIL_PUTCRIT = '5';
constexpr char BS_FAIL_PUTPRINT = '6';
constexpr char BS_FAIL_AFTERPRINT = '7';
constexpr char BS_FAIL_NOPATHPREP = '8';
constexpr char BS_FAIL_LASTPHASE = '9';
constexpr char BS_FAIL_DB = 'B';
constexpr char BS_NO_MEMORY = 'Z';

constexpr int BS_ICA_SIZE = 16;
constexpr int BS_ICA_RESULT = 10;

// The whole program.  Returns only for /VERSION (0); every other way ends
// through DriverExit.
int BoskMain(int argc, char** argv);

// The start-up steps that decide who the run's user is and which database
// it opens, shared with the calling program (rwrun), which looks the user
// up the same way before it writes the request file.  Each prints nothing.
//
// The login id and its source into loginId/loginSource: the first argument
// holding /I= (source 1 when exactly 16 characters follow it, else 0 with
// a zero id), else IACA upper-cased (2), else the communication area (3).
// The arguments are taken as they are (the driver upper-cases them first).
void BsFindLoginId(int argc, char** argv);
// VELMAR.ENV of the current drive into homeDrive, dbDrive and workDrive
// ('*' = the current drive); false when its 6 bytes cannot be read.
bool BsReadEnv();
// loginKey from loginId: "%c%c %c%c %c%c" of its first six bytes.
void BsFormLoginKey();
// Opens the database read-only for loginKey: by the path on dbDrive when
// the key is "FF FF FF", else by the logical name (the first /LGN= of 1 to
// 8 characters, else LGN, else the default).  `opened` gets the name given
// to the engine (for the reason of a failure).  0 or the engine's code.
[[nodiscard]] int16_t BsOpenRunDatabase(int argc, char** argv, std::string& opened);
// The suffix of last-user record `rec` without its trailing blanks (0 to 3
// characters) into `suffix`; false when a byte of it cannot be part of a
// DOS file name (separators, ':', '.', wildcards, blanks inside, control
// bytes, NUL), since the work file names are built from it.
bool BsUserSuffix(const char* rec, char (&suffix)[4]);
// Raw bytes (a suffix, a login id or key) as a message shows them:
// printable ASCII as it is, other bytes as \xNN.
std::string BsShownBytes(const char* bytes, size_t n);

// DebugPrint, the diagnostics line of every part of the driver, is in
// bsstate.h beside the switch and the file it writes to.

// Memory diagnostics: mode 0 records, 1 prints maximum and minimum, 2 the
// current measurement.
void MemLog(int16_t mode, const char* label);

// Ends the run with result character `result` (see bosk.cpp for the steps).
[[noreturn]] void DriverExit(char result);

// The abort service of the phases: closes the database, ends with '1'.
[[noreturn]] void BsAbort();

// Zero-filled memory; ends with 'Z' when exhausted.
void* bs_alloc(size_t size);
template <typename T> T* bs_new() { return static_cast<T*>(bs_alloc(sizeof(T))); }

// 1 when /VERSION is among the arguments, with ".32" in suffix[4]; else 0.
[[nodiscard]] int16_t BsVersionAsked(char* suffix);
// The version text of `record`: its bytes 68 and 69 followed by ".02".
void BsRecordVersion(const char* record, char* out6);

// The host path of the communication area file.
std::string BsIcaPath();
// The 16 bytes of the communication area (zero where the file has none or
// is missing).  False, with a message on standard error and zero bytes,
// when the area is a symbolic link, a device, a pipe or a socket.
bool BsReadIca(char (&out)[BS_ICA_SIZE]);
// The last BsFindLoginId took the communication area and refused it.
bool BsIcaRefused();

// The text of BOSK --help.
const char* BsHelpText();

// Program-start state of the start-up code and the memory log (tests).
void BsResetRun();

#endif
