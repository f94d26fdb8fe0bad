// The differences of two report format views; see rwview.h.
//
// Records are matched by their position in each list.  A field is
// different when what it stores differs: the bytes of a fixed field, the
// text of a variable one (or its absence), a number.  A field that one
// layout does not store counts as the 0 its reader gives it, so a 4.0x
// column whose sort positions are 0 equals its 4.22 rewrite, and one with
// positions 12..20 shows them lost.  cVersion follows the header and is
// shown in the header lines instead.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "tools/rwview.h"

namespace {

// One difference, in both forms.
struct Change {
  std::string where;  // "column 3", "report"
  std::string field;  // "szItem", "nSettings[2]"; empty for a record added or removed
  std::string a, b;   // text form of each side
  std::string ja, jb; // JSON form of each side (for a record: its JSON, or null)
};

// The value a side shows in a text line.
std::string shown(const ViewField& f) {
  switch (f.kind) {
    case ViewKind::NotStored: return "(not stored)";
    case ViewKind::Text:
    case ViewKind::Link:
      if (!f.present) return "(none)";
      break;
    default: break;
  }
  std::string s = RwviewFieldJson(f);
  if (RwviewNeedsHex(f)) s += " (bytes " + HexBytes(f.bytes.data(), f.bytes.size()) + ")";
  return s;
}

// The JSON value of a side, with its bytes in hex when the text hides some.
std::string json_side(const ViewField& f) {
  if (!RwviewNeedsHex(f)) return RwviewFieldJson(f);
  return "{\"text\":" + RwviewFieldJson(f) + ",\"hex\":\"" + HexBytes(f.bytes.data(), f.bytes.size()) + "\"}";
}

// The value a numeric field has for the comparison (a field not stored is 0).
int value_of(const ViewField& f) { return f.kind == ViewKind::NotStored ? 0 : f.nums[0]; }

bool numeric(ViewKind k) { return k == ViewKind::Num || k == ViewKind::NotStored; }

bool same(const ViewField& a, const ViewField& b) {
  if (numeric(a.kind) && numeric(b.kind)) return value_of(a) == value_of(b);
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case ViewKind::Link: return a.present == b.present && (!a.present || a.nums == b.nums);
    case ViewKind::Text: return a.present == b.present && a.bytes == b.bytes;
    default: return a.bytes == b.bytes && a.nums == b.nums;
  }
}

void compare_fields(const std::string& where, const ViewField& a, const ViewField& b, std::vector<Change>* out) {
  if (!a.compared) return;
  if (a.kind == ViewKind::Nums && b.kind == ViewKind::Nums) {
    for (size_t i = 0; i < a.nums.size() && i < b.nums.size(); i++)
      if (a.nums[i] != b.nums[i]) {
        std::string va = std::to_string(a.nums[i]), vb = std::to_string(b.nums[i]);
        out->push_back({where, a.name + "[" + std::to_string(i) + "]", va, vb, va, vb});
      }
    return;
  }
  if (!same(a, b)) out->push_back({where, a.name, shown(a), shown(b), json_side(a), json_side(b)});
}

void compare_recs(const std::string& where, const ViewRec& a, const ViewRec& b, std::vector<Change>* out);

void compare_lists(const std::string& where, const ViewList& a, const ViewList& b, std::vector<Change>* out) {
  std::string prefix = where == "report" ? "" : where + " ";
  size_t n = std::max(a.recs.size(), b.recs.size());
  for (size_t i = 0; i < n; i++) {
    std::string at = prefix + a.label + " " + std::to_string(i + 1);
    if (i >= b.recs.size()) {
      std::string j = RwviewRecJson(a.recs[i]);
      out->push_back({at, "", "removed " + j, "", j, "null"});
    } else if (i >= a.recs.size()) {
      std::string j = RwviewRecJson(b.recs[i]);
      out->push_back({at, "", "", "added " + j, "null", j});
    } else {
      compare_recs(at, a.recs[i], b.recs[i], out);
    }
  }
}

// Both records come from the same builder, so their fields and lists are
// in the same order.
void compare_recs(const std::string& where, const ViewRec& a, const ViewRec& b, std::vector<Change>* out) {
  for (size_t i = 0; i < a.fields.size() && i < b.fields.size(); i++) compare_fields(where, a.fields[i], b.fields[i], out);
  for (size_t i = 0; i < a.lists.size() && i < b.lists.size(); i++) compare_lists(where, a.lists[i], b.lists[i], out);
}

std::string file_json(const ViewFile& v) {
  return "{\"file\":" + JsonQuote(v.file) + ",\"release\":" + JsonQuote(v.release) + ",\"version\":" +
         JsonQuote(DosToUtf8(v.version.data(), v.version.size())) + ",\"size\":" + std::to_string(v.size) + "}";
}

std::string file_line(const char* mark, const ViewFile& v) {
  return std::string(mark) + " " + v.file + " (release " + v.release + ", version " +
         DosToUtf8(v.version.data(), v.version.size()) + ")\n";
}

}  // namespace

size_t RwviewDiff(const ViewFile& a, const ViewFile& b, bool json, std::string* out) {
  std::vector<Change> changes;
  compare_recs("report", a.report, b.report, &changes);
  if (json) {
    *out = "{\"a\":" + file_json(a) + ",\"b\":" + file_json(b) + ",\"equal\":" + (changes.empty() ? "true" : "false") +
           ",\"differences\":[";
    for (size_t i = 0; i < changes.size(); i++) {
      const Change& c = changes[i];
      *out += i ? "," : "";
      *out += "{\"record\":" + JsonQuote(c.where);
      if (!c.field.empty()) *out += ",\"field\":" + JsonQuote(c.field);
      *out += ",\"a\":" + c.ja + ",\"b\":" + c.jb + "}";
    }
    *out += "]}\n";
    return changes.size();
  }
  out->clear();
  if (changes.empty()) return 0;
  *out = file_line("---", a) + file_line("+++", b);
  for (const Change& c : changes) {
    if (c.field.empty())
      *out += c.where + ": " + (c.a.empty() ? c.b : c.a) + "\n";
    else
      *out += c.where + " " + c.field + ": " + c.a + " -> " + c.b + "\n";
  }
  return changes.size();
}
