// The report driver's phase module: the phases that compile a stored
// report format into the shared driver state (driver/bsstate.h), and the
// table of their twelve entry points that the program hands to the
// start-up code.
//
//   load      reads the request file "%c:\velmar\boskin%s" (workDrive,
//             userSuffix), the report format it names (any release the
//             readers know) and the dictionary its cDict selects
//             (SALDRIMO.RWB for a personnel report, '0'; else .RWA), and
//             checks that the report's output can be created (nothing is
//             left there until the run has written the whole report).
//   link      binds every data item the report uses (columns, break
//             fields, calculation and selection texts, qualifier keys) to
//             a record and field of the personnel schema (bsschema.h)
//             through the dictionary's item attributes, and builds the
//             variables, the columns with their expression trees and the
//             record and set tables; it makes one selection group per
//             group of the report.
//   putcrit   fills the selection groups with their criteria.
//   putprint  lays the displayed columns out on print lines of the
//             request's page width (a wider detail line goes on over
//             lines 2, 3, ...) and builds the paths through the schema's
//             sets to every record a variable needs.
//   afterprint writes the compile listing "%c:\velmar\rwcmplst%s"; a
//             listing that cannot be written fails it (1).
//   pogo      the report run (bspogo.h).
//   beforepogo, nopathprep, nopathrun, lastphase: nothing to do; they
//             answer 0.
//
// The request file is DOS text, one "KEYWORD=value" per line; blank lines
// and lines beginning with ';' are skipped; keywords are case-blind and
// may appear once:
//   REPORT=path      the report format file to run (required)
//   DICTIONARY=dir   the directory of SALDRIMO.RWA/.RWB (default
//                    "<workDrive>:\velmar\")
//   OUTPUT=path      where the report goes (default
//                    "<workDrive>:\velmar\boskdat<suffix>")
//   PAGEWIDTH=n      print positions of a line, 20..255 (default 80)
//   FORM=name        a form of our own instead of the report format's
//                    (driver/rptform.h): CSV, XLSX or HTML of the report's
//                    table, PDF of its printed report (case-blind)
// Every path is a DOS path and goes through the host layer's drive mapping.
//
// Dictionary item attributes as this module reads them (the 78 bytes after
// the name and label index): byte 10 the type ('C' text, 'N' number, 'D'
// date), 11 the 16-bit length, 13 the format number (a '$' in the format
// text makes a number an amount), 15 the record class (kept as the
// variable's store type), 16 the record name (8), 24 the field name (8);
// the further names at 32 and 40 are not used.
//
// Failures are reported through DebugPrint and in the compile listing and
// end the phase with a nonzero code: load 1 request, 2 report format,
// 3 dictionary, 4 output; link 1 unknown item, 2 calculation that does not
// parse, 3 item outside the schema, 4 too many records.
#ifndef RW_DRIVER_PHASES_PHASES_H
#define RW_DRIVER_PHASES_PHASES_H

#include <cstdint>
#include <string>

#include "driver/bsphase.h"
#include "driver/bsschema.h"

struct skey;

extern const BsPhaseTable kBoskPhases;

// What the load phase read from the request file.
struct BsRequest {
  char report[144];
  char dictDir[144];
  char output[144];
  int16_t pageWidth;
  char form;  // FORM=: an RptFormCode (driver/rptform.h), or 0 for the report format's own form
};
extern BsRequest bsRequest;

[[nodiscard]] int16_t BsLoad();
[[nodiscard]] int16_t BsLink();
[[nodiscard]] int16_t BsPutCrit();
[[nodiscard]] int16_t BsPutPrint();
[[nodiscard]] int16_t BsAfterPrint();

// Bounds of a request file: a line holds at most BS_REQUEST_LINE bytes
// (its line end not counted), the file at most BS_REQUEST_FILE bytes.  A
// request names three paths and a width; the bounds leave room for
// comments and keep a hostile file from costing more than they.
constexpr size_t BS_REQUEST_LINE = 1024;
constexpr size_t BS_REQUEST_FILE = 65536;

// Parses the text of a request file into `req` (defaults first); 0, or -1
// with the reason in `why` ("line N: ..." for a line at fault: a line
// longer than its bound, a NUL byte in a line, no '=', ...).
[[nodiscard]] int16_t BsParseRequest(const std::string& text, BsRequest& req, std::string& why);

// The compile listing's problem lines, and writing the listing (false,
// after a DebugPrint, when it cannot be created or completely written).
void bs_listing_problem(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
bool bs_write_listing();

// Everything the phases hold back to program start (tests).
void BsResetPhases();
// The compile listing's text and problems emptied (the dictionary stays).
void bs_clear_listing();

// Shared between the phases: the loaded dictionary (the tables of ReadDict)
// and its item look-up (the item record of an 8-character name,
// blank-padded or shorter; null when unknown).
struct BsDict {
  int16_t nItems = 0, nFormats = 0;
  char* pItems = nullptr;
  char* pLabels = nullptr;
  char* pFormats = nullptr;
};
extern BsDict bsDict;
const char* bs_find_item(const char* name);
// A column type whose width of 10 or more is width * 10 + decimals
// ('2', '4', '5' and '8'); the other types' width is the width alone.
inline bool bs_numeric_type(char cType) { return cType == '2' || cType == '4' || cType == '5' || cType == '8'; }
// The item record of a label (up to 20 characters); null when unknown.
const char* bs_find_label(const char* label);
// The compile listing so far: the sections the phases add, and its problem
// lines (bs_listing_problem).
struct BsListing {
  std::string text;
  std::string problems;
};
extern BsListing bsListing;
// Parses one calculation or selection text `text` with its qualifier list
// `sok` as the link phase does: over the dictionary loaded above and the
// calculations of Rptblk, its items bound to variables (kept until
// bs_release_state, so that texts parsed one after another share them as
// in a run).  For a check of a report format outside a run.  0 when it
// parses; otherwise the link phase's code (1 unknown item or label, 2 does
// not parse, 3 item outside the schema, 4 too many records) with the reason
// in *why.
[[nodiscard]] int16_t bs_parse_text(const char* text, const skey* sok, std::string* why);
// The recordTable index of a schema record, added when new (-1: full).
[[nodiscard]] int16_t bs_record_entry(const BsSchemaRecord* rec);
// Link's last step: one path head per record that a variable needs and
// that lies on no other needed record's way (putprint adds the steps).
bool bs_make_path_heads();

#endif
