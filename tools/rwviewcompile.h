// rwview --compile: a report format file from JSON.
//
// The input is the JSON rwview writes for a file (a document with a
// "report" member), or a report object written by hand.  Both take the
// same members: every field of a record under the name the view gives it
// (szItem, cTotals, pSok ...), and, for a person writing a report, shorter
// members that say the same in words (item, total: true, qualifiers ...).
// A record's fields that are not given take the values a new record gets
// (the reset values, with the few defaults the report run needs: a shown
// column on a data item, a subtotal break in ascending order, a report
// level calculation, the current occurrence); see man/rwview.1.  Lists are
// written in the order given.
//
// Nothing is written unless the whole input passes:
//   - the JSON itself: well-formed, at most kCompileMaxBytes, nested at
//     most kCompileMaxDepth deep, no member given twice;
//   - the layout: every field of its kind (a flag one character, a number
//     a whole number of 16 bits, a text within its field's width once in
//     the DOS code page), list sizes and text lengths within what the
//     layout stores, NAME_hex exactly the field's bytes and agreeing with
//     NAME;
//   - with checks on (the default): the values the report run knows
//     (formats, sources, break kinds, occurrences, operators), every item
//     against the target dictionary, every calculation and selection text
//     through the report run's own parser, each column's calculation and
//     each break's column found;
//   - the file read back: the layout's reader takes the written bytes back
//     to the format compiled, field for field, and every break is tied on
//     reading to the column the input gives (pCol), with checks on to some
//     column.  A hidden column no break sorts on is written, as the file it
//     came from held it, with a warning: every reader drops it.
// Each problem is named by its place in the report object, in the form of
// a JSON path with positions from 0: "columns[3].szItem: no item GROSSX
// in SALDRIMO.RWB".
#ifndef RW_TOOLS_RWVIEWCOMPILE_H
#define RW_TOOLS_RWVIEWCOMPILE_H

#include <cstddef>
#include <string>
#include <vector>

// Bounds of the JSON a compile reads.
constexpr size_t kCompileMaxBytes = 16u << 20;  // 16 MiB: far above the JSON of any format the layout holds
constexpr int kCompileMaxDepth = 16;            // the view nests 7 deep (report, list, record, qualifiers, keys)
// Problems listed before the rest are only counted.
constexpr size_t kCompileMaxProblems = 100;

struct CompileOptions {
  bool check = true;        // false: the JSON and the layout only (--no-check)
  bool personnel = false;   // -y: the personnel dictionary SALDRIMO.RWB, else SALDRIMO.RWA
  std::string dictDir;      // -t: the dictionary's directory; empty for the current one
};

// Builds the report format that the JSON `text` describes in Rptblk
// (released and reset first).  True when there is no problem; otherwise
// false with one line per problem in *problems ("PATH: what"), the block
// then holding what was built so far for the caller to release.  What is
// written but not read as written (a hidden column no break sorts on) goes
// to *warnings when given ("PATH: warning: what").  The dictionary of a
// check is read by the caller (CompileLoadDict).
bool CompileJson(const std::string& text, const CompileOptions& opt, std::vector<std::string>* problems,
                 std::vector<std::string>* warnings = nullptr);

// Reads the dictionary the options name into the report run's dictionary
// (phases.h).  0, or -1 with the reason in *why; *name is the path shown.
int CompileLoadDict(const CompileOptions& opt, std::string* name, std::string* why);
// Releases it and every variable the parser made.
void CompileReleaseDict();

// Reads the file `path` (a path as the programs take it) whole into *text:
// a regular file of at most kCompileMaxBytes, opened without blocking.
// False with the reason in *why.
bool CompileReadInput(const char* path, std::string* text, std::string* why);

// The whole of `rwview --compile`: reads `in`, checks it, and writes the
// format to `out` (nothing written when `out` is empty or null).  Problems
// and failures go to standard error.  Returns the exit status: 0 written
// (or checked), 1 problems in the input, 2 the input or the dictionary
// cannot be read or the format cannot be written.
int RwviewCompile(const char* in, const char* out, const CompileOptions& opt);

#endif
