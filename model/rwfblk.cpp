// The report block's allocation, reset and release routines, and the
// tying of control breaks to columns; see rptblk.h.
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

void link_ctrl(ctrl* c) {
  c->pNext = nullptr;
  c->pPrev = Rptblk.pCtrlLast;
  if (Rptblk.pCtrlLast == nullptr)
    Rptblk.pCtrl = c;
  else
    Rptblk.pCtrlLast->pNext = c;
  Rptblk.pCtrlLast = c;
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

void rel_ctrl() {
  ctrl* c = Rptblk.pCtrl;
  while (c != nullptr) {
    ctrl* next = c->pNext;
    free_record(c);
    c = next;
  }
  Rptblk.pCtrl = nullptr;
  Rptblk.pCtrlLast = nullptr;
}

void rel_tot() {
  for (col* c = Rptblk.pCol; c != nullptr; c = c->pNext) {
    tot* t = c->pTot;
    while (t != nullptr) {
      tot* next = t->pNext;
      delete t;
      t = next;
    }
    c->pTot = nullptr;
  }
}

void rel_tbl() {
  for (col* c = Rptblk.pCol; c != nullptr; c = c->pNext) {
    delete c->pTbl;
    c->pTbl = nullptr;
  }
}

void rel_col() {
  col* c = Rptblk.pCol;
  while (c != nullptr) {
    col* next = c->pNext;
    rel_col1(c);
    c = next;
  }
  Rptblk.pCol = nullptr;
}

void rel_calc1(calc* c) {
  rel_skey(c->pSok);
  reltext(c->pExpr);
  free_record(c);
}

void rel_cal() {
  calc* c = Rptblk.pCalc;
  while (c != nullptr) {
    calc* next = c->pNext;
    rel_calc1(c);
    c = next;
  }
  Rptblk.pCalc = nullptr;
}

void rel_sel() {
  sel* g = Rptblk.pSel;
  while (g != nullptr) {
    sel* next = g->pNextGroup;
    rel_ands(g->pNextAnd);
    rel_sel1(g);
    g = next;
  }
  Rptblk.pSel = nullptr;
}

void rel_rpt() {
  rtp* r = Rptblk.pRtp;
  while (r != nullptr) {
    rtp* next = r->pNext;
    free_record(r);
    r = next;
  }
  Rptblk.pRtp = nullptr;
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

void rel_mem() {
  rel_ctrl();
  rel_tot();
  rel_tbl();
  rel_col();
  rel_cal();
  rel_sel();
  rel_rpt();
}

// ---- control breaks to columns ---------------------------------------------

// True when column `c` matches the break field text `f` of length `flen`.
static bool col_matches(const col* c, const char* f, size_t flen) {
  if (f[0] == '[') {
    // A lone "[" leaves no name: only an empty calculation name equals it.
    if (flen < 2) return fld_len(c->szCalcName, sizeof c->szCalcName) == 0;
    size_t n = flen - 2;
    // The first n characters of szCalcName must equal f[1..n]; a calculation
    // name shorter than n cannot match.
    if (n > sizeof c->szCalcName) return false;
    size_t have = fld_len(c->szCalcName, sizeof c->szCalcName);
    if (have < n) return false;
    return std::memcmp(c->szCalcName, f + 1, n) == 0;
  }
  if (c->cDisplay == '4') {
    char name[sizeof c->szCalcName + 1];
    fld_get(c->szCalcName, sizeof c->szCalcName, name, sizeof name);
    return std::strcmp(name, f) == 0;
  }
  // szItem without its trailing blanks (and never past a NUL) equals f.
  // A break is matched against every column: a first byte that differs
  // settles most at once, and the rest (at most 8 bytes, names of one
  // report often sharing their beginning) is compared from the end.
  if (flen > 0 && c->szItem[0] != f[0]) return false;
  size_t n = fld_len(c->szItem, sizeof c->szItem);
  while (n > 0 && c->szItem[n - 1] == ' ') n--;
  if (flen != n) return false;
  for (size_t i = n; i-- > 0;)
    if (c->szItem[i] != f[i]) return false;
  return true;
}

static void link_by_name(ctrl* b) {
  char f[sizeof b->szField + 1];
  size_t flen = fld_get(b->szField, sizeof b->szField, f, sizeof f);
  int shown = 0;
  col* last_shown = nullptr;
  col* last_hidden = nullptr;
  for (col* c = Rptblk.pCol; c != nullptr; c = c->pNext) {
    if (!col_matches(c, f, flen)) continue;
    if (c->cDisplay == '1') {
      last_hidden = c;
    } else {
      shown++;
      last_shown = c;
    }
  }
  if (shown == 1)
    b->pCol = last_shown;
  else if (last_hidden != nullptr)
    b->pCol = last_hidden;
  else
    b->pCol = nullptr;
}

static bool referenced(const col* c) {
  for (ctrl* b = Rptblk.pCtrl; b != nullptr; b = b->pNext)
    if (b->pCol == c) return true;
  return false;
}

int16_t link_sfld(const char* version) {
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
  for (ctrl* b = Rptblk.pCtrl; b != nullptr; b = b->pNext) link_by_name(b);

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
