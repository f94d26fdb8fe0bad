// Texts of the package's files as Linux users read them.
//
// Every text the package stores (report formats, dictionaries, database
// records) is in the DOS code page 437.  Tools that show such texts outside
// the specified DOS output (JSON, tables of our own) decode them to UTF-8
// here, so that every tool makes the same choice.
#ifndef RW_PLATFORM_CODEPAGE_H
#define RW_PLATFORM_CODEPAGE_H

#include <cstddef>
#include <string>

// The code page's name, as iconv(1) knows it.
inline constexpr const char* kDosCodePage = "CP437";

// The UTF-8 form of the n bytes at p, read as code page 437.  Every byte
// has a character in that code page, so the result is always complete;
// a NUL byte becomes U+0000.
std::string DosToUtf8(const char* p, size_t n);

// The n bytes at p, read as code page 437, in Windows-1252: the character
// set spreadsheet programs read a DIF file in.  A character that set lacks
// becomes its nearest ASCII: a box line '-' (single or heavy horizontal),
// '=' (double horizontal), '|' (vertical), '+' (corners and junctions), a
// block or shade '#', anything else '?'.  Bytes below 0x80 stay as they are.
std::string DosToWindows1252(const char* p, size_t n);

// The text as a JSON string literal, quotes included: '"', '\\' and the
// control characters below U+0020 escaped, everything else kept as it is
// (the text is expected to be UTF-8, as DosToUtf8 gives it).
std::string JsonQuote(const std::string& utf8);

// The n bytes at p as lower-case hex, two digits a byte, no separators.
std::string HexBytes(const char* p, size_t n);

#endif
