// Text and path-name routines shared by every part of the utility.
//
// Path pieces (DOS names, '\' or '/' as separators):
//   drive      the letter before ':' (NUL for none)
//   directory  without its final backslash ("\RW", "RW\SUB"); the root is
//              a single separator; empty for none.  A directory that the
//              path separates from the file name with '/' keeps that '/'
//              ("reports/PAY.RWF" gives "reports/"), so that rebuilding the
//              path keeps the separators the user typed.
//   name       the file name before its first '.'
//   extension  what follows the first '.' (further dots included)
// Every piece buffer and every whole path holds RW_NAMELEN characters and
// a NUL (RW_NAMEBUF bytes).
#ifndef RW_FRONT_TEXT_H
#define RW_FRONT_TEXT_H

#include <cstddef>

// Remove the trailing blanks (0x20 only) of `s` in place.
void strpblnk(char* s);
void strip(char* s);

// Walks the text of a calculation or selection operand: copies the token at
// `src` into tok[0..toksize) (cut to toksize-1 characters, terminated) and
// returns the position just after the whole token.  A token is the marker
// byte 0x81 alone; a run of ASCII letters and digits; a '[' through the next
// ']' (or the end of the text); or a run of other characters.  At the end of
// the text the token is empty and the result equals `src`.  A caller can see
// that a token was cut when (result - src) >= toksize; with toksize 0
// nothing is copied (tok may be null).
const char* GetToken(const char* src, char* tok, size_t toksize);

// Splits `path` into its pieces; absent (null) outputs are not written.
void ParseName(const char* path, char* drive, char* dir, char* name, char* ext);

// Splits a directory option into drive and directory; the directory is the
// rest of the text unchanged (a trailing separator stays).
void ParseDir(const char* path, char* drive, char* dir);

// The separator to put after directory `dir` when a path is rebuilt: the
// last separator the directory itself uses, a backslash when it has none.
// A path the user typed with '/' thus keeps '/'.
char PathSep(const char* dir);

// Builds a path from its pieces into out[RW_NAMEBUF]; absent or empty
// pieces are left out.  A directory is followed by PathSep(dir), except the
// root backslash and a directory that already ends with '/'.  Returns 0, or
// -1 when the path is longer than RW_NAMELEN characters (out then holds the
// cut text and must not be used to open a file).
int BuildName(const char* drive, const char* dir, const char* name, const char* ext, char* out);

#endif
