// The console: the one keystroke the usage screen waits for.
#ifndef RW_PLATFORM_CONSOLE_H
#define RW_PLATFORM_CONSOLE_H

// Flushes standard output, then reads one character from standard input and
// returns it (EOF at end of input).  On a terminal the key is taken as soon
// as it is pressed, without echo and without waiting for Enter; from a pipe
// or a file one byte is read.  A Ctrl-C or hang-up during the wait ends
// the process as before, but with the terminal settings restored.
int dos_getkey();

#endif
