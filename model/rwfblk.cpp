// The report block's allocation, reset and release routines, and the
// tying of control breaks to columns; see rptblk.h.
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "front/msg.h"
#include "model/rptblk.h"
#include "platform/field.h"

RPTBLK Rptblk;
repr* reprec;

// ---- reset ---------------------------------------------------------------

void clrrpt(RPTBLK* r) {
  r->pCol = nullptr;
  r->pCtrlLast = nullptr;
  r->pCtrl = nullptr;
  r->pCalc = nullptr;
  r->pSel = nullptr;
  r->cFormat = ' ';
  r->cVersion = ' ';
  r->pRtp = nullptr;
  r->cPageNo = r->cDateTime = r->cOpt3 = r->cOpt4 = r->cTitleJust = r->cDict = ' ';
  std::memset(r->szTitle1, 0, sizeof r->szTitle1);
  std::memset(r->szTitle2, 0, sizeof r->szTitle2);
  std::memset(r->nSettings, 0, sizeof r->nSettings);
}

void clrcol(col* c) {
  c->pNext = nullptr;
  c->pTot = nullptr;
  c->pTbl = nullptr;
  c->pSok = nullptr;
  c->pExtra = nullptr;
  c->cLabels = c->cFlag2 = c->cStats = c->cTotals = ' ';
  c->cType = c->cDisplay = c->cSource = c->cSuppress = ' ';
  c->nAux1 = c->nAux2 = c->nAux3 = c->nLength = c->nAux4 = c->nAux5 = 0;
  c->nWidth = c->nColNo = c->nAux6 = 0;
  std::memset(c->szMask, '0', sizeof c->szMask);
  std::memset(c->szHead1, 0, sizeof c->szHead1);
  std::memset(c->szHead2, 0, sizeof c->szHead2);
  std::memset(c->szAux, 0, sizeof c->szAux);
  std::memset(c->szCalcName, 0, sizeof c->szCalcName);
  std::memset(c->szItem, ' ', sizeof c->szItem);
  c->nSortFrom = c->nSortTo = 0;
}

void clrctrl(ctrl* c) {
  c->pAux = nullptr;
  c->pPrev = nullptr;
  c->pNext = nullptr;
  c->pCol = nullptr;
  c->cMin = c->cMax = c->cAvg = c->cAvgNonZero = c->cSum = c->cCount = c->cBreak = c->cOrder = ' ';
  c->nColNo = 0;
  std::memset(c->szField, 0, sizeof c->szField);
  std::memset(c->szHeading, 0, sizeof c->szHeading);
  c->nAux1 = c->nAux2 = 0;
}

void clrcalc(calc* c) {
  c->pNext = nullptr;
  c->pSok = nullptr;
  c->cLevel = c->cFlag = ' ';
  std::memset(c->szName, ' ', sizeof c->szName);
  std::memset(c->szLabel, 0, sizeof c->szLabel);
  c->pExpr = nullptr;
}

void clrsel(sel* s) {
  s->pNextGroup = nullptr;
  s->pNextAnd = nullptr;
  std::memset(s->szOp, 0, sizeof s->szOp);
  s->pLeft = nullptr;
  s->pLeftSok = nullptr;
  s->pRight = nullptr;
  s->pRightSok = nullptr;
  s->pAux1 = nullptr;
  s->pAux2 = nullptr;
}

void clrskey(skey* s) {
  s->pNext = nullptr;
  s->pKey = nullptr;
  s->cOcc = ' ';
  std::memset(s->szItem, ' ', sizeof s->szItem);
}

void clrkey(key* k) {
  k->pNext = nullptr;
  std::memset(k->szKey, ' ', sizeof k->szKey);
  std::memset(k->szValue, 0, sizeof k->szValue);
}

void clrruntp(rtp* r) {
  r->pNext = nullptr;
  std::memset(r->szName, 0, sizeof r->szName);
  r->cKind = ' ';
  r->nValue = 0;
  std::memset(r->szText1, 0, sizeof r->szText1);
  std::memset(r->szText2, 0, sizeof r->szText2);
}

void clrrepr(repr* r) {
  r->pNext = nullptr;
  r->nVal1 = r->nVal2 = r->nVal3 = 0;
}

// ---- allocation ----------------------------------------------------------

// Records released by one file are kept for the next file's reader (up to
// kPoolSize of each kind): a run over thousands of similar files then
// allocates only for the first.  Sanitizer builds give every record back to
// the heap, so that a use after release is still caught there.
#if defined(__SANITIZE_ADDRESS__)
#define RW_POOL_RECORDS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RW_POOL_RECORDS 0
#endif
#endif
#ifndef RW_POOL_RECORDS
#define RW_POOL_RECORDS 1
#endif
constexpr size_t kPoolSize = RW_POOL_RECORDS ? 1024 : 0;

template <typename T> struct RecordPool {
  static inline T* slot[kPoolSize + 1];
  static inline size_t n = 0;
};

// A new record of type T (its fields are set by the caller's clr...); the
// fatal stop when memory is exhausted.
template <typename T> static T* alloc_record() {
  if (RecordPool<T>::n > 0) return RecordPool<T>::slot[--RecordPool<T>::n];
  T* p = new (std::nothrow) T();
  if (p == nullptr) error(1);
  return p;
}

template <typename T> static void free_record(T* p) {
  if (RecordPool<T>::n < kPoolSize) {
    RecordPool<T>::slot[RecordPool<T>::n++] = p;
    return;
  }
  delete p;
}

col* getcol() { col* c = alloc_record<col>(); clrcol(c); return c; }
ctrl* getctrl() { ctrl* c = alloc_record<ctrl>(); clrctrl(c); return c; }
calc* getcalc() { calc* c = alloc_record<calc>(); clrcalc(c); return c; }
sel* getsel() { sel* s = alloc_record<sel>(); clrsel(s); return s; }
skey* getskey() { skey* s = alloc_record<skey>(); clrskey(s); return s; }
key* getkeyb() { key* k = alloc_record<key>(); clrkey(k); return k; }
rtp* getrtp() { rtp* r = alloc_record<rtp>(); clrruntp(r); return r; }
repr* getrepr() { repr* r = alloc_record<repr>(); clrrepr(r); return r; }

void link_ctrl(ctrl* c, RPTBLK* r) {
  c->pNext = nullptr;
  c->pPrev = r->pCtrlLast;
  if (r->pCtrlLast == nullptr)
    r->pCtrl = c;
  else
    r->pCtrlLast->pNext = c;
  r->pCtrlLast = c;
}

char* gettext(size_t len) {
  char* t = new (std::nothrow) char[len == 0 ? 1 : len]();
  if (t == nullptr) error(1);
  return t;
}

char* trytext(size_t len) { return new (std::nothrow) char[len == 0 ? 1 : len](); }

void reltext(char* t) { delete[] t; }

// ---- release -------------------------------------------------------------

void rel_key(key* k) {
  while (k != nullptr) {
    key* next = k->pNext;
    free_record(k);
    k = next;
  }
}

void rel_skey(skey* s) {
  while (s != nullptr) {
    skey* next = s->pNext;
    rel_key(s->pKey);
    free_record(s);
    s = next;
  }
}

// One condition with its operands.
static void rel_sel1(sel* s) {
  rel_skey(s->pLeftSok);
  rel_skey(s->pRightSok);
  reltext(s->pLeft);
  reltext(s->pRight);
  reltext(s->pAux2);
  reltext(s->pAux1);
  free_record(s);
}

void rel_ands(sel* s) {
  while (s != nullptr) {
    sel* next = s->pNextAnd;
    rel_sel1(s);
    s = next;
  }
}

void rel_col1(col* c) {
  reltext(c->pExtra);
  rel_skey(c->pSok);
  free_record(c);
}

static void rel_ctrl_of(RPTBLK* r) {
  ctrl* c = r->pCtrl;
  while (c != nullptr) {
    ctrl* next = c->pNext;
    free_record(c);
    c = next;
  }
  r->pCtrl = nullptr;
  r->pCtrlLast = nullptr;
}

static void rel_tot_of(RPTBLK* r) {
  for (col* c = r->pCol; c != nullptr; c = c->pNext) {
    tot* t = c->pTot;
    while (t != nullptr) {
      tot* next = t->pNext;
      delete t;
      t = next;
    }
    c->pTot = nullptr;
  }
}

static void rel_tbl_of(RPTBLK* r) {
  for (col* c = r->pCol; c != nullptr; c = c->pNext) {
    delete c->pTbl;
    c->pTbl = nullptr;
  }
}

static void rel_col_of(RPTBLK* r) {
  col* c = r->pCol;
  while (c != nullptr) {
    col* next = c->pNext;
    rel_col1(c);
    c = next;
  }
  r->pCol = nullptr;
}

void rel_calc1(calc* c) {
  rel_skey(c->pSok);
  reltext(c->pExpr);
  free_record(c);
}

static void rel_cal_of(RPTBLK* r) {
  calc* c = r->pCalc;
  while (c != nullptr) {
    calc* next = c->pNext;
    rel_calc1(c);
    c = next;
  }
  r->pCalc = nullptr;
}

static void rel_sel_of(RPTBLK* r) {
  sel* g = r->pSel;
  while (g != nullptr) {
    sel* next = g->pNextGroup;
    rel_ands(g->pNextAnd);
    rel_sel1(g);
    g = next;
  }
  r->pSel = nullptr;
}

static void rel_rpt_of(RPTBLK* r) {
  rtp* t = r->pRtp;
  while (t != nullptr) {
    rtp* next = t->pNext;
    free_record(t);
    t = next;
  }
  r->pRtp = nullptr;
}

void rel_repr() {
  repr* r = reprec;
  while (r != nullptr) {
    repr* next = r->pNext;
    free_record(r);
    r = next;
  }
  reprec = nullptr;
}

void rel_ctrl() { rel_ctrl_of(&Rptblk); }
void rel_tot() { rel_tot_of(&Rptblk); }
void rel_tbl() { rel_tbl_of(&Rptblk); }
void rel_col() { rel_col_of(&Rptblk); }
void rel_cal() { rel_cal_of(&Rptblk); }
void rel_sel() { rel_sel_of(&Rptblk); }
void rel_rpt() { rel_rpt_of(&Rptblk); }

void rel_blk(RPTBLK* r) {
  rel_ctrl_of(r);
  rel_tot_of(r);
  rel_tbl_of(r);
  rel_col_of(r);
  rel_cal_of(r);
  rel_sel_of(r);
  rel_rpt_of(r);
}

void rel_mem() { rel_blk(&Rptblk); }

// ---- control breaks to columns ---------------------------------------------

// A break's field text as the columns are matched against it: the text
// up to its first NUL, and the data item name it can equal, as the 8 bytes
// of szItem read once their text ends (NUL or width) and blank-filled.
struct BreakName {
  char f[sizeof(ctrl::szField) + 1];
  size_t flen;
  bool item_ok;   // false: no szItem can equal f (too long, or ends in a blank)
  uint64_t item;  // f blank-filled to 8 bytes, in memory order
};

static void break_name(const ctrl* b, BreakName* n) {
  n->flen = fld_get(b->szField, sizeof b->szField, n->f, sizeof n->f);
  n->item_ok = n->flen <= sizeof(col::szItem) && (n->flen == 0 || n->f[n->flen - 1] != ' ');
  char pad[sizeof(col::szItem)];
  std::memset(pad, ' ', sizeof pad);
  if (n->item_ok) std::memcpy(pad, n->f, n->flen);
  std::memcpy(&n->item, pad, sizeof pad);
}

// szItem with every byte from its first NUL on made a blank: equal to a
// break's `item` exactly when szItem's text without its trailing blanks
// equals the break's text.
static uint64_t item_key(const col* c) {
  static_assert(sizeof(col::szItem) == sizeof(uint64_t));
  uint64_t w;
  std::memcpy(&w, c->szItem, sizeof w);
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t zero = fld_zero_bytes(w);
    if (zero == 0) return w;
    uint64_t tail = ~0ull << (std::countr_zero(zero) & ~7);
    return (w & ~tail) | (kBlanks & tail);
  } else {
    char b[sizeof w];
    std::memcpy(b, c->szItem, sizeof b);
    size_t n = fld_len(b, sizeof b);
    std::memset(b + n, ' ', sizeof b - n);
    std::memcpy(&w, b, sizeof w);
    return w;
  }
}

// True when column `c` matches the break field text `n`; `item` is
// item_key(c).
static bool col_matches(const col* c, uint64_t item, const BreakName& n) {
  const char* f = n.f;
  size_t flen = n.flen;
  if (f[0] == '[') {
    // A lone "[" leaves no name: only an empty calculation name equals it.
    if (flen < 2) return fld_len(c->szCalcName, sizeof c->szCalcName) == 0;
    size_t k = flen - 2;
    // The first k characters of szCalcName must equal f[1..k]; a calculation
    // name shorter than k cannot match.
    if (k > sizeof c->szCalcName) return false;
    size_t have = fld_len(c->szCalcName, sizeof c->szCalcName);
    if (have < k) return false;
    return std::memcmp(c->szCalcName, f + 1, k) == 0;
  }
  if (c->cDisplay == '4') {
    char name[sizeof c->szCalcName + 1];
    fld_get(c->szCalcName, sizeof c->szCalcName, name, sizeof name);
    return std::strcmp(name, f) == 0;
  }
  // szItem without its trailing blanks (and never past a NUL) equals f.
  return n.item_ok && item == n.item;
}

// A break being tied: its name and the columns it matched so far.
struct Tie {
  ctrl* b;
  BreakName n;
  int shown = 0;
  col* last_shown = nullptr;
  col* last_hidden = nullptr;
};

static void add_match(Tie* t, col* c) {
  if (c->cDisplay == '1') {
    t->last_hidden = c;
  } else {
    t->shown++;
    t->last_shown = c;
  }
}

// The one shown column matched; else the last hidden one; else none.
static void tie(const Tie& t) {
  if (t.shown == 1)
    t.b->pCol = t.last_shown;
  else if (t.last_hidden != nullptr)
    t.b->pCol = t.last_hidden;
  else
    t.b->pCol = nullptr;
}

// Ties breaks [first, ...) up to kTies of them in one walk of the columns,
// each column's item read once for all of them; returns the break after
// the last one tied.
static ctrl* link_by_name(ctrl* first) {
  constexpr int kTies = 16;
  Tie ties[kTies];
  int k = 0;
  ctrl* b = first;
  for (; b != nullptr && k < kTies; b = b->pNext, k++) {
    ties[k].b = b;
    break_name(b, &ties[k].n);
  }
  for (col* c = Rptblk.pCol; c != nullptr; c = c->pNext) {
    uint64_t item = item_key(c);
    for (int i = 0; i < k; i++)
      if (col_matches(c, item, ties[i].n)) add_match(&ties[i], c);
  }
  for (int i = 0; i < k; i++) tie(ties[i]);
  return b;
}

static bool referenced(const col* c) {
  for (ctrl* b = Rptblk.pCtrl; b != nullptr; b = b->pNext)
    if (b->pCol == c) return true;
  return false;
}

int16_t link_sfld(const char* version) {
  // Exactly "4.2", not a prefix: only a file whose sixteenth header byte is
  // zero has this version text.  Every 4.2x file the writer makes ("4.22"),
  // every 4.1x and every older file ties its breaks by field name, and a
  // prefix comparison would tie the "4.22" files by column number instead.
  if (std::strcmp(version, "4.2") == 0) {
    for (ctrl* b = Rptblk.pCtrl; b != nullptr; b = b->pNext) {
      b->pCol = nullptr;
      for (col* c = Rptblk.pCol; c != nullptr; c = c->pNext)
        if (c->nColNo == b->nColNo) {
          b->pCol = c;
          break;
        }
    }
    return 0;
  }
  for (ctrl* b = Rptblk.pCtrl; b != nullptr;) b = link_by_name(b);

  col** link = &Rptblk.pCol;
  while (*link != nullptr) {
    col* c = *link;
    if (c->cDisplay == '1' && !referenced(c)) {
      *link = c->pNext;
      rel_col1(c);
    } else {
      link = &c->pNext;
    }
  }
  int16_t n = 0;
  for (col* c = Rptblk.pCol; c != nullptr; c = c->pNext) c->nColNo = ++n;
  for (ctrl* b = Rptblk.pCtrl; b != nullptr; b = b->pNext)
    if (b->pCol != nullptr) b->nColNo = b->pCol->nColNo;
  return 1;
}
