// The compile from JSON; see rwviewcompile.h.
//
// Three passes over one document.  The library's DOM builder, behind a
// watch on depth and on members given twice, makes the document; the
// builders below turn it into Rptblk record by record, each field read at
// its width from the record tables (the names the view gives them) or from
// the few words a person writes instead; the checks then look at the
// finished block, because a column names a calculation that may come after
// it and a break names a column.  Every problem is kept with its path, so
// that one run reports all of them.
#include "tools/rwviewcompile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "convert/rwfrwab.h"
#include "driver/bsstate.h"
#include "driver/phases/phases.h"
#include "front/settings.h"
#include "model/rptblk.h"
#include "platform/cmderr.h"
#include "platform/codepage.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "platform/field.h"
#include "rwf/rwfrd41x.h"
#include "rwf/rwfrec.h"
#include "rwf/rwfwr412.h"
#include "tools/rwview.h"

namespace {

using nlohmann::json;

std::string join(const std::string& path, const std::string& name) { return path.empty() ? name : path + "." + name; }
std::string at(const std::string& path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

// ---- the document ------------------------------------------------------------

// The library's DOM builder behind a watch: no deeper than
// kCompileMaxDepth, no member twice in one object (the library would keep
// the last without a word).  The first problem is kept with its path.
class BoundedSax {
 public:
  explicit BoundedSax(json* root) : dom_(*root, false) {}
  std::string problem, where;  // the first problem, and its path ("" for the document)

  bool null() { return value() && dom_.null(); }
  bool boolean(bool v) { return value() && dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return value() && dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return value() && dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const std::string& s) { return value() && dom_.number_float(v, s); }
  bool string(std::string& v) { return value() && dom_.string(v); }
  bool binary(json::binary_t& v) { return value() && dom_.binary(v); }
  bool start_object(std::size_t n) { return value() && open(false) && dom_.start_object(n); }
  bool key(std::string& k) {
    Frame& f = frames_.back();
    f.key = k;
    if (!f.keys.insert(k).second) return fail(path(), "given twice");
    return dom_.key(k);
  }
  bool end_object() {
    frames_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return value() && open(true) && dom_.start_array(n); }
  bool end_array() {
    frames_.pop_back();
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    std::string what = ex.what();
    size_t end = what.find("] ");
    return fail("", end == std::string::npos ? what : what.substr(end + 2));
  }

 private:
  struct Frame {
    bool array;
    long index = -1;
    std::string key;
    std::set<std::string> keys;
  };
  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::vector<Frame> frames_;

  bool fail(const std::string& at, const std::string& why) {
    if (problem.empty()) problem = why, where = at;
    return false;
  }
  // Before every value: an element of an array moves its index on.
  bool value() {
    if (!frames_.empty() && frames_.back().array) frames_.back().index++;
    return true;
  }
  bool open(bool array) {
    if (frames_.size() >= static_cast<size_t>(kCompileMaxDepth))
      return fail(path(), "nested more than " + std::to_string(kCompileMaxDepth) + " deep");
    frames_.push_back(Frame{array, -1, {}, {}});
    return true;
  }
  std::string path() const {
    std::string p;
    for (const Frame& f : frames_) p = f.array ? at(p, static_cast<size_t>(f.index)) : join(p, f.key);
    return p;
  }
};

// ---- problems and values --------------------------------------------------------

struct Ctx {
  const CompileOptions& opt;
  std::vector<std::string>* out;
  std::vector<std::string>* warnings;
  size_t count = 0;
  std::string dict;  // the dictionary as named in messages

  // Where a word of the short form stood for a field: the field's path,
  // and what the input wrote ("columns[1].szItem" -> "columns[1].item").
  std::map<std::string, std::string> spelled;

  // The path as the input spells it: the longest recorded field path that
  // is the path or leads into it is replaced by the word written there.
  // Words inside words (a qualifier's keys) are replaced one after the
  // other.
  std::string place(const std::string& path) const {
    if (path.empty()) return "(document)";
    std::string p = path;
    for (int round = 0; round < 8; round++) {
      std::string best, word;
      for (const auto& [field, w] : spelled)
        if (field.size() > best.size() && p.compare(0, field.size(), field) == 0 &&
            (p.size() == field.size() || p[field.size()] == '.' || p[field.size()] == '['))
          best = field, word = w;
      if (best.empty()) break;
      p = word + p.substr(best.size());
    }
    return p;
  }
  void bad(const std::string& path, const std::string& what) {
    if (count++ < kCompileMaxProblems) out->push_back(place(path) + ": " + what);
  }
  void warn(const std::string& path, const std::string& what) {
    if (warnings != nullptr) warnings->push_back(place(path) + ": warning: " + what);
  }
};

// UTF-8 back to code page 437: the inverse of DosToUtf8, built from it so
// that both directions make the same choice for every byte.  False for a
// character the code page has not.
bool to_dos(const std::string& u, std::string* out) {
  static const std::map<std::string, char> back = [] {
    std::map<std::string, char> m;
    for (int b = 0x80; b < 0x100; b++) {
      char c = static_cast<char>(b);
      std::string s = DosToUtf8(&c, 1);
      if (s != "\xef\xbf\xbd") m.emplace(s, c);  // without the code page, nothing above 0x7f
    }
    return m;
  }();
  out->clear();
  for (size_t i = 0; i < u.size();) {
    unsigned char c = static_cast<unsigned char>(u[i]);
    if (c < 0x80) {
      *out += static_cast<char>(c);
      i++;
      continue;
    }
    size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    auto it = back.find(u.substr(i, n));
    if (it == back.end()) return false;
    *out += it->second;
    i += n;
  }
  return true;
}

// A JSON string as code page 437 text of at most `max` bytes, without a
// zero byte inside unless `zeros` (a blank-padded field, which the view
// shows whole).
bool get_text(Ctx& cx, const std::string& path, const json& v, size_t max, std::string* out, bool zeros = false) {
  if (!v.is_string()) return cx.bad(path, "not a string"), false;
  if (!to_dos(v.get<std::string>(), out)) return cx.bad(path, "a character the DOS code page 437 has not"), false;
  if (!zeros && out->find('\0') != std::string::npos) return cx.bad(path, "a zero byte inside a text (give NAME_hex)"), false;
  if (out->size() > max)
    return cx.bad(path, "longer than " + std::to_string(max) + " characters"), false;
  return true;
}

bool get_int(Ctx& cx, const std::string& path, const json& v, long lo, long hi, long* out) {
  bool in = false;
  if (v.is_number_unsigned()) {
    auto u = v.get<json::number_unsigned_t>();
    in = u <= static_cast<json::number_unsigned_t>(hi);
    *out = static_cast<long>(u);
  } else if (v.is_number_integer()) {
    auto s = v.get<json::number_integer_t>();
    in = s >= lo && s <= hi;
    *out = static_cast<long>(s);
  }
  if (!in) cx.bad(path, "not a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return in;
}

bool get_bool(Ctx& cx, const std::string& path, const json& v, bool* out) {
  if (!v.is_boolean()) return cx.bad(path, "not true or false"), false;
  *out = v.get<bool>();
  return true;
}

// A word of a table of words for flag values.
struct Word {
  const char* word;
  char value;
};
template <size_t N> bool get_word(Ctx& cx, const std::string& path, const json& v, const Word (&words)[N], char* out) {
  if (v.is_string())
    for (const Word& w : words)
      if (v.get<std::string>() == w.word) return *out = w.value, true;
  std::string list;
  for (const Word& w : words) list += std::string(list.empty() ? "" : ", ") + '"' + w.word + '"';
  cx.bad(path, "not one of " + list);
  return false;
}

const Word kFormats[] = {{"standard", '1'}, {"no headings", '2'}, {"summary", '3'}, {"dif", '4'}, {"lotus", '5'}};
const Word kJustify[] = {{"center", 'C'}, {"left", 'L'}, {"right", 'R'}};
const Word kDicts[] = {{"personnel", '0'}, {"payroll", '1'}};
const Word kBreaks[] = {{"sort", '0'}, {"subtotal", '1'}, {"page", '2'}};
const Word kOrders[] = {{"ascending", '0'}, {"descending", '1'}};
const Word kLevels[] = {{"report", 'R'}, {"system", 'S'}};
const Word kOccs[] = {{"current", 'C'}, {"1st prior", '1'}, {"2nd prior", '2'}, {"all", 'A'}, {"keyed", 'K'}};

char yes(bool b) { return b ? '1' : ' '; }

// ---- the record tables -----------------------------------------------------------

// What a field of a record holds, as the view names it.
enum class FK {
  Flag,      // one character
  Num,       // a 16-bit number
  NumNull,   // the same, null (a layout that has no place for it) for 0
  Unstored,  // a field the 4.22 layout has no place for: null or 0 only
  Blank,     // blank padded: the text, padded
  Zero,      // zero-filled: the text, or NAME_hex for all its bytes
  Text,      // a variable text, or null for none
  Ignored,   // one character the header stands for (cVersion)
};
struct Spec {
  const char* name;
  FK kind;
  size_t off;
  size_t size;
};

#define RW_FIELD(T, m, k) Spec{#m, FK::k, offsetof(T, m), sizeof(T::m)}

const Spec kReportSpecs[] = {
    RW_FIELD(RPTBLK, cFormat, Flag),   RW_FIELD(RPTBLK, cVersion, Ignored), RW_FIELD(RPTBLK, cPageNo, Flag),
    RW_FIELD(RPTBLK, cDateTime, Flag), RW_FIELD(RPTBLK, cOpt3, Flag),       RW_FIELD(RPTBLK, cOpt4, Flag),
    RW_FIELD(RPTBLK, cTitleJust, Flag), RW_FIELD(RPTBLK, cDict, Flag),      RW_FIELD(RPTBLK, szTitle1, Zero),
    RW_FIELD(RPTBLK, szTitle2, Zero),
};
const Spec kColSpecs[] = {
    RW_FIELD(col, cLabels, Flag),   RW_FIELD(col, cFlag2, Flag),       RW_FIELD(col, cStats, Flag),
    RW_FIELD(col, cTotals, Flag),   RW_FIELD(col, cType, Flag),        RW_FIELD(col, cDisplay, Flag),
    RW_FIELD(col, cSource, Flag),   RW_FIELD(col, cSuppress, Flag),    RW_FIELD(col, nAux1, Num),
    RW_FIELD(col, nAux2, Num),      RW_FIELD(col, nAux3, Num),         RW_FIELD(col, nLength, Num),
    RW_FIELD(col, nAux4, Num),      RW_FIELD(col, nAux5, Num),         RW_FIELD(col, nWidth, Num),
    RW_FIELD(col, nColNo, Num),     RW_FIELD(col, nAux6, Num),         RW_FIELD(col, szMask, Blank),
    RW_FIELD(col, szHead1, Zero),   RW_FIELD(col, szHead2, Zero),      RW_FIELD(col, szAux, Zero),
    RW_FIELD(col, szCalcName, Zero), RW_FIELD(col, szItem, Blank),     RW_FIELD(col, nSortFrom, Unstored),
    RW_FIELD(col, nSortTo, Unstored),
};
const Spec kCtrlSpecs[] = {
    RW_FIELD(ctrl, cMin, Flag),     RW_FIELD(ctrl, cMax, Flag),        RW_FIELD(ctrl, cAvg, Flag),
    RW_FIELD(ctrl, cAvgNonZero, Flag), RW_FIELD(ctrl, cSum, Flag),     RW_FIELD(ctrl, cCount, Flag),
    RW_FIELD(ctrl, cBreak, Flag),   RW_FIELD(ctrl, cOrder, Flag),      RW_FIELD(ctrl, nColNo, Num),
    RW_FIELD(ctrl, szField, Zero),  RW_FIELD(ctrl, szHeading, Zero),   RW_FIELD(ctrl, nAux1, NumNull),
    RW_FIELD(ctrl, nAux2, NumNull),
};
const Spec kCalcSpecs[] = {
    RW_FIELD(calc, cLevel, Flag), RW_FIELD(calc, cFlag, Flag), RW_FIELD(calc, szName, Blank),
    RW_FIELD(calc, szLabel, Zero), RW_FIELD(calc, pExpr, Text),
};
const Spec kCondSpecs[] = {RW_FIELD(sel, szOp, Zero), RW_FIELD(sel, pLeft, Text), RW_FIELD(sel, pRight, Text)};
const Spec kRtpSpecs[] = {
    RW_FIELD(rtp, szName, Zero), RW_FIELD(rtp, cKind, Flag), RW_FIELD(rtp, nValue, Num),
    RW_FIELD(rtp, szText1, Zero), RW_FIELD(rtp, szText2, Zero),
};
const Spec kSkeySpecs[] = {RW_FIELD(skey, cOcc, Flag), RW_FIELD(skey, szItem, Blank)};
const Spec kKeySpecs[] = {RW_FIELD(key, szKey, Blank), RW_FIELD(key, szValue, Zero)};

#undef RW_FIELD

template <size_t N> const Spec* find_spec(const Spec (&specs)[N], const std::string& name) {
  for (const Spec& s : specs)
    if (name == s.name) return &s;
  return nullptr;
}

bool unhex(const std::string& hex, std::string* out) {
  out->clear();
  if (hex.size() % 2) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (size_t j = i; j < i + 2; j++) {
      char c = hex[j];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    *out += static_cast<char>(v);
  }
  return true;
}

// Reads one field of the table from the object into the record `rec`.
void read_field(Ctx& cx, const std::string& path, const json& obj, const Spec& s, void* rec) {
  char* f = static_cast<char*>(rec) + s.off;
  std::string p = join(path, s.name);
  auto it = obj.find(s.name);
  std::string hexName = std::string(s.name) + "_hex";
  auto hx = s.kind == FK::Zero ? obj.find(hexName) : obj.end();
  if (it == obj.end() && hx == obj.end()) return;
  std::string t;
  long n = 0;
  switch (s.kind) {
    case FK::Flag:
    case FK::Ignored:
      if (!it->is_string() || !to_dos(it->get<std::string>(), &t) || t.size() != 1) {
        cx.bad(p, "not one character");
        return;
      }
      if (s.kind == FK::Flag) *f = t[0];
      return;
    case FK::Num:
    case FK::NumNull:
    case FK::Unstored:
      if (it->is_null() && s.kind != FK::Num) return;
      if (!get_int(cx, p, *it, -32768, 32767, &n)) return;
      if (s.kind == FK::Unstored && n != 0) {
        cx.bad(p, "the 4.22 layout does not store it; give null or 0");
        return;
      }
      {
        int16_t v = static_cast<int16_t>(n);
        std::memcpy(f, &v, sizeof v);
      }
      return;
    case FK::Blank:
      if (!get_text(cx, p, *it, s.size, &t, true)) return;
      std::memset(f, ' ', s.size);
      std::memcpy(f, t.data(), t.size());
      return;
    case FK::Zero: {
      bool haveText = it != obj.end() && get_text(cx, p, *it, s.size, &t);
      if (it != obj.end() && !haveText) return;
      if (hx == obj.end()) {
        std::memset(f, 0, s.size);
        std::memcpy(f, t.data(), t.size());
        return;
      }
      std::string bytes;
      std::string hp = join(path, hexName);
      if (!hx->is_string() || !unhex(hx->get<std::string>(), &bytes) || bytes.size() != s.size) {
        cx.bad(hp, "not the " + std::to_string(s.size) + " bytes of the field in hex (" + std::to_string(2 * s.size) + " digits)");
        return;
      }
      if (haveText && t != bytes.substr(0, std::strlen(bytes.c_str())))
        cx.bad(p, "not the text of " + hexName + " (its bytes up to the first zero byte)");
      std::memcpy(f, bytes.data(), s.size);
      return;
    }
    case FK::Text: {
      char** tp = reinterpret_cast<char**>(f);
      if (it->is_null()) return;
      if (!get_text(cx, p, *it, RWF_TEXT_MAX - 1, &t)) return;
      if (*tp != nullptr) reltext(*tp);
      *tp = gettext(t.size() + 1);
      std::memcpy(*tp, t.data(), t.size());
      return;
    }
  }
}

template <size_t N> void read_fields(Ctx& cx, const std::string& path, const json& obj, const Spec (&specs)[N], void* rec) {
  for (const Spec& s : specs) read_field(cx, path, obj, s, rec);
}

// Every member of `obj` must be a field of the table (or its _hex for a
// zero-filled one) or one of `more`.
template <size_t N>
void known_members(Ctx& cx, const std::string& path, const json& obj, const Spec (&specs)[N], std::initializer_list<const char*> more) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& k = it.key();
    if (find_spec(specs, k)) continue;
    if (k.size() > 4 && k.compare(k.size() - 4, 4, "_hex") == 0) {
      const Spec* s = find_spec(specs, k.substr(0, k.size() - 4));
      if (s && s->kind == FK::Zero) continue;
    }
    bool ok = false;
    for (const char* m : more) ok = ok || k == m;
    if (!ok) cx.bad(join(path, k), "unknown member");
  }
}

// The member `word` of `obj`, when given and the member `field` is not;
// both given is a problem.
// The first of `fields` is the one the word stands for: problems found in
// it later are named by the word (unless `spell` is false).
const json* alias(Ctx& cx, const std::string& path, const json& obj, const char* word, std::initializer_list<const char*> fields,
                  bool spell = true) {
  auto it = obj.find(word);
  if (it == obj.end()) return nullptr;
  for (const char* f : fields)
    if (obj.contains(f) || obj.contains(std::string(f) + "_hex")) {
      cx.bad(join(path, word), std::string("give either ") + word + " or " + f);
      return nullptr;
    }
  if (spell && fields.size() > 0) cx.spelled[join(path, *fields.begin())] = join(path, word);
  return &*it;
}

template <size_t N> void put_blank(char (&f)[N], const std::string& t) {
  std::memset(f, ' ', N);
  std::memcpy(f, t.data(), std::min(t.size(), N));
}
template <size_t N> void put_zero(char (&f)[N], const std::string& t) {
  std::memset(f, 0, N);
  std::memcpy(f, t.data(), std::min(t.size(), N));
}

// A word text into a blank-padded or zero-filled field.
template <size_t N> bool word_text(Ctx& cx, const std::string& path, const json& v, char (&f)[N], bool blank) {
  std::string t;
  if (!get_text(cx, path, v, N, &t)) return false;
  if (blank)
    put_blank(f, t);
  else
    put_zero(f, t);
  return true;
}

// One or two lines (a string or a list of one or two) into two fields.
template <size_t N>
void two_lines(Ctx& cx, const std::string& path, const json& v, char (&a)[N], char (&b)[N]) {
  if (v.is_string()) {
    word_text(cx, path, v, a, false);
    return;
  }
  if (!v.is_array() || v.empty() || v.size() > 2) {
    cx.bad(path, "a text or a list of one or two texts");
    return;
  }
  word_text(cx, at(path, 0), v[0], a, false);
  if (v.size() == 2) word_text(cx, at(path, 1), v[1], b, false);
}

void bool_flag(Ctx& cx, const std::string& path, const json& obj, const char* word, const char* field, char* f) {
  const json* v = alias(cx, path, obj, word, {field});
  bool b;
  if (v && get_bool(cx, join(path, word), *v, &b)) *f = yes(b);
}

template <size_t N>
void word_flag(Ctx& cx, const std::string& path, const json& obj, const char* word, const char* field, const Word (&words)[N], char* f) {
  if (const json* v = alias(cx, path, obj, word, {field})) get_word(cx, join(path, word), *v, words, f);
}

// The array member `name` of obj, or null when not given (a problem when
// not an array or longer than a list of the layout can be).
const json* list_of(Ctx& cx, const std::string& path, const json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end()) return nullptr;
  if (!it->is_array()) return cx.bad(join(path, name), "not a list"), nullptr;
  if (it->size() > 32767) return cx.bad(join(path, name), "more than 32767 records"), nullptr;
  return &*it;
}

bool is_object(Ctx& cx, const std::string& path, const json& v) {
  if (!v.is_object()) cx.bad(path, "not an object");
  return v.is_object();
}

// ---- the builders ------------------------------------------------------------------

// What the checks need to know of the input beyond the block: where each
// record came from, and what a break said of its column.
struct Places {
  std::vector<int> givenTie;                      // per break: the pCol given, 0 for none, -1 not given
  std::vector<std::vector<std::string>> conds;  // per group: the path of each condition
};

key* build_key(Ctx& cx, const std::string& path, const json& o) {
  key* k = getkeyb();
  if (!is_object(cx, path, o)) return k;
  known_members(cx, path, o, kKeySpecs, {"item", "value"});
  read_fields(cx, path, o, kKeySpecs, k);
  if (const json* v = alias(cx, path, o, "item", {"szKey"})) word_text(cx, join(path, "item"), *v, k->szKey, true);
  if (const json* v = alias(cx, path, o, "value", {"szValue"})) word_text(cx, join(path, "value"), *v, k->szValue, false);
  return k;
}

// One qualifier; `item` is the item it belongs to when the object names
// none (a column's own qualifier).
skey* build_skey(Ctx& cx, const std::string& path, const json& o, const char* item) {
  skey* s = getskey();
  s->cOcc = 'C';
  if (item) std::memcpy(s->szItem, item, sizeof s->szItem);
  if (!is_object(cx, path, o)) return s;
  known_members(cx, path, o, kSkeySpecs, {"pKey", "item", "occurrence", "keys"});
  read_fields(cx, path, o, kSkeySpecs, s);
  if (const json* v = alias(cx, path, o, "item", {"szItem"})) word_text(cx, join(path, "item"), *v, s->szItem, true);
  word_flag(cx, path, o, "occurrence", "cOcc", kOccs, &s->cOcc);
  const char* keysName = o.contains("keys") ? "keys" : "pKey";
  if (o.contains("keys")) cx.spelled[join(path, "pKey")] = join(path, "keys");
  if (o.contains("keys") && o.contains("pKey")) cx.bad(join(path, "keys"), "give either keys or pKey");
  if (const json* l = list_of(cx, path, o, keysName)) {
    key** tail = &s->pKey;
    for (size_t i = 0; i < l->size(); i++) {
      *tail = build_key(cx, at(join(path, keysName), i), (*l)[i]);
      tail = &(*tail)->pNext;
    }
  }
  return s;
}

// A qualifier list under `name` (or its word `word`) of obj.
skey* build_sok(Ctx& cx, const std::string& path, const json& o, const char* name, const char* word) {
  if (word && o.contains(word) && o.contains(name)) cx.bad(join(path, word), std::string("give either ") + word + " or " + name);
  const char* use = word && o.contains(word) ? word : name;
  if (use != name) cx.spelled[join(path, name)] = join(path, use);
  skey* head = nullptr;
  if (const json* l = list_of(cx, path, o, use)) {
    skey** tail = &head;
    for (size_t i = 0; i < l->size(); i++) {
      *tail = build_skey(cx, at(join(path, use), i), (*l)[i], nullptr);
      tail = &(*tail)->pNext;
    }
  }
  return head;
}

std::string zero_text(const char* f, size_t n) { return std::string(f, fld_len(f, n)); }
std::string trimmed(const char* f, size_t n) { return std::string(fld_trimmed(f, n)); }

// The calculation of the block with the label `label`, as the report run
// finds it; null when none.
const calc* calc_by_label(const std::string& label) {
  for (const calc* c = Rptblk.pCalc; c; c = c->pNext)
    if (zero_text(c->szLabel, sizeof c->szLabel) == label) return c;
  return nullptr;
}

calc* build_calc(Ctx& cx, const std::string& path, const json& o) {
  calc* c = getcalc();
  c->cLevel = 'R';
  if (!is_object(cx, path, o)) return c;
  known_members(cx, path, o, kCalcSpecs, {"pSok", "name", "label", "expression", "level", "qualifiers"});
  read_fields(cx, path, o, kCalcSpecs, c);
  if (const json* v = alias(cx, path, o, "name", {"szName"})) word_text(cx, join(path, "name"), *v, c->szName, true);
  if (const json* v = alias(cx, path, o, "label", {"szLabel"})) word_text(cx, join(path, "label"), *v, c->szLabel, false);
  if (const json* v = alias(cx, path, o, "expression", {"pExpr"})) {
    std::string t;
    if (get_text(cx, join(path, "expression"), *v, RWF_TEXT_MAX - 1, &t)) {
      c->pExpr = gettext(t.size() + 1);
      std::memcpy(c->pExpr, t.data(), t.size());
    }
  }
  word_flag(cx, path, o, "level", "cLevel", kLevels, &c->cLevel);
  c->pSok = build_sok(cx, path, o, "pSok", "qualifiers");
  return c;
}

bool numeric(char type) { return type == '2' || type == '4' || type == '5' || type == '8'; }

// The column type and length a data item gives a column: text, number
// (money when its format shows a '$'), date (printed at its own width).
void item_defaults(const char* item, col* c, bool type, bool length) {
  if (type) {
    char t = item[DICT_ITMCODE1];
    c->cType = t == 'C' ? '0' : t == 'D' ? '3' : '2';
    int16_t f = static_cast<int16_t>(static_cast<uint8_t>(item[DICT_ITMFORMAT]) | static_cast<uint8_t>(item[DICT_ITMFORMAT + 1]) << 8);
    long slots = static_cast<long>(bsDict.nFormats) * DICT_FORMAT_SIZE / DICT_FORMAT_TEXT;
    if (t == 'N' && f >= 0 && f < slots && bsDict.pFormats &&
        std::memchr(bsDict.pFormats + static_cast<size_t>(f) * DICT_FORMAT_TEXT, '$', DICT_FORMAT_TEXT))
      c->cType = '4';
  }
  if (length)
    c->nLength = static_cast<int16_t>(static_cast<uint8_t>(item[DICT_ITMNUM1]) | static_cast<uint8_t>(item[DICT_ITMNUM1 + 1]) << 8);
}

col* build_col(Ctx& cx, const std::string& path, const json& o, int pos) {
  col* c = getcol();
  c->cDisplay = '0';
  c->cSource = '0';
  c->nColNo = static_cast<int16_t>(pos);
  if (!is_object(cx, path, o)) return c;
  known_members(cx, path, o, kColSpecs,
                {"pSok", "item", "calculation", "heading", "width", "decimals", "type", "hidden", "total", "statistics",
                 "labels", "suppress", "length", "qualifier", "qualifiers"});
  read_fields(cx, path, o, kColSpecs, c);
  const json* item = alias(cx, path, o, "item", {"szItem", "calculation"});
  if (item && word_text(cx, join(path, "item"), *item, c->szItem, true) && !o.contains("cSource")) c->cSource = '0';
  if (const json* v = alias(cx, path, o, "calculation", {"szCalcName"})) {
    std::string label;
    if (get_text(cx, join(path, "calculation"), *v, sizeof c->szCalcName - 1, &label)) {
      put_zero(c->szCalcName, label);
      if (!o.contains("cSource")) c->cSource = '1';
      const calc* k = calc_by_label(label);
      if (k && !o.contains("szItem")) std::memcpy(c->szItem, k->szName, sizeof c->szItem);
    }
  }
  if (const json* v = alias(cx, path, o, "heading", {"szHead1", "szHead2"}))
    two_lines(cx, join(path, "heading"), *v, c->szHead1, c->szHead2);
  if (const json* v = alias(cx, path, o, "type", {"cType"})) {
    long t = -1;
    std::string code = v->is_string() ? v->get<std::string>() : "";
    if (code.size() == 1 && code[0] >= '0' && code[0] <= '8')
      c->cType = code[0];
    else if (!v->is_number_integer())
      cx.bad(join(path, "type"), "a type from 0 to 8");
    else if (get_int(cx, join(path, "type"), *v, 0, 8, &t))
      c->cType = static_cast<char>('0' + t);
  }
  if (const json* v = alias(cx, path, o, "hidden", {"cDisplay"})) {
    bool b;
    if (get_bool(cx, join(path, "hidden"), *v, &b)) c->cDisplay = b ? '1' : '0';
  }
  bool_flag(cx, path, o, "total", "cTotals", &c->cTotals);
  bool_flag(cx, path, o, "statistics", "cStats", &c->cStats);
  bool_flag(cx, path, o, "labels", "cLabels", &c->cLabels);
  bool_flag(cx, path, o, "suppress", "cSuppress", &c->cSuppress);
  long n;
  if (const json* v = alias(cx, path, o, "length", {"nLength"}))
    if (get_int(cx, join(path, "length"), *v, 0, 32767, &n)) c->nLength = static_cast<int16_t>(n);
  // What the dictionary says of the item, where the input says nothing.
  bool typeGiven = o.contains("cType") || o.contains("type"), lengthGiven = o.contains("nLength") || o.contains("length");
  bool lengthDefault = false;
  if (cx.opt.check && c->cSource == '0' && (!typeGiven || !lengthGiven))
    if (const char* it = bs_find_item(trimmed(c->szItem, sizeof c->szItem).c_str())) {
      item_defaults(it, c, !typeGiven, !lengthGiven);
      lengthDefault = true;
    }
  const json* width = alias(cx, path, o, "width", {"nWidth"});
  const json* decimals = alias(cx, path, o, "decimals", {"nWidth"}, false);
  long w = 0, d = 0;
  bool wOk = !width || get_int(cx, join(path, "width"), *width, 1, 255, &w);
  bool dOk = !decimals || get_int(cx, join(path, "decimals"), *decimals, 0, 9, &d);
  if (decimals && c->cType == ' ')
    cx.bad(join(path, "decimals"), "give the column's type (2, 4, 5 or 8) with its decimals");
  else if (decimals && !numeric(c->cType))
    cx.bad(join(path, "decimals"), "only the numeric types 2, 4, 5 and 8 have decimals");
  else if (decimals && !width)
    cx.bad(join(path, "decimals"), "give the width too");
  else if (width && wOk && dOk)
    c->nWidth = static_cast<int16_t>(numeric(c->cType) ? w * 10 + d : w);
  else if (!width && !o.contains("nWidth") && lengthDefault && c->cType != '3' && c->nLength > 0 && c->nLength <= 255)
    c->nWidth = static_cast<int16_t>(numeric(c->cType) ? c->nLength * 10 : c->nLength);  // the item's length, no decimals
  // The column's qualifier: one (qualifier), or the list as stored.
  int sokForms = o.contains("pSok") + o.contains("qualifier") + o.contains("qualifiers");
  if (sokForms > 1) cx.bad(join(path, "qualifier"), "give one of qualifier, qualifiers and pSok");
  if (o.contains("qualifier")) {
    c->pSok = build_skey(cx, join(path, "qualifier"), o["qualifier"], c->szItem);
    cx.spelled[at(join(path, "pSok"), 0)] = join(path, "qualifier");
  } else {
    c->pSok = build_sok(cx, path, o, "pSok", "qualifiers");
  }
  return c;
}

// The column a break names by number, item or calculation, or null
// (reported).  A name picks a shown column over a hidden one.
const col* named_column(Ctx& cx, const std::string& path, const json& v, bool calcName) {
  long n = 0;
  if (!calcName && v.is_number_integer()) {
    if (!get_int(cx, path, v, 1, 32767, &n)) return nullptr;
    const col* c = Rptblk.pCol;
    for (long i = 1; c && i < n; i++) c = c->pNext;
    if (!c) cx.bad(path, "no column " + std::to_string(n) + " (columns count from 1)");
    return c;
  }
  std::string name;
  if (!get_text(cx, path, v, 20, &name)) return nullptr;
  const col* shown = nullptr;
  const col* hidden = nullptr;
  int nShown = 0;
  for (const col* c = Rptblk.pCol; c; c = c->pNext) {
    bool match = calcName ? c->cSource != '0' && zero_text(c->szCalcName, sizeof c->szCalcName) == name
                          : c->cSource == '0' && trimmed(c->szItem, sizeof c->szItem) == name;
    if (!match) continue;
    if (c->cDisplay == '1') {
      if (!hidden) hidden = c;
    } else {
      if (!shown) shown = c;
      nShown++;
    }
  }
  if (nShown > 1) return cx.bad(path, "two shown columns show " + name + "; name the column by its number"), nullptr;
  const col* c = shown ? shown : hidden;
  if (!c) cx.bad(path, std::string("no column shows ") + (calcName ? "calculation " : "item ") + name);
  return c;
}

ctrl* build_ctrl(Ctx& cx, const std::string& path, const json& o, int* tie) {
  ctrl* t = getctrl();
  t->cBreak = '1';
  t->cOrder = '0';
  *tie = -1;
  if (!is_object(cx, path, o)) return t;
  known_members(cx, path, o, kCtrlSpecs,
                {"pCol", "column", "item", "calculation", "break", "order", "heading", "sum", "count", "min", "max", "average"});
  read_fields(cx, path, o, kCtrlSpecs, t);
  if (auto it = o.find("pCol"); it != o.end()) {
    long n = 0;
    if (it->is_null())
      *tie = 0;
    else if (get_int(cx, join(path, "pCol"), *it, 1, 32767, &n))
      *tie = static_cast<int>(n);
  }
  int forms = o.contains("column") + o.contains("item") + o.contains("calculation");
  if (forms > 1) cx.bad(join(path, "column"), "name the column once: by column, item or calculation");
  const col* c = nullptr;
  for (const char* word : {"column", "item", "calculation"})
    if (const json* v = alias(cx, path, o, word, {"szField", "nColNo"})) c = named_column(cx, join(path, word), *v, std::strcmp(word, "calculation") == 0);
  if (c) {
    std::string field = c->cSource == '0' ? trimmed(c->szItem, sizeof c->szItem) : "[" + zero_text(c->szCalcName, sizeof c->szCalcName) + "]";
    put_zero(t->szField, field.substr(0, sizeof t->szField - 1));
    t->nColNo = c->nColNo;
  }
  word_flag(cx, path, o, "break", "cBreak", kBreaks, &t->cBreak);
  word_flag(cx, path, o, "order", "cOrder", kOrders, &t->cOrder);
  if (const json* v = alias(cx, path, o, "heading", {"szHeading"})) word_text(cx, join(path, "heading"), *v, t->szHeading, false);
  bool_flag(cx, path, o, "sum", "cSum", &t->cSum);
  bool_flag(cx, path, o, "count", "cCount", &t->cCount);
  bool_flag(cx, path, o, "min", "cMin", &t->cMin);
  bool_flag(cx, path, o, "max", "cMax", &t->cMax);
  if (const json* v = alias(cx, path, o, "average", {"cAvg", "cAvgNonZero"})) {
    std::string p = join(path, "average");
    if (v->is_boolean()) {
      t->cAvg = yes(v->get<bool>());
    } else if (v->is_string() && (v->get<std::string>() == "all" || v->get<std::string>() == "nonzero")) {
      t->cAvg = '1';
      t->cAvgNonZero = yes(v->get<std::string>() == "nonzero");
    } else {
      cx.bad(p, "true, false, \"all\" or \"nonzero\"");
    }
  }
  return t;
}

sel* build_cond(Ctx& cx, const std::string& path, const json& o) {
  sel* s = getsel();
  if (!is_object(cx, path, o)) return s;
  known_members(cx, path, o, kCondSpecs, {"pLeftSok", "pRightSok", "left", "op", "right", "leftQualifiers", "rightQualifiers"});
  read_fields(cx, path, o, kCondSpecs, s);
  if (const json* v = alias(cx, path, o, "op", {"szOp"})) word_text(cx, join(path, "op"), *v, s->szOp, false);
  for (bool left : {true, false}) {
    const char* word = left ? "left" : "right";
    if (const json* v = alias(cx, path, o, word, {left ? "pLeft" : "pRight"})) {
      std::string t;
      if (get_text(cx, join(path, word), *v, RWF_TEXT_MAX - 1, &t)) {
        char*& p = left ? s->pLeft : s->pRight;
        p = gettext(t.size() + 1);
        std::memcpy(p, t.data(), t.size());
      }
    }
  }
  s->pLeftSok = build_sok(cx, path, o, "pLeftSok", "leftQualifiers");
  s->pRightSok = build_sok(cx, path, o, "pRightSok", "rightQualifiers");
  return s;
}

// One group from its list of conditions, the path of each into *paths;
// null when the list is empty (reported: a group is stored as its first
// condition).
sel* build_group(Ctx& cx, const std::string& path, const json& conds, std::vector<std::string>* paths) {
  if (!conds.is_array()) return cx.bad(path, "not a list"), nullptr;
  if (conds.empty()) return cx.bad(path, "a group needs a condition"), nullptr;
  if (conds.size() > 32767) return cx.bad(path, "more than 32767 conditions"), nullptr;
  sel* first = nullptr;
  sel** tail = &first;
  for (size_t i = 0; i < conds.size(); i++) {
    paths->push_back(at(path, i));
    *tail = build_cond(cx, at(path, i), conds[i]);
    tail = &(*tail)->pNextAnd;
  }
  return first;
}

rtp* build_rtp(Ctx& cx, const std::string& path, const json& o) {
  rtp* r = getrtp();
  if (!is_object(cx, path, o)) return r;
  known_members(cx, path, o, kRtpSpecs, {});
  read_fields(cx, path, o, kRtpSpecs, r);
  return r;
}

void build_report(Ctx& cx, const std::string& path, const json& o, Places* pl) {
  RPTBLK& b = Rptblk;
  b.cVersion = '4';
  b.cFormat = '1';
  b.cTitleJust = 'C';
  b.cDict = cx.opt.personnel ? '0' : '1';
  known_members(cx, path, o, kReportSpecs,
                {"nSettings", "columns", "breaks", "calculations", "groups", "runtime", "title", "format", "pageNumbers",
                 "dateTime", "justify", "dictionary", "selection"});
  read_fields(cx, path, o, kReportSpecs, &b);
  if (const json* v = alias(cx, path, o, "title", {"szTitle1", "szTitle2"})) two_lines(cx, join(path, "title"), *v, b.szTitle1, b.szTitle2);
  word_flag(cx, path, o, "format", "cFormat", kFormats, &b.cFormat);
  word_flag(cx, path, o, "justify", "cTitleJust", kJustify, &b.cTitleJust);
  word_flag(cx, path, o, "dictionary", "cDict", kDicts, &b.cDict);
  bool_flag(cx, path, o, "pageNumbers", "cPageNo", &b.cPageNo);
  bool_flag(cx, path, o, "dateTime", "cDateTime", &b.cDateTime);
  if (auto it = o.find("nSettings"); it != o.end()) {
    std::string p = join(path, "nSettings");
    if (!it->is_array() || it->size() > 12) {
      cx.bad(p, "a list of up to 12 numbers");
    } else {
      for (size_t i = 0; i < it->size(); i++) {
        long n;
        if (get_int(cx, at(p, i), (*it)[i], -32768, 32767, &n)) b.nSettings[i] = static_cast<int16_t>(n);
      }
    }
  }
  // Calculations first: a column names its calculation by its label.
  if (const json* l = list_of(cx, path, o, "calculations")) {
    calc** tail = &b.pCalc;
    for (size_t i = 0; i < l->size(); i++) {
      *tail = build_calc(cx, at(join(path, "calculations"), i), (*l)[i]);
      tail = &(*tail)->pNext;
    }
  }
  if (const json* l = list_of(cx, path, o, "columns")) {
    col** tail = &b.pCol;
    for (size_t i = 0; i < l->size(); i++) {
      *tail = build_col(cx, at(join(path, "columns"), i), (*l)[i], static_cast<int>(i + 1));
      tail = &(*tail)->pNext;
    }
  }
  if (const json* l = list_of(cx, path, o, "breaks")) {
    for (size_t i = 0; i < l->size(); i++) {
      int tie;
      link_ctrl(build_ctrl(cx, at(join(path, "breaks"), i), (*l)[i], &tie));
      pl->givenTie.push_back(tie);
    }
  }
  if (o.contains("groups") && o.contains("selection")) cx.bad(join(path, "selection"), "give either selection or groups");
  sel** gtail = &b.pSel;
  if (const json* l = list_of(cx, path, o, "groups")) {
    for (size_t i = 0; i < l->size(); i++) {
      std::string gp = at(join(path, "groups"), i);
      const json& g = (*l)[i];
      if (!is_object(cx, gp, g)) continue;
      for (auto it = g.begin(); it != g.end(); ++it)
        if (it.key() != "conditions") cx.bad(join(gp, it.key()), "unknown member");
      if (!g.contains("conditions")) {
        cx.bad(gp, "a group needs a condition");
        continue;
      }
      std::vector<std::string> paths;
      if (sel* s = build_group(cx, join(gp, "conditions"), g["conditions"], &paths)) {
        *gtail = s;
        gtail = &s->pNextGroup;
        pl->conds.push_back(paths);
      }
    }
  } else if (const json* l2 = list_of(cx, path, o, "selection")) {
    for (size_t i = 0; i < l2->size(); i++) {
      std::vector<std::string> paths;
      if (sel* s = build_group(cx, at(join(path, "selection"), i), (*l2)[i], &paths)) {
        *gtail = s;
        gtail = &s->pNextGroup;
        pl->conds.push_back(paths);
      }
    }
  }
  if (const json* l = list_of(cx, path, o, "runtime")) {
    rtp** tail = &b.pRtp;
    for (size_t i = 0; i < l->size(); i++) {
      *tail = build_rtp(cx, at(join(path, "runtime"), i), (*l)[i]);
      tail = &(*tail)->pNext;
    }
  }
}

// ---- the checks --------------------------------------------------------------------

// Paths of the lists of the block, as the builders named them.
struct Where {
  std::string base;
  std::string cols() const { return join(base, "columns"); }
  std::string breaks() const { return join(base, "breaks"); }
  std::string calcs() const { return join(base, "calculations"); }
};

bool one_of(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }
std::string shown_char(char c) { return JsonQuote(DosToUtf8(&c, 1)); }

void check_item(Ctx& cx, const std::string& path, const char* field, size_t w) {
  std::string name = trimmed(field, w);
  if (name.empty())
    cx.bad(path, "no item named");
  else if (!bs_find_item(name.c_str()))
    cx.bad(path, "no item " + name + " in " + cx.dict);
}

void check_sok(Ctx& cx, const std::string& path, const skey* s) {
  for (size_t i = 0; s; s = s->pNext, i++) {
    std::string p = at(path, i);
    if (!one_of(s->cOcc, "C12AK"))
      cx.bad(join(p, "cOcc"), shown_char(s->cOcc) + " is no occurrence: C current, 1 or 2 prior, A all, K keyed");
    check_item(cx, join(p, "szItem"), s->szItem, sizeof s->szItem);
    if (s->pKey && s->cOcc != 'K') cx.bad(join(p, "pKey"), "key values belong to a keyed qualifier (K)");
    size_t j = 0;
    for (const key* k = s->pKey; k; k = k->pNext, j++) check_item(cx, join(at(join(p, "pKey"), j), "szKey"), k->szKey, sizeof k->szKey);
  }
}

void check_text(Ctx& cx, const std::string& path, const char* text, const skey* sok) {
  if (!text) return cx.bad(path, "no text");
  std::string why;
  if (bs_parse_text(text, sok, &why) != 0) cx.bad(path, why);
}

// A [label] of a calculation of the block, or null.
const calc* bracket_calc(const std::string& field) {
  std::string l = field;
  if (l.size() >= 2 && l.front() == '[' && l.back() == ']') l = l.substr(1, l.size() - 2);
  return calc_by_label(l);
}

void check_block(Ctx& cx, const Where& w, const Places& pl) {
  const RPTBLK& b = Rptblk;
  if (!one_of(b.cFormat, "12345")) cx.bad(join(w.base, "cFormat"), shown_char(b.cFormat) + " is no report format (1 to 5)");
  if (!one_of(b.cTitleJust, "CLR")) cx.bad(join(w.base, "cTitleJust"), shown_char(b.cTitleJust) + " is not C, L or R");
  if ((b.cDict == '0') != cx.opt.personnel)
    cx.bad(join(w.base, "cDict"), std::string(b.cDict == '0' ? "a personnel report" : "a payroll report") + " checked against " +
                                      cx.dict + (cx.opt.personnel ? " (-y)" : " (give -y for a personnel report)"));
  size_t i = 0;
  std::set<std::string> labels;
  for (const calc* c = b.pCalc; c; c = c->pNext, i++) {
    std::string p = at(w.calcs(), i);
    std::string label = zero_text(c->szLabel, sizeof c->szLabel);
    if (label.empty())
      cx.bad(join(p, "szLabel"), "a calculation needs a label");
    else if (!labels.insert(label).second)
      cx.bad(join(p, "szLabel"), "a second calculation labelled " + label);
    if (trimmed(c->szName, sizeof c->szName).empty()) cx.bad(join(p, "szName"), "a calculation needs a name");
    if (!one_of(c->cLevel, "RS")) cx.bad(join(p, "cLevel"), shown_char(c->cLevel) + " is not R (report) or S (system)");
    check_sok(cx, join(p, "pSok"), c->pSok);
    if (c->pExpr) check_text(cx, join(p, "pExpr"), c->pExpr, c->pSok);
  }
  i = 0;
  for (const col* c = b.pCol; c; c = c->pNext, i++) {
    std::string p = at(w.cols(), i);
    if (c->cSource == '0') {
      check_item(cx, join(p, "szItem"), c->szItem, sizeof c->szItem);
      std::string name = trimmed(c->szItem, sizeof c->szItem), why;
      if (bs_find_item(name.c_str()) && bs_parse_text(name.c_str(), c->pSok, &why) != 0) cx.bad(join(p, "szItem"), why);
    } else if (c->cSource == '1' || c->cSource == '2') {
      std::string label = zero_text(c->szCalcName, sizeof c->szCalcName);
      const calc* k = bracket_calc(label);
      if (!k)
        cx.bad(join(p, "szCalcName"), "no calculation labelled " + label);
      else if (!k->pExpr)
        cx.bad(join(p, "szCalcName"), "calculation " + label + " has no expression");
    } else {
      cx.bad(join(p, "cSource"), shown_char(c->cSource) + " is not 0 (data item) or 1, 2 (calculation)");
    }
    bool unknownItem = c->cSource == '0' && !bs_find_item(trimmed(c->szItem, sizeof c->szItem).c_str());
    if (!one_of(c->cType, "012345678") && !(unknownItem && c->cType == ' ')) cx.bad(join(p, "cType"), shown_char(c->cType) + " is no column type (0 to 8)");
    if (!one_of(c->cDisplay, "014")) cx.bad(join(p, "cDisplay"), shown_char(c->cDisplay) + " is not 0 (shown), 1 (hidden) or 4");
    int width = numeric(c->cType) && c->nWidth >= 10 ? c->nWidth / 10 : c->nWidth;
    if (width < 0 || width > 255) cx.bad(join(p, "nWidth"), "a width of " + std::to_string(width) + " is not 0 to 255");
    check_sok(cx, join(p, "pSok"), c->pSok);
  }
  i = 0;
  for (const ctrl* t = b.pCtrl; t; t = t->pNext, i++) {
    std::string p = at(w.breaks(), i);
    if (!one_of(t->cBreak, "012")) cx.bad(join(p, "cBreak"), shown_char(t->cBreak) + " is not 0 (sort), 1 (subtotal) or 2 (page)");
    std::string field = zero_text(t->szField, sizeof t->szField);
    while (!field.empty() && field.back() == ' ') field.pop_back();
    if (field.empty())
      cx.bad(join(p, "szField"), "a break names its field");
    else if (field[0] == '[') {
      if (!bracket_calc(field)) cx.bad(join(p, "szField"), "no calculation labelled " + field);
    } else if (!bs_find_item(field.c_str())) {
      cx.bad(join(p, "szField"), "no item " + field + " in " + cx.dict);
    }
  }
  i = 0;
  for (const sel* g = b.pSel; g; g = g->pNextGroup, i++) {
    size_t j = 0;
    for (const sel* s = g; s; s = s->pNextAnd, j++) {
      std::string p = i < pl.conds.size() && j < pl.conds[i].size() ? pl.conds[i][j] : w.base;
      std::string op = zero_text(s->szOp, sizeof s->szOp);
      static const char* const kOps[] = {"=", ">", "<", "<>", ">=", "<="};
      bool known = false;
      for (const char* k : kOps) known = known || op == k;
      if (!known) cx.bad(join(p, "szOp"), "\"" + op + "\" is not =, >, <, <>, >= or <=");
      check_sok(cx, join(p, "pLeftSok"), s->pLeftSok);
      check_sok(cx, join(p, "pRightSok"), s->pRightSok);
      check_text(cx, join(p, "pLeft"), s->pLeft, s->pLeftSok);
      check_text(cx, join(p, "pRight"), s->pRight, s->pRightSok);
    }
  }
}

// The format read back from `image` with the layout's reader (the
// compiled block set aside meanwhile) must be the format compiled, field
// for field: the encoding is checked, not trusted.  Its breaks are then
// tied as every reader ties a 4.22 file: each must be tied to the column
// the input gave (pCol), and with checks on, to some column; a hidden
// column no break sorts on, which the tying drops, is a warning.
void check_read_back(Ctx& cx, const Where& w, const Places& pl, const std::vector<uint8_t>& image) {
  ViewRec compiled = RwviewReport("4.22");
  RPTBLK saved = Rptblk;
  std::memset(&Rptblk, 0, sizeof Rptblk);
  std::vector<uint8_t> copy = image;
  FILE* fp = fmemopen(copy.data(), copy.size(), "rb");
  if (fp == nullptr) {
    Rptblk = saved;
    return cx.bad(w.base, std::string("cannot read the format back: ") + std::strerror(errno));
  }
  DosFile f{fp, false, false};
  f.size = static_cast<long long>(copy.size());
  int16_t r = dos_fseek(&f, static_cast<long>(RWF_HEADER_SIZE), SEEK_SET) == 0 ? ReadRwf41x(&f) : -1;
  std::fclose(fp);
  if (r != 0) {
    rel_mem();
    Rptblk = saved;
    return cx.bad(w.base, "the written format does not read back");
  }
  ViewRec read = RwviewReport("4.22");
  std::vector<int> dropped;
  std::vector<int> ties = RwviewTie("4.22", &dropped);
  rel_mem();
  Rptblk = saved;
  ViewFile a, b;
  a.file = "compiled";
  b.file = "read back";
  a.release = b.release = "4.2x";
  a.version = b.version = "4.22";
  a.report = compiled;
  b.report = read;
  std::string diff;
  if (RwviewDiff(a, b, false, &diff) != 0) {
    // After the two lines that name the sides, one line a difference.
    size_t pos = diff.find('\n', diff.find('\n') + 1) + 1;
    while (pos < diff.size()) {
      size_t end = diff.find('\n', pos);
      cx.bad(w.base.empty() ? "(report)" : w.base, "does not read back as compiled: " + diff.substr(pos, end - pos));
      pos = end + 1;
    }
  }
  for (size_t i = 0; i < ties.size(); i++) {
    int given = i < pl.givenTie.size() ? pl.givenTie[i] : -1;
    std::string p = at(w.breaks(), i);
    std::string got = ties[i] ? "column " + std::to_string(ties[i]) : std::string("no column");
    if (given >= 0 && given != ties[i])
      cx.bad(join(p, "pCol"), "on reading, the break is tied to " + got + " (by its field szField)");
    else if (cx.opt.check && ties[i] == 0)
      cx.bad(p, "on reading, the break is tied to no column: its field names none, or two shown ones");
  }
  for (int d : dropped)
    cx.warn(at(w.cols(), static_cast<size_t>(d - 1)), "a hidden column that no break sorts on: every reader drops it");
}

// Empties a document bottom-up, allocating nothing.  The library's own
// destructor flattens a container onto a stack it allocates, and an
// allocation that fails there, where no exception may pass, ends the
// process at once (as when memory runs out while the document is being
// read or used and the stack unwinds through it).  Emptied from the
// leaves, every container the destructor meets is empty and it allocates
// nothing.  The nesting is bounded (kCompileMaxDepth): the recursion is
// shallow.
void empty_doc(json& j) noexcept {
  if (!j.is_array() && !j.is_object()) return;
  for (auto it = j.begin(); it != j.end(); ++it) empty_doc(*it);
  if (j.is_array())
    j.get_ref<json::array_t&>().clear();
  else
    j.get_ref<json::object_t&>().clear();
}

// The utility's messages (PrintMsg) on standard error while it lives, and
// back where they went when it goes, on every path out: a fatal stop
// after memory ran out still prints through them.
struct MessagesToStderr {
  DosFile err{stderr, false, false};
  int16_t savedFlag = bOutputFile;
  DosFile* savedMsg = fpMsg;
  MessagesToStderr() {
    bOutputFile = 1;
    fpMsg = &err;
  }
  ~MessagesToStderr() {
    std::fflush(stderr);
    bOutputFile = savedFlag;
    fpMsg = savedMsg;
  }
  MessagesToStderr(const MessagesToStderr&) = delete;
  MessagesToStderr& operator=(const MessagesToStderr&) = delete;
};

// Empties the document when it goes, on every path out.
struct DocRelease {
  json* doc;
  ~DocRelease() { empty_doc(*doc); }
};

}  // namespace

bool CompileJson(const std::string& text, const CompileOptions& opt, std::vector<std::string>* problems,
                 std::vector<std::string>* warnings) {
  Ctx cx{opt, problems, warnings, 0, {}, {}};
  cx.dict = opt.personnel ? "SALDRIMO.RWB" : "SALDRIMO.RWA";
  if (!opt.dictDir.empty()) {
    char name[300];
    DictPath(opt.dictDir.c_str(), cx.dict.c_str(), name, sizeof name);
    cx.dict = name;
  }
  rel_mem();
  clrrpt(&Rptblk);
  if (text.size() > kCompileMaxBytes) {
    cx.bad("", "larger than " + std::to_string(kCompileMaxBytes) + " bytes");
    return false;
  }
  json doc;
  DocRelease release{&doc};
  BoundedSax sax(&doc);
  if (!json::sax_parse(text, &sax, json::input_format_t::json, true)) {
    cx.bad(sax.where, sax.problem.empty() ? "not JSON" : sax.problem);
    return false;
  }
  Places pl;
  Where w;
  const json* rep = &doc;
  if (!doc.is_object()) {
    cx.bad("", "not a JSON object");
    return false;
  }
  if (doc.contains("error") && doc.contains("file") && !doc.contains("report")) {
    cx.bad("error", "an error object of rwview (its file could not be read), not a report format");
    return false;
  }
  if (doc.contains("report")) {
    // The document rwview writes: the report with what it says of its file.
    for (auto it = doc.begin(); it != doc.end(); ++it)
      if (it.key() != "report" && it.key() != "file" && it.key() != "release" && it.key() != "version" && it.key() != "size")
        cx.bad(it.key(), "unknown member");
    w.base = "report";
    rep = &doc["report"];
    if (!is_object(cx, w.base, *rep)) return false;
  }
  build_report(cx, w.base, *rep, &pl);
  if (cx.count) return false;
  if (opt.check) {
    check_block(cx, w, pl);
    bs_release_state();  // the variables the parser bound
  }
  std::vector<uint8_t> image;
  if (!RwfImage(&image)) {
    cx.bad(w.base, "too large for the layout");
    return false;
  }
  if (cx.count == 0) check_read_back(cx, w, pl, image);
  if (cx.count > kCompileMaxProblems)
    problems->push_back("... and " + std::to_string(cx.count - kCompileMaxProblems) + " more problems");
  return cx.count == 0;
}

int CompileLoadDict(const CompileOptions& opt, std::string* name, std::string* why) {
  const char* file = opt.personnel ? "SALDRIMO.RWB" : "SALDRIMO.RWA";
  char path[300];
  DictPath(opt.dictDir.c_str(), file, path, sizeof path);
  *name = path;
  CompileReleaseDict();
  int16_t r;
  {
    MessagesToStderr to;  // the reader's own messages (a damaged dictionary)
    r = ReadDict(path, &bsDict.nItems, &bsDict.pItems, &bsDict.pLabels, &bsDict.nFormats, &bsDict.pFormats);
  }
  if (r == 0) return 0;
  *why = r == -1 ? std::string("cannot open the dictionary: ") + std::strerror(errno) : "the dictionary cannot be read";
  return -1;
}

void CompileReleaseDict() {
  bs_release_state();
  FreeDict(&bsDict.nItems, &bsDict.pItems, &bsDict.pLabels, &bsDict.nFormats, &bsDict.pFormats);
}

bool CompileReadInput(const char* path, std::string* text, std::string* why) {
  std::string host = dos_resolve(path);
  // Non-blocking, so that a FIFO or a device is refused instead of waited on.
  int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return *why = host + ": " + std::strerror(errno), false;
  struct stat st;
  bool ok = false;
  if (fstat(fd, &st) != 0)
    *why = host + ": " + std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    *why = "not a regular file";
  else if (static_cast<unsigned long long>(st.st_size) > kCompileMaxBytes)
    *why = "larger than " + std::to_string(kCompileMaxBytes) + " bytes";
  else
    ok = true;
  if (ok) {
    text->clear();
    char buf[65536];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *why = host + ": " + std::strerror(errno);
        ok = false;
        break;
      }
      if (n == 0) break;
      text->append(buf, static_cast<size_t>(n));
      if (text->size() > kCompileMaxBytes) {  // grown since the look at its size
        *why = "larger than " + std::to_string(kCompileMaxBytes) + " bytes";
        ok = false;
        break;
      }
    }
  }
  close(fd);
  return ok;
}

int RwviewCompile(const char* in, const char* out, const CompileOptions& opt) {
  std::string text, why, dict;
  if (!CompileReadInput(in, &text, &why)) {
    cmd_warnx("%s: %s", in, why.c_str());
    return 2;
  }
  if (opt.check && CompileLoadDict(opt, &dict, &why) != 0) {
    cmd_warnx("%s: %s (-t names its directory, -y the personnel one; --no-check compiles without it)", dict.c_str(),
              why.c_str());
    return 2;
  }
  std::vector<std::string> problems, warnings;
  bool ok = CompileJson(text, opt, &problems, &warnings);
  CompileReleaseDict();
  for (const std::string& p : warnings) cmd_warnx("%s: %s", in, p.c_str());
  for (const std::string& p : problems) cmd_warnx("%s: %s", in, p.c_str());
  if (!ok) {
    cmd_warnx("%s: nothing written", in);
    rel_mem();
    return 1;
  }
  int rc = 0;
  if (out != nullptr && *out != '\0') {
    MessagesToStderr to;  // the writer's messages
    rc = CreateRwf(out) == 0 ? 0 : 2;
  }
  rel_mem();
  return rc;
}
