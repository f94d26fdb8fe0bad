// The view of a report block and its JSON form; see rwview.h.
#include "tools/rwview.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "front/settings.h"
#include "model/rptblk.h"
#include "model/rwfread.h"
#include "platform/codepage.h"
#include "platform/dospath.h"
#include "rwf/rwfrd41x.h"

namespace {

// ---- building a record's fields --------------------------------------------

void flag(ViewRec& r, const char* name, char c) {
  ViewField f{name, ViewKind::Flag, std::string(1, c), {}};
  r.fields.push_back(f);
}
void num(ViewRec& r, const char* name, int v) { r.fields.push_back(ViewField{name, ViewKind::Num, "", {v}}); }
void not_stored(ViewRec& r, const char* name) { r.fields.push_back(ViewField{name, ViewKind::NotStored, "", {}}); }
template <size_t N> void blank(ViewRec& r, const char* name, const char (&f)[N]) {
  r.fields.push_back(ViewField{name, ViewKind::Blank, std::string(f, N), {}});
}
template <size_t N> void zero(ViewRec& r, const char* name, const char (&f)[N]) {
  r.fields.push_back(ViewField{name, ViewKind::Zero, std::string(f, N), {}});
}
void text(ViewRec& r, const char* name, const char* t) {
  ViewField f{name, ViewKind::Text, t ? std::string(t) : std::string(), {}};
  f.present = t != nullptr;
  r.fields.push_back(f);
}

// Which fields a layout stores, from the version text of its file.
struct Stored {
  bool colSort;  // nSortFrom, nSortTo of a column
  bool ctrlAux;  // nAux1, nAux2 of a control break
};
Stored stored_by(const char* version) {
  bool v41 = std::strncmp(version, "4.1", 3) == 0 || std::strncmp(version, "4.2", 3) == 0;
  bool v3b = std::strcmp(version, "3.0B") == 0;
  return Stored{!v41 && !v3b, v41};
}

ViewList sok_list(const char* name, const char* label, const skey* s) {
  ViewList l{name, label, {}};
  for (; s != nullptr; s = s->pNext) {
    ViewRec r;
    flag(r, "cOcc", s->cOcc);
    blank(r, "szItem", s->szItem);
    ViewList keys{"pKey", "key", {}};
    for (const key* k = s->pKey; k != nullptr; k = k->pNext) {
      ViewRec kr;
      blank(kr, "szKey", k->szKey);
      zero(kr, "szValue", k->szValue);
      keys.recs.push_back(kr);
    }
    r.lists.push_back(keys);
    l.recs.push_back(r);
  }
  return l;
}

ViewRec col_view(const col& c, const Stored& st) {
  ViewRec r;
  flag(r, "cLabels", c.cLabels);
  flag(r, "cFlag2", c.cFlag2);
  flag(r, "cStats", c.cStats);
  flag(r, "cTotals", c.cTotals);
  flag(r, "cType", c.cType);
  flag(r, "cDisplay", c.cDisplay);
  flag(r, "cSource", c.cSource);
  flag(r, "cSuppress", c.cSuppress);
  num(r, "nAux1", c.nAux1);
  num(r, "nAux2", c.nAux2);
  num(r, "nAux3", c.nAux3);
  num(r, "nLength", c.nLength);
  num(r, "nAux4", c.nAux4);
  num(r, "nAux5", c.nAux5);
  num(r, "nWidth", c.nWidth);
  num(r, "nColNo", c.nColNo);
  num(r, "nAux6", c.nAux6);
  blank(r, "szMask", c.szMask);
  zero(r, "szHead1", c.szHead1);
  zero(r, "szHead2", c.szHead2);
  zero(r, "szAux", c.szAux);
  zero(r, "szCalcName", c.szCalcName);
  blank(r, "szItem", c.szItem);
  if (st.colSort) {
    num(r, "nSortFrom", c.nSortFrom);
    num(r, "nSortTo", c.nSortTo);
  } else {
    not_stored(r, "nSortFrom");
    not_stored(r, "nSortTo");
  }
  r.lists.push_back(sok_list("pSok", "qualifier", c.pSok));
  return r;
}

// The 1-based position of `target` in the column list, 0 when it is not
// there (a break tied to no column).
int col_position(const col* target) {
  int n = 1;
  for (const col* c = Rptblk.pCol; c != nullptr; c = c->pNext, n++)
    if (c == target) return n;
  return 0;
}

ViewRec ctrl_view(const ctrl& c, const Stored& st) {
  ViewRec r;
  flag(r, "cMin", c.cMin);
  flag(r, "cMax", c.cMax);
  flag(r, "cAvg", c.cAvg);
  flag(r, "cAvgNonZero", c.cAvgNonZero);
  flag(r, "cSum", c.cSum);
  flag(r, "cCount", c.cCount);
  flag(r, "cBreak", c.cBreak);
  flag(r, "cOrder", c.cOrder);
  num(r, "nColNo", c.nColNo);
  zero(r, "szField", c.szField);
  zero(r, "szHeading", c.szHeading);
  if (st.ctrlAux) {
    num(r, "nAux1", c.nAux1);
    num(r, "nAux2", c.nAux2);
  } else {
    not_stored(r, "nAux1");
    not_stored(r, "nAux2");
  }
  ViewField tie{"pCol", ViewKind::Link, "", {col_position(c.pCol)}};
  tie.present = tie.nums[0] != 0;
  r.fields.push_back(tie);
  return r;
}

ViewRec calc_view(const calc& c) {
  ViewRec r;
  flag(r, "cLevel", c.cLevel);
  flag(r, "cFlag", c.cFlag);
  blank(r, "szName", c.szName);
  zero(r, "szLabel", c.szLabel);
  text(r, "pExpr", c.pExpr);
  r.lists.push_back(sok_list("pSok", "qualifier", c.pSok));
  return r;
}

ViewRec cond_view(const sel& s) {
  ViewRec r;
  zero(r, "szOp", s.szOp);
  text(r, "pLeft", s.pLeft);
  text(r, "pRight", s.pRight);
  r.lists.push_back(sok_list("pLeftSok", "left qualifier", s.pLeftSok));
  r.lists.push_back(sok_list("pRightSok", "right qualifier", s.pRightSok));
  return r;
}

ViewRec rtp_view(const rtp& t) {
  ViewRec r;
  zero(r, "szName", t.szName);
  flag(r, "cKind", t.cKind);
  num(r, "nValue", t.nValue);
  zero(r, "szText1", t.szText1);
  zero(r, "szText2", t.szText2);
  return r;
}

// ---- JSON ----------------------------------------------------------------------

std::string quoted(const std::string& bytes) { return JsonQuote(DosToUtf8(bytes.data(), bytes.size())); }

// The text of a zero-filled field: up to its first zero byte.
std::string zero_text(const std::string& bytes) { return bytes.substr(0, std::strlen(bytes.c_str())); }

// The release a version text belongs to.
std::string release_of(const char* version) {
  if (version[0] == '3') return version;
  if (std::strncmp(version, "4.1", 3) == 0) return "4.1x";
  if (std::strncmp(version, "4.2", 3) == 0) return "4.2x";
  return "4.0x";  // 4.0 and 4.9 headers share the 4.0x layout
}

struct MessageCapture;
// The capture in force, if any: a fatal stop inside a reader (memory
// exhausted) ends the process through exit(), and what the reader said
// must then still reach the user.
MessageCapture* pCapture = nullptr;
void show_capture_at_exit();

// Messages of the readers, taken aside while a file is read so that they
// go into the error object instead of standard output.
struct MessageCapture {
  char* buf = nullptr;
  size_t len = 0;
  DosFile* f = nullptr;
  int16_t savedFlag = bOutputFile;
  DosFile* savedFile = fpMsg;
  MessageCapture() {
    FILE* fp = open_memstream(&buf, &len);
    if (fp == nullptr) return;  // the messages then reach standard output
    f = new DosFile{fp, false, false};
    bOutputFile = 1;
    fpMsg = f;
    static const bool registered = std::atexit(show_capture_at_exit) == 0;
    (void)registered;
    pCapture = this;
  }
  ~MessageCapture() {
    pCapture = nullptr;
    bOutputFile = savedFlag;
    fpMsg = savedFile;
    if (f != nullptr) {
      std::fclose(f->fp);
      delete f;
    }
    std::free(buf);
  }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;
  // The first "Error RWF" line (without its line end), or everything.
  std::string error_line() {
    if (f == nullptr) return "";
    std::fflush(f->fp);
    std::string all(buf, len);
    size_t at = all.find("Error RWF");
    if (at == std::string::npos) return all;
    size_t end = all.find('\n', at);
    return all.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
};

void show_capture_at_exit() {
  if (pCapture == nullptr || pCapture->f == nullptr) return;
  std::fflush(pCapture->f->fp);
  if (pCapture->len) std::fwrite(pCapture->buf, 1, pCapture->len, stderr);
}

// The view of a 4.1x/4.2x file as stored, into *view: the records of the
// layout's reader before the breaks are tied, so that nothing the file
// holds is missing (a hidden column no break sorts on, which the tying
// drops, and the column numbers, which it renumbers).  A break's pCol is
// still the column the tying picks, as its position in the stored list.
// False, with the reader's message, when the second reading fails (the
// file changed since the first).
bool read_stored(const char* path, const char* version, ViewRec* view, std::string* message) {
  DosFile* fp = dos_fopen(path, "rb");
  if (fp == nullptr) {
    *message = std::string("cannot open again: ") + std::strerror(errno);
    return false;
  }
  int16_t result;
  {
    MessageCapture capture;
    result = dos_fseek(fp, static_cast<long>(16), SEEK_SET) == 0 ? ReadRwf41x(fp) : -1;
    *message = capture.error_line();
  }
  (void)dos_fclose(fp);
  if (result != 0) {
    rel_mem();
    return false;
  }
  *view = RwviewReport(version);
  std::vector<int> ties = RwviewTie(version, nullptr);
  ViewList& breaks = view->lists[1];
  for (size_t i = 0; i < breaks.recs.size() && i < ties.size(); i++) {
    ViewField& tie = breaks.recs[i].fields.back();
    tie.nums = {ties[i]};
    tie.present = ties[i] != 0;
  }
  rel_mem();
  message->clear();
  return true;
}

}  // namespace

std::vector<int> RwviewTie(const char* version, std::vector<int>* dropped) {
  // Addresses only: a dropped column is released, and a referenced one
  // never is, so the pointers the tying leaves are the stored records'.
  std::vector<uintptr_t> stored;
  for (const col* c = Rptblk.pCol; c != nullptr; c = c->pNext) stored.push_back(reinterpret_cast<uintptr_t>(c));
  (void)link_sfld(version);
  std::vector<int> ties;
  for (const ctrl* b = Rptblk.pCtrl; b != nullptr; b = b->pNext) {
    int at = 0;
    for (size_t j = 0; j < stored.size(); j++)
      if (stored[j] == reinterpret_cast<uintptr_t>(b->pCol)) at = static_cast<int>(j + 1);
    ties.push_back(at);
  }
  if (dropped != nullptr) {
    dropped->clear();
    const col* c = Rptblk.pCol;
    for (size_t j = 0; j < stored.size(); j++) {
      if (c != nullptr && reinterpret_cast<uintptr_t>(c) == stored[j])
        c = c->pNext;
      else
        dropped->push_back(static_cast<int>(j + 1));
    }
  }
  return ties;
}

bool RwviewNeedsHex(const ViewField& f) {
  if (f.kind != ViewKind::Zero) return false;
  std::string t = zero_text(f.bytes);
  return f.bytes != t + std::string(f.bytes.size() - t.size(), '\0');
}

std::string RwviewFieldJson(const ViewField& f) {
  switch (f.kind) {
    case ViewKind::Flag:
    case ViewKind::Blank: return quoted(f.bytes);
    case ViewKind::Zero: return quoted(zero_text(f.bytes));
    case ViewKind::Text: return f.present ? quoted(f.bytes) : "null";
    case ViewKind::Num: return std::to_string(f.nums[0]);
    case ViewKind::Link: return f.present ? std::to_string(f.nums[0]) : "null";
    case ViewKind::Nums: {
      std::string out = "[";
      for (size_t i = 0; i < f.nums.size(); i++) {
        if (i) out += ',';
        out += std::to_string(f.nums[i]);
      }
      return out + "]";
    }
    case ViewKind::NotStored: break;
  }
  return "null";
}

// Appends `"name":` to out, after a comma unless it is the first member.
static void member(std::string& out, const std::string& name) {
  if (out.size() > 1) out += ',';
  out += JsonQuote(name);
  out += ':';
}

std::string RwviewRecJson(const ViewRec& r) {
  std::string out = "{";
  for (const ViewField& f : r.fields) {
    member(out, f.name);
    out += RwviewFieldJson(f);
    if (RwviewNeedsHex(f)) {
      member(out, f.name + "_hex");
      out += '"' + HexBytes(f.bytes.data(), f.bytes.size()) + '"';
    }
  }
  for (const ViewList& l : r.lists) {
    member(out, l.key);
    out += '[';
    for (size_t i = 0; i < l.recs.size(); i++) {
      if (i) out += ',';
      out += RwviewRecJson(l.recs[i]);
    }
    out += ']';
  }
  return out + "}";
}

ViewRec RwviewReport(const char* version) {
  Stored st = stored_by(version);
  const RPTBLK& b = Rptblk;
  ViewRec r;
  flag(r, "cFormat", b.cFormat);
  flag(r, "cVersion", b.cVersion);
  r.fields.back().compared = false;  // the release letter of the header
  flag(r, "cPageNo", b.cPageNo);
  flag(r, "cDateTime", b.cDateTime);
  flag(r, "cOpt3", b.cOpt3);
  flag(r, "cOpt4", b.cOpt4);
  flag(r, "cTitleJust", b.cTitleJust);
  flag(r, "cDict", b.cDict);
  zero(r, "szTitle1", b.szTitle1);
  zero(r, "szTitle2", b.szTitle2);
  r.fields.push_back(ViewField{"nSettings", ViewKind::Nums, "", {b.nSettings, b.nSettings + 12}});

  ViewList cols{"columns", "column", {}};
  for (const col* c = b.pCol; c != nullptr; c = c->pNext) cols.recs.push_back(col_view(*c, st));
  ViewList ctrls{"breaks", "break", {}};
  for (const ctrl* c = b.pCtrl; c != nullptr; c = c->pNext) ctrls.recs.push_back(ctrl_view(*c, st));
  ViewList calcs{"calculations", "calculation", {}};
  for (const calc* c = b.pCalc; c != nullptr; c = c->pNext) calcs.recs.push_back(calc_view(*c));
  ViewList groups{"groups", "group", {}};
  for (const sel* g = b.pSel; g != nullptr; g = g->pNextGroup) {
    ViewRec gr;
    ViewList conds{"conditions", "condition", {}};
    for (const sel* s = g; s != nullptr; s = s->pNextAnd) conds.recs.push_back(cond_view(*s));
    gr.lists.push_back(conds);
    groups.recs.push_back(gr);
  }
  ViewList rtps{"runtime", "runtime", {}};
  for (const rtp* t = b.pRtp; t != nullptr; t = t->pNext) rtps.recs.push_back(rtp_view(*t));
  r.lists = {cols, ctrls, calcs, groups, rtps};
  return r;
}

bool RwviewRead(const char* path, ViewFile* v, std::string* kind, std::string* message) {
  v->file = path;
  struct stat st;
  std::string host = dos_resolve(path);
  int err = stat(host.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (err != 0) {
    *kind = "cannot open";
    *message = host + ": " + std::strerror(err);
    return false;
  }
  // A FIFO or a device would block the read or never end it: only a
  // regular file is opened.
  if (!S_ISREG(st.st_mode)) {
    *kind = "cannot open";
    *message = host + ": not a regular file";
    return false;
  }
  v->size = st.st_size;
  int16_t result;
  std::string said;
  {
    MessageCapture capture;
    szFileFormat[0] = '\0';  // so that an unrecognised header leaves none
    result = ReadRwf(path);
    said = capture.error_line();
  }
  bool ok = result == 0;
  if (ok) {
    v->version = szFileFormat;
    v->release = release_of(szFileFormat);
    v->report = RwviewReport(szFileFormat);
    if (v->release == "4.2x" || v->release == "4.1x") {
      rel_mem();
      ok = read_stored(path, szFileFormat, &v->report, message);
      if (!ok) *kind = "unreadable";
    }
  } else {
    *kind = result == -1 ? "cannot open" : result == 2 ? "not a report format" : result == RWF_DAMAGED ? "damaged" : "unreadable";
    *message = said;
    if (result == 2) *message = "not a report format file";
  }
  rel_mem();
  return ok;
}

std::string RwviewJson(const char* path, bool* ok) {
  ViewFile v;
  std::string kind, message;
  *ok = RwviewRead(path, &v, &kind, &message);
  // Paths and the system's reasons are host texts, already in the host's
  // encoding; only what the file stores is in the DOS code page.
  std::string file = JsonQuote(path);
  if (!*ok)
    return "{\"file\":" + file + ",\"error\":" + JsonQuote(kind) + ",\"message\":" +
           JsonQuote(message) + "}";
  return "{\"file\":" + file + ",\"release\":" + JsonQuote(v.release) + ",\"version\":" +
         JsonQuote(DosToUtf8(v.version.data(), v.version.size())) + ",\"size\":" + std::to_string(v.size) +
         ",\"report\":" + RwviewRecJson(v.report) + "}";
}
