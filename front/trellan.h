// The entry of the report format utility: command line, help, usage screen
// and run outcome.
#ifndef RW_FRONT_TRELLAN_H
#define RW_FRONT_TRELLAN_H

#include <cstdint>

// Runs the utility over argv[1..argc) and returns the process's return
// code: 0 success, 1 warnings, 2 fatal error, which includes an output or
// warning file that could not be completely written (told on the screen
// after the "RETURN" line) and standard output that could not be written
// (told on standard error).  A fatal stop in error() ends the process with
// 255 and does not return.
int TrellanMain(int argc, char** argv);

// Interprets one option group (an argument beginning with '-').  0 when
// every character was accepted; -1 at the first character that is not an
// option letter; -2 when a value is longer than RW_NAMELEN characters.
[[nodiscard]] int16_t ParseOption(const char* arg);

// The usage screen, through PrintMsg, with its "<more>" pause.  Returns 0.
[[nodiscard]] int16_t ShowUsage();

// The help paragraphs of the flags that are set, to standard output.
void ShowHelp();

#endif
