// rwview: a report format file as JSON, and the field-by-field differences
// of two report formats.
//
// Both work on a view of the report block, turned into plain records of
// named fields in list order.  For the 4.1x/4.2x layout (the one the
// compile writes) the view is the block as the file stores it, so that
// the JSON holds everything needed to write the file again: a hidden
// column that no break sorts on stays in the list, and the columns keep
// their stored numbers, though every reader drops the one and renumbers
// the others when it ties the breaks.  For the older layouts the view is
// the block as ReadRwf leaves it.  Either way a break's pCol is the column
// the tying picks, by its position in the list shown.  The view knows which fields the file's
// layout stores: the 4.1x/4.2x layout and the 3.0B images have no sort
// positions in their columns, the 4.0x and 3.xx layouts no nAux1/nAux2 in
// their breaks.  Such a field shows as null in the JSON and as
// "(not stored)" in a difference, and counts as the 0 a reader gives it.
//
// Texts are decoded from the DOS code page (DosToUtf8).  Every stored byte
// can be recovered from the JSON: a blank-padded field shows all its
// characters; a zero-filled field shows its text up to the first zero
// byte, and when its bytes are not that text followed by zero bytes, the
// member NAME_hex beside it holds all its bytes in hex.
#ifndef RW_TOOLS_RWVIEW_H
#define RW_TOOLS_RWVIEW_H

#include <string>
#include <vector>

// What a field holds, and so how it is shown and compared.
enum class ViewKind {
  Flag,       // one character
  Num,        // a 16-bit number
  Nums,       // a row of 16-bit numbers (nSettings)
  Blank,      // a blank-padded fixed field: all its bytes are the text
  Zero,       // a zero-filled fixed field: the text ends at the first zero byte
  Text,       // a variable text (a zero-terminated block), or none
  Link,       // the 1-based position of a record the field refers to, or none
  NotStored,  // a field the file's layout has no place for
};

struct ViewField {
  std::string name;
  ViewKind kind;
  std::string bytes;      // Flag, Blank, Zero: the stored bytes; Text: the text
  std::vector<int> nums;  // Num, Link: one value; Nums: all of them
  bool present = true;    // Text, Link: false for none
  bool compared = true;   // false for a field that follows the file's header
};

struct ViewRec;

// A list of records hanging from a record: `key` names it in the JSON,
// `label` names one of its records in a difference ("column 3").
struct ViewList {
  std::string key;
  std::string label;
  std::vector<ViewRec> recs;
};

struct ViewRec {
  std::vector<ViewField> fields;
  std::vector<ViewList> lists;
};

// One report format file as read.
struct ViewFile {
  std::string file;     // the path as given
  std::string release;  // layout generation: "4.2x", "4.1x", "4.0x", "3.0B", "3.0C"
  std::string version;  // the version text of the header ("4.22", "3.0C")
  long long size = 0;   // bytes
  ViewRec report;       // the report block with its lists
};

// Reads `path` (a path as the programs take it: '/' or '\' separators,
// drive letters through RW_DRIVE_X) into *v.  On failure returns false
// and sets *kind to a short reason ("cannot open", "not a report format",
// "damaged", "unreadable") and *message to the reader's message, or the
// system's reason when the file cannot be opened.  The report block is
// left empty either way.
bool RwviewRead(const char* path, ViewFile* v, std::string* kind, std::string* message);

// The view of the report block Rptblk as read from a file of version text
// `version`.
ViewRec RwviewReport(const char* version);

// Ties the breaks of Rptblk, as a reader of a file of `version` left it
// before the tying, as link_sfld does, and tells the outcome in stored
// positions (from 1): element i the column break i is tied to, 0 for none;
// *dropped (when given) the hidden columns the tying released.  Rptblk is
// left tied, as ReadRwf leaves it.
std::vector<int> RwviewTie(const char* version, std::vector<int>* dropped);

// The JSON text of a field's value (null for a field not stored or a
// missing text or link), and of a whole record.
std::string RwviewFieldJson(const ViewField& f);
std::string RwviewRecJson(const ViewRec& r);

// True when a zero-filled field's bytes are not its text followed by zero
// bytes, so that the JSON shows them in hex beside the text.
bool RwviewNeedsHex(const ViewField& f);

// One JSON document (one line, no line end) for the file `path`: the
// view, or an error object {"file", "error", "message"}.  *ok tells which.
std::string RwviewJson(const char* path, bool* ok);

// The differences from a to b: in text, one line per difference
// ("column 3 szItem: \"ACCUM01 \" -> \"ACCAMT  \""), or as one JSON
// document when `json`.  Returns the number of differences.
size_t RwviewDiff(const ViewFile& a, const ViewFile& b, bool json, std::string* out);

// The whole program: `rwview [options] FILE...` or `rwview --diff A B`.
// Returns the exit status: for listing 0 when every file was shown, 1 when
// some gave an error object; for --diff 0 equal, 1 different, 2 when a
// file cannot be read; 2 for a usage error or standard output that cannot
// be written.
int RwviewMain(int argc, char** argv);

#endif
