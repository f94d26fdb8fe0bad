// The item mapping of the conversion: the renaming table of the items that
// changed between the releases, and the look-ups of labels and items; see
// rwfitem.h.
#include "convert/rwfitem.h"

#include <cstring>
#include <new>

#include "convert/rwfrwab.h"
#include "db/dbcalc.h"
#include "front/msg.h"
#include "front/settings.h"
#include "platform/field.h"

char szBadData[BADDATA_SIZE];

namespace {

enum RenameKind { RN_ACCUM, RN_PREFIX, RN_GONE, RN_CODE };

// The items that changed between the releases, matched on the first `len`
// characters of the name in this order; the first match applies.
struct Rename {
  const char* old;
  size_t len;
  RenameKind kind;
  const char* now;  // the new name (RN_ACCUM), or the new prefix (RN_PREFIX)
};

const Rename kRenames[] = {
    {"ACCUM", 5, RN_ACCUM, "ACCAMT"},    {"GOALAMT", 7, RN_PREFIX, "G2DLIM"}, {"ACCRUED", 7, RN_PREFIX, "G2DACR"},
    {"ACCWEEK", 7, RN_GONE, nullptr},    {"BANKDEP1", 8, RN_CODE, nullptr},   {"BANKDEP2", 8, RN_CODE, nullptr},
    {"BANKDEP3", 8, RN_CODE, nullptr},   {"FLD5CODE", 8, RN_CODE, nullptr},   {"FULLDEP", 7, RN_CODE, nullptr},
    {"GOALCD1", 7, RN_CODE, nullptr},    {"GOALCD2", 7, RN_CODE, nullptr},    {"GOALCD3", 7, RN_CODE, nullptr},
};

const Rename* find_rename(const std::string& name) {
  // The first byte settles most names at once.
  for (const Rename& r : kRenames)
    if (name.size() >= r.len && name[0] == r.old[0] && std::memcmp(name.data(), r.old, r.len) == 0) return &r;
  return nullptr;
}

void set_bad(const std::string& s) { str_copy(szBadData, s.c_str()); }

std::string trimmed(const char* f, size_t w) { return std::string(fld_trimmed(f, w)); }

// The 8-character blank-filled form of the first 8 characters of a name.
std::string blank8(const std::string& name) {
  std::string s = name.substr(0, 8);
  s.resize(8, ' ');
  return s;
}

// "[" text "]".
std::string bracketed(const std::string& text) {
  std::string s;
  s.reserve(text.size() + 2);
  s += '[';
  s += text;
  s += ']';
  return s;
}

// The keyed qualifier "ACCNO = value" on ACCAMT that an ACCUM item becomes.
// The two records are allocated plainly rather than with getkeyb and
// getskey, which end the program when memory runs out: here running out is
// a failure of the conversion, reported as RWF1000 / RWF1001 and ending the
// run with return code 2 rather than with the fatal stop.
int16_t accum_qualifier(const std::string& value, skey** out) {
  key* k = new (std::nothrow) key;
  if (k == nullptr) {
    PrintMsg("Error RWF1000 : Unable to allocate dynamic memory.\n");
    return -1;
  }
  clrkey(k);
  fld_put_blank(k->szKey, "ACCNO");
  fld_put_zero(k->szValue, value.c_str());
  skey* s = new (std::nothrow) skey;
  if (s == nullptr) {
    delete k;
    PrintMsg("Error RWF1001 : Unable to allocate dynamic memory.\n");
    return -1;
  }
  clrskey(s);
  s->pKey = k;
  s->cOcc = 'K';
  fld_put_blank(s->szItem, "ACCAMT");
  *out = s;
  return 0;
}

}  // namespace

bool IsCodeItem(const char* name) {
  for (const Rename& r : kRenames)
    if (r.kind == RN_CODE && std::strcmp(name, r.old) == 0) return true;
  return false;
}

int16_t LabelToItem(std::string& text) {
  std::string label = text.substr(1, text.find(']') == std::string::npos ? std::string::npos : text.find(']') - 1);
  char item[DICT_ITMNAME_LEN + 1];
  if (LookupLabel(label.c_str(), item)) {
    text = item;
    return 0;
  }
  label.resize(fld_trim_len(label.data(), label.size()));
  for (calc* c = Rptblk.pCalc; c != nullptr; c = c->pNext) {
    if (std::string(c->szLabel, fld_len(c->szLabel, sizeof c->szLabel)) == label) {
      text = trimmed(c->szName, sizeof c->szName);
      return 0;
    }
  }
  std::string name;
  if (DbFindCalcByLabel(label, name) == 0) {
    text = name;
    return 0;
  }
  return 2;
}

int16_t ItemToLabel(std::string& name) {
  char label[DICT_LBLTEXT_LEN + 1];
  if (LookupItem(name.c_str(), label)) {
    name = bracketed(label);
    return 0;
  }
  std::string key = blank8(name);
  for (calc* c = Rptblk.pCalc; c != nullptr; c = c->pNext) {
    if (std::memcmp(c->szName, key.data(), sizeof c->szName) == 0) {
      name = bracketed(std::string(c->szLabel, fld_len(c->szLabel, sizeof c->szLabel)));
      return 0;
    }
  }
  if (bUpgrade) {
    std::string lbl;
    if (DbFindCalcByName(trimmed(key.data(), key.size()), lbl) == 0) {
      name = bracketed(lbl.substr(0, DICT_LBLTEXT_LEN));
      return 0;
    }
  }
  return -1;
}

int16_t ConvertItem(std::string& in, std::string& out, skey* pSok, skey** ppSok, int16_t* pFlag) {
  out = in;
  if (ppSok) *ppSok = pSok;
  if (pFlag) *pFlag = 0;
  bool wasLabel = false;
  if (!in.empty() && in[0] == '[') {
    if (LabelToItem(in) != 0) {
      set_bad(out);
      return 2;
    }
    out = in;
    wasLabel = true;
  }
  if (const Rename* r = find_rename(out)) {
    switch (r->kind) {
      case RN_ACCUM: {
        std::string value = out.substr(r->len);
        // A key value holds 80 characters; a longer run of letters is no
        // item name and stays as it is.
        if (value.size() >= sizeof(key::szValue)) break;
        if (ppSok) {
          skey* s = nullptr;
          if (accum_qualifier(value, &s) != 0) return -1;
          *ppSok = s;
        }
        out = r->now;
        break;
      }
      case RN_PREFIX:
        // Item names carry one character after the old prefix; whatever
        // follows it is kept as well rather than dropped.
        out = r->now + out.substr(r->len);
        break;
      case RN_GONE:
        set_bad(in);
        out.clear();
        return 1;
      case RN_CODE:
        if (pFlag) *pFlag = 2;
        break;
    }
  }
  if (wasLabel) {
    std::string t = out;
    if (ItemToLabel(t) == 0) out = t;
  }
  return 0;
}
