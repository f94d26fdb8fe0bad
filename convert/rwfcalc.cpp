// System-level calculations: the stored form, its reader and writer, and
// the upgrade scan; see rwfcalc.h.
#include "convert/rwfcalc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "convert/rwfcnvtx.h"
#include "db/dmscall.h"
#include "db/dmskelwalk.h"
#include "db/dmskel.h"
#include "front/msg.h"
#include "platform/bytes.h"
#include "platform/field.h"

namespace {

constexpr size_t kName = 8;        // calculation name, blank-filled
constexpr size_t kEntry = 9;       // kind letter and name
constexpr size_t kPieceKey = 21;   // "*%-8.8s%02d" and its NUL
constexpr size_t kLabelBuf = 21;   // a label of 20 characters and its NUL

// The messages of the module's own error routine.
int16_t calc_error(int code) {
  switch (code) {
    case 1: PrintMsg("Unable to allocate memory.\n"); break;
    case 3: PrintMsg("Exceeded internal buffer.\n"); break;
    case 5: PrintMsg("Calculation block not found.\n"); break;
    default: break;
  }
  return -1;
}

// Puts the sskelen key `kind` + name into the zeroed entry of `buf`.
void put_entry(char* buf, char kind, const char* name) {
  std::memset(buf + KEL_ENTRY, 0, kEntry);
  buf[KEL_ENTRY] = kind;
  std::memcpy(buf + KEL_ENTRY + 1, name, kName);
}

bool is_piece(const char* buf, const char* name) {
  return buf[KEL_ENTRY] == 'Z' && std::memcmp(buf + KEL_ENTRY + 1, name, kName) == 0;
}

// The first record of calculation `name` into buf: 0, 255 or an engine
// error.
int16_t fetch_first(char* buf, const char* name) {
  put_entry(buf, 'C', name);
  return dmscall2(OMSK, "sskelen", buf);
}

// The next continuation record of `name` in sskelen order into buf (OMSK
// for the first one, ONMSK after it): 0, 255 or an engine error.
int16_t fetch_next_piece(char* buf, const char* name, bool* first) {
  put_entry(buf, 'Z', name);
  int16_t rc = dmscall2(*first ? OMSK : ONMSK, "sskelen", buf);
  *first = false;
  return rc;
}

void piece_key(char* at, const char* name, int k) { std::snprintf(at, kPieceKey, "*%-8.8s%02d", name, k); }

// Fills buf with piece k of `form` for calculation `c`.  The byte after the
// entry keeps what the record read last held there.
void fill_piece(char* buf, const calc* c, const std::string& form, int k) {
  buf[KEL_ENTRY] = k == 1 ? 'C' : 'Z';
  std::memcpy(buf + KEL_ENTRY + 1, c->szName, kName);
  put_le16(buf + KEL_LENGTH, static_cast<uint16_t>(c->pExpr ? std::strlen(c->pExpr) : 0));
  put_le16(buf + KEL_COUNT, static_cast<uint16_t>(k));
  std::memset(buf + KEL_DESC, 0, KEL_DESC_LEN);
  if (k == 1) {
    char label[kLabelBuf];
    fld_get(c->szLabel, sizeof c->szLabel, label, sizeof label);
    std::memcpy(buf + KEL_DESC, label, std::strlen(label));
  } else {
    piece_key(buf + KEL_DESC, c->szName, k);
  }
  std::memset(buf + KEL_BODY, 0, KEL_BODY_LEN);
  size_t from = static_cast<size_t>(k - 1) * CALC_PIECE;
  std::memcpy(buf + KEL_BODY, form.data() + from, std::min<size_t>(CALC_PIECE, form.size() - from));
  std::memcpy(buf + KEL_TAIL, "    ", 4);
}

void append_number(std::string& s, const char* fmt, int v) {
  char num[8];
  std::snprintf(num, sizeof num, fmt, v);
  s += num;
}

// A cursor over the stored form: every read checks the room left.
struct FormReader {
  const std::string& s;
  size_t at = 0;
  bool text(size_t n, char* out) {
    if (n > s.size() - at) return false;
    std::memcpy(out, s.data() + at, n);
    at += n;
    return true;
  }
  bool number(size_t digits, int* v) {
    if (digits > s.size() - at) return false;
    *v = 0;
    for (size_t i = 0; i < digits; i++) {
      char ch = s[at + i];
      if (ch < '0' || ch > '9') return false;
      *v = *v * 10 + (ch - '0');
    }
    at += digits;
    return true;
  }
};

// The qualifier list of a form: `count` qualifiers from the reader.
int16_t read_soks(FormReader& r, int count, skey** out) {
  skey* head = nullptr;
  skey** tail = &head;
  for (int i = 0; i < count; i++) {
    skey* s = getskey();
    *tail = s;
    tail = &s->pNext;
    int keys = 0;
    if (!r.text(kName, s->szItem) || !r.text(1, &s->cOcc) || !r.number(1, &keys)) {
      rel_skey(head);
      return -1;
    }
    key** ktail = &s->pKey;
    for (int j = 0; j < keys; j++) {
      key* k = getkeyb();
      *ktail = k;
      ktail = &k->pNext;
      int n = 0;
      if (!r.text(kName, k->szKey) || !r.number(3, &n) || n > CALC_MAX_VALUE || !r.text(n, k->szValue)) {
        rel_skey(head);
        return -1;
      }
      k->szValue[n] = '\0';
    }
  }
  *out = head;
  return 0;
}

}  // namespace

int16_t CalcForm(const calc* c, std::string& form) {
  form.clear();
  if (c->pExpr != nullptr) form += c->pExpr;
  form += c->cFlag;
  int nsok = 0;
  for (const skey* s = c->pSok; s != nullptr; s = s->pNext) nsok++;
  if (nsok > CALC_MAX_SOKS) return -1;
  append_number(form, "%02d", nsok);
  for (const skey* s = c->pSok; s != nullptr; s = s->pNext) {
    int nkey = 0;
    for (const key* k = s->pKey; k != nullptr; k = k->pNext) nkey++;
    if (nkey > CALC_MAX_KEYS) return -1;
    form.append(s->szItem, kName);
    form += s->cOcc;
    append_number(form, "%01d", nkey);
    for (const key* k = s->pKey; k != nullptr; k = k->pNext) {
      size_t n = fld_len(k->szValue, sizeof k->szValue);
      if (n > static_cast<size_t>(CALC_MAX_VALUE)) return -1;
      form.append(k->szKey, kName);
      append_number(form, "%03d", static_cast<int>(n));
      form.append(k->szValue, n);
    }
  }
  // The pieces are stored as terminated texts: a NUL inside would cut the
  // form when it is read back.
  if (form.size() > static_cast<size_t>(CALC_FORM_MAX) || form.find('\0') != std::string::npos) return -1;
  return 0;
}

int16_t ParseCalcForm(const std::string& form, int len, calc* c) {
  if (len < 0 || static_cast<size_t>(len) >= form.size()) return -1;
  FormReader r{form};
  r.at = static_cast<size_t>(len) + 1;  // the text, then cFlag
  int count = 0;
  skey* sok = nullptr;
  if (!r.number(2, &count) || read_soks(r, count, &sok) != 0) return -1;
  c->pExpr = gettext(static_cast<size_t>(len) + 1);
  std::memcpy(c->pExpr, form.data(), static_cast<size_t>(len));
  c->cFlag = form[static_cast<size_t>(len)];
  c->pSok = sok;
  return 0;
}

int16_t RetrieveCalc(const char* name) {
  char buf[KEL_SIZE] = {};
  if (fetch_first(buf, name) != 0) return -1;
  int len = static_cast<int16_t>(le16(buf + KEL_LENGTH));
  char label[kLabelBuf];
  fld_get(buf + KEL_DESC, KEL_DESC_LEN, label, sizeof label);

  std::string form;
  for (int k = 2;; k++) {
    std::string piece(buf + KEL_BODY, fld_len(buf + KEL_BODY, CALC_PIECE));
    piece.resize(CALC_PIECE, ' ');
    if (form.size() + piece.size() > static_cast<size_t>(CALC_READ_MAX)) return calc_error(3);
    form += piece;
    // Piece k by its data key; a record of another kind that happens to
    // carry the same description is passed over.
    std::memset(buf, 0, sizeof buf);
    piece_key(buf + KEL_DESC, name, k);
    int16_t rc = dmscall2(OMSK, "sskeld", buf);
    while (rc == 0 && !is_piece(buf, name)) rc = dmscall2(ONMSK, "sskeld", buf);
    if (rc == DMS_NOTFOUND) break;
    if (rc != 0) return -1;
  }

  calc* c = getcalc();
  std::memcpy(c->szName, name, kName);
  c->cLevel = 'S';
  fld_put_zero(c->szLabel, label);
  if (ParseCalcForm(form, len, c) != 0) {
    rel_calc1(c);
    return -1;
  }
  calc** tail = &Rptblk.pCalc;
  while (*tail != nullptr) tail = &(*tail)->pNext;
  *tail = c;
  return 1;
}

int16_t UpdateCalc(const calc* c) {
  std::string form;
  if (CalcForm(c, form) != 0) return -1;
  const char* name = c->szName;
  char buf[KEL_SIZE] = {};

  int16_t rc = fetch_first(buf, name);
  if (rc == DMS_NOTFOUND) return 1;  // not stored: nothing to write
  if (rc != 0) return -1;
  int stored = 1;
  bool first = true;
  while ((rc = fetch_next_piece(buf, name, &first)) == 0) stored++;
  if (rc != DMS_NOTFOUND) return -1;

  int need = static_cast<int>((form.size() + CALC_PIECE - 1) / CALC_PIECE);
  int rewrite = std::min(need, stored);
  int surplus = stored > need ? stored - need : 0;

  // The pieces the form gains are made first, the stored ones rewritten
  // next, the surplus ones deleted last, and all of it is saved together.
  // A run that dies before the save leaves the calculation as it was; an
  // area too full for the new pieces stops before anything stored has
  // changed (the old form's counts never reach the pieces beyond it); and
  // the old form never reads a mix of old and new pieces.  The writes form
  // one group: a write that fails part-way undoes the group, so that no
  // later save commits the calculation half rewritten (unsaved changes made
  // before the group stay).
  if (dmscall0(MCP) != 0) return -1;
  auto undo = [] {
    (void)dmscall0(DBUNDO);  // the failure already met is the one to tell
    return int16_t{-1};
  };
  for (int k = stored + 1; k <= need; k++) {
    fill_piece(buf, c, form, k);
    if (dmscall2(CRS, "keltbl", buf) != 0 || dmscall1(IMS, "sskeld") != 0) return undo();
  }
  if (fetch_first(buf, name) != 0) return undo();
  first = true;
  bool found = true;
  for (int k = 1; k <= rewrite && found; k++) {
    fill_piece(buf, c, form, k);
    if (dmscall2(PUTM, "sskelen", buf) != 0) return undo();
    rc = fetch_next_piece(buf, name, &first);
    if (rc != 0 && rc != DMS_NOTFOUND) return undo();
    found = rc == 0;
  }
  // Every surplus record goes.  DRM makes the member after the deleted one
  // current, so that member is read, not stepped over: stepping on would
  // skip every other surplus record and leave stale pieces behind.
  for (int i = 0; i < surplus && found; i++) {
    if (dmscall1(DRM, "sskelen") != 0) return undo();
    found = dmscall2(GETM, "sskelen", buf) == 0 && is_piece(buf, name);
  }
  if (dmscall0(MCF) != 0) return undo();
  return dmscall0(DBSAVE) == 0 ? 1 : -1;
}

int16_t RemoveCalc(const char* label) {
  for (calc** at = &Rptblk.pCalc; *at != nullptr; at = &(*at)->pNext) {
    calc* c = *at;
    char text[kLabelBuf];
    fld_get(c->szLabel, sizeof c->szLabel, text, sizeof text);
    if (std::strcmp(text, label) == 0) {
      *at = c->pNext;
      rel_calc1(c);
      return 1;
    }
  }
  return calc_error(5);
}

int16_t UpgradeCalcs(int16_t) {
  KelWalk w;
  if (int16_t rc = kel_walk_start(&w, 'C')) {
    PrintMsg("Error RWF2002 : Database error %d encountered.\n", rc);
    return -1;
  }
  while (kel_walk_at(w)) {
    const char* name = w.image + KEL_ENTRY + 1;
    if (RetrieveCalc(name) != 1) {
      PrintMsg("Error RWF2003 : Unable to retrieve system level calc %-8.8s.\n", name);
    } else {
      calc* c = Rptblk.pCalc;
      while (c->pNext != nullptr) c = c->pNext;
      char label[kLabelBuf];
      fld_get(c->szLabel, sizeof c->szLabel, label, sizeof label);
      PrintMsg("\nUpgrading system level calc: %s.\n", label);
      if (ConvertCalcs() == 0 && UpdateCalc(c) != 1)
        PrintMsg("\nError RWF2005 : Unable to update system level calc %-8.8s.\n", name);
      (void)RemoveCalc(label);  // the calculation just retrieved: always there
    }
    // The retrieve and the update moved the position.  Entries with the
    // same key (a calculation stored twice) are passed over: the retrieve
    // reaches only the first, and coming back to it would never end.
    kel_walk_past_key(&w);
  }
  return 0;
}
