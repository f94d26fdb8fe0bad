// Reader of the release 3.xx layout; see rwfrd3xx.h.
#include "rwf/rwfrd3xx.h"

#include <cstdio>
#include <cstring>

#include "front/msg.h"
#include "model/rwfread.h"
#include "rwf/rwfchk.h"
#include "rwf/rwfrd40x.h"
#include "rwf/rwfrec.h"

static_assert(width_sum(kRpt3xxWidths) == RPT3XX_SIZE);
static_assert(COUNTS3XX_OFFSET + 8 + RPT3XX_SIZE == DATA3XX_OFFSET);
static_assert(width_sum(kCol3xxWidths) == COL3XXC_SIZE);
static_assert(COL3XXB_SIZE == COL3XXC_SIZE - 4);
static_assert(width_sum(kCtrl3xxWidths) == CTRL3XX_SIZE);
static_assert(width_sum(kCalc3xxWidths) == CALC3XX_SIZE);
static_assert(width_sum(kSel3xxWidths) == SEL3XX_SIZE);
static_assert(width_sum(kRtp3xxWidths) == RTP3XX_SIZE);
static_assert(width_sum(kSkey3xxWidths) == SKEY3XX_SIZE);
static_assert(width_sum(kKey3xxWidths) == KEY3XX_SIZE);

constexpr size_t kPtr = 4;  // a pointer image
constexpr size_t kPad = 1;  // a padding byte

static int16_t damaged() { return RwfDamaged(3100); }

// ---- image decoders --------------------------------------------------------

void dec_rpt3xx(ByteReader& r, RPTBLK* b) {
  r.skip(5 * kPtr);  // pCol pCtrlLast pCtrl pCalc pSel
  b->cFormat = get_char(r);
  b->cVersion = get_char(r);
  r.skip(kPtr);  // pRtp
  b->cPageNo = get_char(r);
  b->cDateTime = get_char(r);
  b->cOpt3 = get_char(r);
  b->cOpt4 = get_char(r);
  b->cTitleJust = get_char(r);
  b->cDict = get_char(r);
  get_fixed(r, b->szTitle1);
  get_fixed(r, b->szTitle2);
  for (int16_t& s : b->nSettings) s = r.i16();
}

void dec_col3xx(ByteReader& r, col* c, bool withSort) {
  // Behind its pointer images the column image holds the fields of the
  // 4.x column in the same order; release 'C' adds the sort positions.
  r.skip(5 * kPtr);  // pNext pTot pTbl pSok pExtra
  DecodeCol41x(&r, c);
  if (withSort) {
    c->nSortFrom = r.i16();
    c->nSortTo = r.i16();
  }
}

void dec_ctrl3xx(ByteReader& r, ctrl* c) {
  r.skip(4 * kPtr);  // pAux pPrev pNext pCol
  dec_ctrl40x(r, c);
  r.skip(kPad);
}

void dec_calc3xx(ByteReader& r, calc* c) {
  r.skip(2 * kPtr);  // pNext pSok
  c->cLevel = get_char(r);
  c->cFlag = get_char(r);
  get_fixed(r, c->szName);
  get_fixed(r, c->szLabel);
  r.skip(kPad);
  r.skip(kPtr);  // pExpr
}

void dec_sel3xx(ByteReader& r, sel* s) {
  r.skip(2 * kPtr);  // pNextGroup pNextAnd
  // Up to three characters; a NUL ends a shorter operator.
  get_fixed(r, s->szOp);
  r.skip(kPad);
  r.skip(6 * kPtr);  // pLeft pLeftSok pRight pRightSok pAux1 pAux2
}

void dec_rtp3xx(ByteReader& r, rtp* t) {
  r.skip(kPtr);  // pNext
  get_fixed(r, t->szName);
  t->cKind = get_char(r);
  r.skip(kPad);
  t->nValue = r.i16();
  get_fixed(r, t->szText1);
  get_fixed(r, t->szText2);
}

void dec_skey3xx(ByteReader& r, skey* s) {
  r.skip(2 * kPtr);  // pNext pKey
  s->cOcc = get_char(r);
  get_fixed(r, s->szItem);
  r.skip(kPad);
}

void dec_key3xx(ByteReader& r, key* k) {
  r.skip(kPtr);  // pNext
  get_fixed(r, k->szKey);
  get_fixed(r, k->szValue);
  r.skip(kPad);
}

// ---- variable parts ---------------------------------------------------------

// A count in front of a list; a negative one reads nothing, as 0 does.
static bool read_count(DosFile* fp, int16_t* n) {
  if (!chk_i16(fp, n)) return false;
  if (*n < 0) *n = 0;
  return true;
}

// A qualifier list of n entries (n > 0), hung on *head: per entry the skey
// image, an int16 key count k and k key images.
static int16_t read_sok3xx(DosFile* fp, int16_t n, skey** head) {
  skey** link = head;
  for (int16_t i = 0; i < n; i++) {
    uint8_t img[SKEY3XX_SIZE + 2];
    if (!chk_read(fp, img, sizeof img)) return damaged();
    ByteReader r(img, sizeof img);
    skey* s = getskey();
    dec_skey3xx(r, s);
    int16_t k = r.i16();  // a negative key count reads no keys
    *link = s;
    link = &s->pNext;
    key** klink = &s->pKey;
    for (int16_t j = 0; j < k; j++) {
      uint8_t kimg[KEY3XX_SIZE];
      if (!chk_read(fp, kimg, sizeof kimg)) return damaged();
      ByteReader kr(kimg, sizeof kimg);
      key* kb = getkeyb();
      dec_key3xx(kr, kb);
      *klink = kb;
      klink = &kb->pNext;
    }
  }
  return 0;
}

// A qualifier count and, when not 0, its list.
static int16_t read_counted_sok3xx(DosFile* fp, skey** head) {
  int16_t n;
  if (!read_count(fp, &n)) return damaged();
  return n <= 0 ? 0 : read_sok3xx(fp, n, head);
}

// A text the current releases no longer keep: int16 length, then the
// bytes; a length of 0 or less stores none.
static bool skip_text3xx(DosFile* fp) {
  int16_t len;
  return chk_i16(fp, &len) && (len <= 0 || chk_skip(fp, static_cast<size_t>(len)));
}

// A kept operand text: int16 length (0 or less = none), then the bytes with
// their zero byte.
static bool read_text3xx(DosFile* fp, char** out) {
  int16_t len;
  if (!chk_i16(fp, &len)) return false;
  if (len <= 0) return true;
  *out = chk_text(fp, static_cast<size_t>(len));
  return *out != nullptr;
}

// ---- sections ----------------------------------------------------------------

static int16_t read_cols3xx(DosFile* fp, int16_t n) {
  size_t size = Rptblk.cVersion == 'B' ? COL3XXB_SIZE : COL3XXC_SIZE;
  col** link = &Rptblk.pCol;
  for (int16_t i = 0; i < n; i++) {
    uint8_t img[COL3XXC_SIZE];
    if (!chk_read(fp, img, size)) return damaged();
    ByteReader r(img, size);
    col* c = getcol();
    dec_col3xx(r, c, size == COL3XXC_SIZE);
    *link = c;
    link = &c->pNext;
    // The column's old text: skipped when its length is positive.
    int16_t len;
    if (!chk_i16(fp, &len)) return damaged();
    if (len > 0 && !chk_skip(fp, static_cast<size_t>(len))) return damaged();
    int16_t rc = read_counted_sok3xx(fp, &c->pSok);
    if (rc != 0) return rc;
  }
  return 0;
}

static int16_t read_ctrls3xx(DosFile* fp, int16_t n) {
  for (int16_t i = 0; i < n; i++) {
    uint8_t img[CTRL3XX_SIZE];
    if (!chk_read(fp, img, sizeof img)) return damaged();
    ByteReader r(img, sizeof img);
    ctrl* c = getctrl();
    dec_ctrl3xx(r, c);
    link_ctrl(c);
  }
  return 0;
}

static int16_t read_calcs3xx(DosFile* fp, int16_t n) {
  calc** link = &Rptblk.pCalc;
  for (int16_t i = 0; i < n; i++) {
    uint8_t img[CALC3XX_SIZE];
    if (!chk_read(fp, img, sizeof img)) return damaged();
    ByteReader r(img, sizeof img);
    calc* c = getcalc();
    dec_calc3xx(r, c);
    *link = c;
    link = &c->pNext;
    int16_t len;
    if (!chk_i16(fp, &len)) return damaged();
    // Without an expression nothing more belongs to the calculation: no
    // qualifier count follows.
    if (len <= 0) continue;
    c->pExpr = chk_text(fp, static_cast<size_t>(len));
    if (c->pExpr == nullptr) return damaged();
    int16_t rc = read_counted_sok3xx(fp, &c->pSok);
    if (rc != 0) return rc;
  }
  return 0;
}

// One condition: its image, two dropped texts, the left operand with its
// qualifiers, the right operand with its qualifiers.
static int16_t read_cond3xx(DosFile* fp, sel* s) {
  uint8_t img[SEL3XX_SIZE];
  if (!chk_read(fp, img, sizeof img)) return damaged();
  ByteReader r(img, sizeof img);
  dec_sel3xx(r, s);
  if (!skip_text3xx(fp) || !skip_text3xx(fp)) return damaged();
  if (!read_text3xx(fp, &s->pLeft)) return damaged();
  int16_t rc = read_counted_sok3xx(fp, &s->pLeftSok);
  if (rc != 0) return rc;
  if (!read_text3xx(fp, &s->pRight)) return damaged();
  return read_counted_sok3xx(fp, &s->pRightSok);
}

// Per group: its first condition, an int16 m, then m further conditions.
static int16_t read_groups3xx(DosFile* fp, int16_t n) {
  sel* last = nullptr;
  for (int16_t i = 0; i < n; i++) {
    // The condition is linked before it is read, so a damaged rest is
    // released with the block.
    sel* node = getsel();
    if (last == nullptr)
      Rptblk.pSel = node;
    else
      last->pNextGroup = node;
    last = node;
    int16_t rc = read_cond3xx(fp, node);
    if (rc != 0) return rc;
    int16_t m;
    if (!read_count(fp, &m)) return damaged();
    sel* prev = node;
    for (int16_t j = 0; j < m; j++) {
      sel* s = getsel();
      prev->pNextAnd = s;
      prev = s;
      rc = read_cond3xx(fp, s);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

// The run-time section may be missing: a file that ends exactly here has
// no run-time records.  A file that ends inside the count is damaged; a
// negative count reads no records.
static int16_t read_rtps3xx(DosFile* fp) {
  uint8_t b[2];
  size_t got = dos_fread(b, 1, sizeof b, fp);
  if (got == 0) return 0;
  if (got != sizeof b) return damaged();
  int16_t n = static_cast<int16_t>(le16(b));
  rtp** link = &Rptblk.pRtp;
  for (int16_t i = 0; i < n; i++) {
    uint8_t img[RTP3XX_SIZE];
    if (!chk_read(fp, img, sizeof img)) return damaged();
    ByteReader r(img, sizeof img);
    rtp* t = getrtp();
    dec_rtp3xx(r, t);
    *link = t;
    link = &t->pNext;
  }
  return 0;
}

int16_t ReadRwf3xx(DosFile* fp) {
  clrrpt(&Rptblk);
  if (dos_fseek(fp, static_cast<long>(COUNTS3XX_OFFSET), SEEK_SET) != 0) {
    PrintMsg("Error RWF3000 : Unable to seek to {ning of RWF file.\n");
    return -1;
  }
  uint8_t head[8 + RPT3XX_SIZE];
  if (!chk_read(fp, head, sizeof head)) return damaged();
  ByteReader r(head, sizeof head);
  Counts3xx n;
  n.nCols = r.i16();
  n.nCtrls = r.i16();
  n.nCalcs = r.i16();
  n.nGroups = r.i16();
  dec_rpt3xx(r, &Rptblk);
  // The release letter is the one the dispatcher recognised at offset 31;
  // any other value there is damage.  A negative count reads no records of
  // its kind (the loops run while i < count).
  if (Rptblk.cVersion != 'B' && Rptblk.cVersion != 'C') return damaged();

  int16_t rc = read_cols3xx(fp, n.nCols);
  if (rc == 0) rc = read_ctrls3xx(fp, n.nCtrls);
  if (rc == 0) rc = read_calcs3xx(fp, n.nCalcs);
  if (rc == 0) rc = read_groups3xx(fp, n.nGroups);
  if (rc == 0) rc = read_rtps3xx(fp);
  if (rc == 0) {
    StreamIn rest(fp);
    if (!RwfTailOk(&rest)) rc = damaged();
  }
  return rc;
}
