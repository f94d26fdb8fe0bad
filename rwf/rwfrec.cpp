// Record decoders and encoders of the 4.x report format layouts; see
// rwfrec.h.
#include "rwf/rwfrec.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include "front/msg.h"

// ---- field helpers -----------------------------------------------------------

template <size_t N> static void get_field(ByteReader* in, char (&f)[N]) { in->bytes(f, N); }
static char get_char(ByteReader* in) { return static_cast<char>(in->u8()); }

template <size_t N> static void put_field(ByteWriter* out, const char (&f)[N]) { out->bytes(f, N); }
static void put_char(ByteWriter* out, char c) { out->u8(static_cast<uint8_t>(c)); }

// ---- fixed part --------------------------------------------------------------

void DecodeFixed41x(ByteReader* in, RwfCounts* n, RPTBLK* r) {
  n->nCols = in->i16();
  n->nCtrls = in->i16();
  n->nCalcs = in->i16();
  n->nGroups = in->i16();
  n->nRtps = in->i16();
  r->cFormat = get_char(in);
  r->cPageNo = get_char(in);
  r->cDateTime = get_char(in);
  r->cOpt3 = get_char(in);
  r->cOpt4 = get_char(in);
  r->cTitleJust = get_char(in);
  r->cDict = get_char(in);
  get_field(in, r->szTitle1);
  get_field(in, r->szTitle2);
  for (int16_t& s : r->nSettings) s = in->i16();
}

void EncodeFixed41x(ByteWriter* out, const RwfCounts& n, const RPTBLK& r) {
  out->i16(n.nCols);
  out->i16(n.nCtrls);
  out->i16(n.nCalcs);
  out->i16(n.nGroups);
  out->i16(n.nRtps);
  put_char(out, r.cFormat);
  put_char(out, r.cPageNo);
  put_char(out, r.cDateTime);
  put_char(out, r.cOpt3);
  put_char(out, r.cOpt4);
  put_char(out, r.cTitleJust);
  put_char(out, r.cDict);
  put_field(out, r.szTitle1);
  put_field(out, r.szTitle2);
  for (int16_t s : r.nSettings) out->i16(s);
}

// ---- columns and control breaks ------------------------------------------------

// Offsets in the column record.
enum ColOffset : size_t {
  COL_FLAGS = 0,       // cLabels .. cSuppress, 8 characters
  COL_AUX1 = 8,        // nAux1, nAux2, nAux3, nLength, nAux4, nAux5, nWidth, nColNo, nAux6
  COL_MASK = 26,
  COL_HEAD1 = 30,
  COL_HEAD2 = 56,
  COL_AUX = 82,
  COL_CALCNAME = 103,
  COL_ITEM = 124,
};

template <size_t N> static void take(char (&f)[N], const uint8_t* at) { std::memcpy(f, at, N); }
static int16_t take16(const uint8_t* at) { return static_cast<int16_t>(le16(at)); }

// A column is read in one piece: its 132 bytes are checked once, then each
// field is taken from its offset.
void DecodeCol41x(ByteReader* in, col* c) {
  uint8_t b[RWF_COL_SIZE];
  if (!in->bytes(b, sizeof b)) return;
  const char* f = reinterpret_cast<const char*>(b + COL_FLAGS);
  c->cLabels = f[0];
  c->cFlag2 = f[1];
  c->cStats = f[2];
  c->cTotals = f[3];
  c->cType = f[4];
  c->cDisplay = f[5];
  c->cSource = f[6];
  c->cSuppress = f[7];
  const uint8_t* n = b + COL_AUX1;
  c->nAux1 = take16(n);
  c->nAux2 = take16(n + 2);
  c->nAux3 = take16(n + 4);
  c->nLength = take16(n + 6);
  c->nAux4 = take16(n + 8);
  c->nAux5 = take16(n + 10);
  c->nWidth = take16(n + 12);
  c->nColNo = take16(n + 14);
  c->nAux6 = take16(n + 16);
  take(c->szMask, b + COL_MASK);
  take(c->szHead1, b + COL_HEAD1);
  take(c->szHead2, b + COL_HEAD2);
  take(c->szAux, b + COL_AUX);
  take(c->szCalcName, b + COL_CALCNAME);
  take(c->szItem, b + COL_ITEM);
  // The layout has no sort positions (only 4.0x files carry them).
  c->nSortFrom = 0;
  c->nSortTo = 0;
}

void EncodeCol41x(ByteWriter* out, const col& c) {
  put_char(out, c.cLabels);
  put_char(out, c.cFlag2);
  put_char(out, c.cStats);
  put_char(out, c.cTotals);
  put_char(out, c.cType);
  put_char(out, c.cDisplay);
  put_char(out, c.cSource);
  put_char(out, c.cSuppress);
  out->i16(c.nAux1);
  out->i16(c.nAux2);
  out->i16(c.nAux3);
  out->i16(c.nLength);
  out->i16(c.nAux4);
  out->i16(c.nAux5);
  out->i16(c.nWidth);
  out->i16(c.nColNo);
  out->i16(c.nAux6);
  put_field(out, c.szMask);
  put_field(out, c.szHead1);
  put_field(out, c.szHead2);
  put_field(out, c.szAux);
  put_field(out, c.szCalcName);
  put_field(out, c.szItem);
}

void DecodeCtrl41x(ByteReader* in, ctrl* c) {
  c->cMin = get_char(in);
  c->cMax = get_char(in);
  c->cAvg = get_char(in);
  c->cAvgNonZero = get_char(in);
  c->cSum = get_char(in);
  c->cCount = get_char(in);
  c->cBreak = get_char(in);
  c->cOrder = get_char(in);
  c->nAux1 = in->i16();
  c->nAux2 = in->i16();
  c->nColNo = in->i16();
  get_field(in, c->szField);
  get_field(in, c->szHeading);
}

void EncodeCtrl41x(ByteWriter* out, const ctrl& c) {
  put_char(out, c.cMin);
  put_char(out, c.cMax);
  put_char(out, c.cAvg);
  put_char(out, c.cAvgNonZero);
  put_char(out, c.cSum);
  put_char(out, c.cCount);
  put_char(out, c.cBreak);
  put_char(out, c.cOrder);
  out->i16(c.nAux1);
  out->i16(c.nAux2);
  out->i16(c.nColNo);
  put_field(out, c.szField);
  put_field(out, c.szHeading);
}

// ---- the two inputs of the section readers -------------------------------------
//
// The section readers are written once over an input that offers bytes(),
// skip(), u8(), u16(), i16(), `ok` (false for good after a short read) and
// `left` (bytes that remain, 0 after a short read): a ByteReader over a file
// image, or StreamIn over an open stream.

StreamIn::StreamIn(DosFile* f) : StreamIn(f, dos_ftell(f)) {}

StreamIn::StreamIn(DosFile* f, long at, bool read_ahead) : fp(f), read_ahead_(read_ahead) {
  // The size a regular file had when it was opened; without one (a pipe,
  // or a stream not opened by dos_fopen) the first short read stops the
  // reader.
  long long size = fp->size;
  if (size < 0) {
    struct stat st;
    if (fstat(fileno(fp->fp), &st) == 0 && S_ISREG(st.st_mode)) size = static_cast<long long>(st.st_size);
  }
  if (size >= 0 && at >= 0 && size >= at)
    left = static_cast<size_t>(size - at);
  else
    left = SIZE_MAX;
}

// Report format files are read in binary mode from one thread: the
// stream's lock is not needed.
size_t StreamIn::read_in(void* out, size_t n) { return fp->text ? dos_fread(out, 1, n, fp) : fread_unlocked(out, 1, n, fp->fp); }

bool StreamIn::fail(void* out, size_t n) {
  ok = false;
  left = 0;
  at_ = have_ = 0;
  if (out && n) std::memset(out, 0, n);
  return false;
}

// The read that bytes() cannot serve from what was read ahead: takes what
// is there, then reads the rest directly (without read-ahead, or for a
// read of a block or more) or reads the next block.
bool StreamIn::refill(void* out, size_t n) {
  if (!ok || n > left) return fail(out, n);
  uint8_t* o = static_cast<uint8_t*>(out);
  size_t got = have_ - at_;
  if (got) std::memcpy(o, ahead_ + at_, got);
  at_ = have_ = 0;
  size_t need = n - got;
  if (!read_ahead_ || need >= kAhead) {
    if (need && read_in(o + got, need) != need) return fail(out, n);
  } else {
    size_t unread = left == SIZE_MAX ? SIZE_MAX : left - got;
    have_ = read_in(ahead_, unread < kAhead ? unread : kAhead);
    if (have_ < need) return fail(out, n);
    std::memcpy(o + got, ahead_, need);
    at_ = need;
  }
  left -= n;
  return true;
}

bool StreamIn::skip(size_t n) {
  uint8_t buf[512];
  while (n > 0) {
    size_t k = n < sizeof buf ? n : sizeof buf;
    if (!bytes(buf, k)) return false;
    n -= k;
  }
  return true;
}

bool RwfTailOk(StreamIn* in) {
  if (in->left != SIZE_MAX) return in->left <= RWF_TAIL_MAX;
  return !in->skip(RWF_TAIL_MAX + 1);
}

template <class In, size_t N> static void get_in(In* in, char (&f)[N]) { in->bytes(f, N); }
template <class In> static char char_in(In* in) { return static_cast<char>(in->u8()); }

// ---- variable texts ------------------------------------------------------------

uint32_t RwfTextLen(const char* t) { return t == nullptr ? 0 : static_cast<uint32_t>(std::strlen(t)) + 1; }

// Reads a text of stored length `len` into *out (null for length 0).
// 0; -1 when it cannot be allocated (message `msgno` printed); RWF_DAMAGED
// when its bytes are not all there or its last byte is not the zero byte.
// Nothing is allocated for a text whose bytes the input does not hold.
template <class In> static int16_t read_text(In* in, uint16_t len, char** out, int msgno) {
  *out = nullptr;
  if (len == 0) return 0;
  if (in->left < len) {
    in->skip(len);  // fails the input for good
    return RWF_DAMAGED;
  }
  char* t = trytext(len);
  if (t == nullptr) {
    PrintMsg("Error RWF%04d : Unable to allocate memory.\n", msgno);
    return -1;
  }
  if (!in->bytes(t, len) || t[len - 1] != 0) {
    reltext(t);
    return RWF_DAMAGED;
  }
  *out = t;
  return 0;
}

static void write_text(ByteWriter* out, const char* t) {
  uint32_t len = RwfTextLen(t);
  out->u16(static_cast<uint16_t>(len));
  if (len) out->bytes(t, len);
}

// ---- sok lists -------------------------------------------------------------------

template <class In> static int16_t read_sok(skey** head, In* in) {
  skey** tail = head;
  while (*tail != nullptr) tail = &(*tail)->pNext;
  // A negative count reads no entries, as a negative key count reads no
  // keys (the loops run while i < count).
  int16_t n = in->i16();
  if (!in->ok) return RWF_DAMAGED;
  for (int16_t i = 0; i < n; i++) {
    // The record's bytes must be there before it is allocated, so a count
    // larger than the file allocates nothing.
    if (in->left < RWF_SKEY_SIZE) return RWF_DAMAGED;
    skey* s = getskey();
    s->cOcc = char_in(in);
    get_in(in, s->szItem);
    *tail = s;
    tail = &s->pNext;
    int16_t nkeys = in->i16();
    if (!in->ok) return RWF_DAMAGED;
    key** ktail = &s->pKey;
    for (int16_t k = 0; k < nkeys; k++) {
      if (in->left < RWF_KEY_SIZE) return RWF_DAMAGED;
      key* kb = getkeyb();
      get_in(in, kb->szKey);
      get_in(in, kb->szValue);
      *ktail = kb;
      ktail = &kb->pNext;
    }
  }
  return in->ok ? 0 : RWF_DAMAGED;
}

void EncodeSok(ByteWriter* out, const skey* s) {
  int16_t n = 0;
  for (const skey* p = s; p != nullptr; p = p->pNext) n++;
  out->i16(n);
  for (const skey* p = s; p != nullptr; p = p->pNext) {
    put_char(out, p->cOcc);
    put_field(out, p->szItem);
    int16_t nkeys = 0;
    for (const key* k = p->pKey; k != nullptr; k = k->pNext) nkeys++;
    out->i16(nkeys);
    for (const key* k = p->pKey; k != nullptr; k = k->pNext) {
      put_field(out, k->szKey);
      put_field(out, k->szValue);
    }
  }
}

// ---- calculations ------------------------------------------------------------------

template <class In> static int16_t read_calcs(In* in, int16_t n) {
  calc** tail = &Rptblk.pCalc;
  while (*tail != nullptr) tail = &(*tail)->pNext;
  for (int16_t i = 0; i < n; i++) {
    if (in->left < RWF_CALC_FIXED) return RWF_DAMAGED;
    calc* c = getcalc();
    c->cLevel = char_in(in);
    c->cFlag = char_in(in);
    get_in(in, c->szName);
    get_in(in, c->szLabel);
    uint16_t len = in->u16();
    int16_t r = read_text(in, len, &c->pExpr, 5000);
    if (r != 0) {
      rel_calc1(c);  // the calculation is not linked
      return r;
    }
    *tail = c;
    tail = &c->pNext;
    r = read_sok(&c->pSok, in);
    if (r != 0) return r;
  }
  return 0;
}

void EncodeCalc(ByteWriter* out, const calc& c) {
  put_char(out, c.cLevel);
  put_char(out, c.cFlag);
  put_field(out, c.szName);
  put_field(out, c.szLabel);
  write_text(out, c.pExpr);
  EncodeSok(out, c.pSok);
}

// ---- selection groups ----------------------------------------------------------------

// Reads one condition into *out; on failure nothing is left allocated.
template <class In> static int16_t read_cond(In* in, sel** out) {
  *out = nullptr;
  if (in->left < RWF_COND_FIXED) return RWF_DAMAGED;
  sel* s = getsel();
  get_in(in, s->szOp);
  int16_t r = read_text(in, in->u16(), &s->pLeft, 5001);
  if (r == 0) r = read_sok(&s->pLeftSok, in);
  if (r == 0) r = read_text(in, in->u16(), &s->pRight, 5002);
  if (r == 0) r = read_sok(&s->pRightSok, in);
  if (r != 0) {
    rel_ands(s);  // a lone condition: released with its operands
    return r;
  }
  *out = s;
  return 0;
}

template <class In> static int16_t read_groups(In* in, int16_t n) {
  sel* last = Rptblk.pSel;  // the last real group node
  while (last != nullptr && last->pNextGroup != nullptr) last = last->pNextGroup;
  for (int16_t g = 0; g < n; g++) {
    // A group of 0 or fewer conditions adds no group.
    int16_t nconds = in->i16();
    if (!in->ok) return RWF_DAMAGED;
    sel* prev = nullptr;  // the condition before, within this group
    for (int16_t i = 0; i < nconds; i++) {
      sel* s;
      int16_t r = read_cond(in, &s);
      if (r != 0) return r;
      if (prev == nullptr) {
        if (last == nullptr)
          Rptblk.pSel = s;
        else
          last->pNextGroup = s;
        last = s;
      } else {
        prev->pNextAnd = s;
      }
      prev = s;
    }
  }
  return 0;
}

void EncodeGroup(ByteWriter* out, const sel& node) {
  int16_t n = 0;
  for (const sel* s = &node; s != nullptr; s = s->pNextAnd) n++;
  out->i16(n);
  for (const sel* s = &node; s != nullptr; s = s->pNextAnd) {
    put_field(out, s->szOp);
    write_text(out, s->pLeft);
    EncodeSok(out, s->pLeftSok);
    write_text(out, s->pRight);
    EncodeSok(out, s->pRightSok);
  }
}

// ---- run-time records ------------------------------------------------------------------

template <class In> static int16_t read_rtps(In* in, int16_t n) {
  rtp** tail = &Rptblk.pRtp;
  while (*tail != nullptr) tail = &(*tail)->pNext;
  for (int16_t i = 0; i < n; i++) {
    if (in->left < RWF_RTP_SIZE) return RWF_DAMAGED;
    rtp* r = getrtp();
    get_in(in, r->szName);
    r->cKind = char_in(in);
    r->nValue = in->i16();
    get_in(in, r->szText1);
    get_in(in, r->szText2);
    *tail = r;
    tail = &r->pNext;
  }
  return in->ok ? 0 : RWF_DAMAGED;
}

void EncodeRtp(ByteWriter* out, const rtp& r) {
  put_field(out, r.szName);
  put_char(out, r.cKind);
  out->i16(r.nValue);
  put_field(out, r.szText1);
  put_field(out, r.szText2);
}

// ---- the section readers ------------------------------------------------------------------

int16_t ReadSok40x(skey** head, ByteReader* in) { return read_sok(head, in); }
int16_t ReadCalc40x(ByteReader* in, int16_t n) { return read_calcs(in, n); }
int16_t ReadSel40x(ByteReader* in, int16_t n) { return read_groups(in, n); }
int16_t ReadRtp40x(ByteReader* in, int16_t n) { return read_rtps(in, n); }
int16_t ReadSok40x(skey** head, StreamIn* in) { return read_sok(head, in); }
int16_t ReadCalc40x(StreamIn* in, int16_t n) { return read_calcs(in, n); }
int16_t ReadSel40x(StreamIn* in, int16_t n) { return read_groups(in, n); }
int16_t ReadRtp40x(StreamIn* in, int16_t n) { return read_rtps(in, n); }

// Over a stream, a damaged section also records this layout family's damage
// number (a caller of another layout sets its own again).
static int16_t from_stream(int16_t r) { return r == RWF_DAMAGED ? RwfDamaged(5100) : r; }

int16_t ReadSok40x(skey** head, DosFile* fp) {
  StreamIn in(fp);
  return from_stream(read_sok(head, &in));
}
int16_t ReadCalc40x(DosFile* fp, int16_t n) {
  StreamIn in(fp);
  return from_stream(read_calcs(&in, n));
}
int16_t ReadSel40x(DosFile* fp, int16_t n) {
  StreamIn in(fp);
  return from_stream(read_groups(&in, n));
}
int16_t ReadRtp40x(DosFile* fp, int16_t n) {
  StreamIn in(fp);
  return from_stream(read_rtps(&in, n));
}

// ---- a whole 4.x file -------------------------------------------------------------------

// Reads the column section: n columns, each with its sok list.
static int16_t read_cols(StreamIn* in, int16_t n, const Rwf4xLayout& l) {
  col** tail = &Rptblk.pCol;
  for (int16_t i = 0; i < n; i++) {
    uint8_t img[RWF4X_RECORD_MAX];
    if (!in->bytes(img, l.colSize)) return RWF_DAMAGED;
    ByteReader r(img, l.colSize);
    col* c = getcol();
    l.decodeCol(&r, c);
    *tail = c;
    tail = &c->pNext;
    int16_t rc = read_sok(&c->pSok, in);
    if (rc != 0) return rc;
  }
  return 0;
}

// Reads the control-break section into the doubly linked list, kept
// current at every step, so a damaged rest still leaves a list that the
// release walks whole.
static int16_t read_ctrls(StreamIn* in, int16_t n, const Rwf4xLayout& l) {
  for (int16_t i = 0; i < n; i++) {
    uint8_t img[RWF4X_RECORD_MAX];
    if (!in->bytes(img, l.ctrlSize)) return RWF_DAMAGED;
    ByteReader r(img, l.ctrlSize);
    ctrl* c = getctrl();
    l.decodeCtrl(&r, c);
    link_ctrl(c);
  }
  return 0;
}

int16_t ReadRwf4x(DosFile* fp, const Rwf4xLayout& layout) {
  clrrpt(&Rptblk);
  Rptblk.cVersion = '4';
  // The dispatcher read the header; the reader takes the file to its end.
  StreamIn in(fp, static_cast<long>(RWF_HEADER_SIZE), true);
  uint8_t img[RWF_FIXED_SIZE - RWF_HEADER_SIZE];
  // A file that ends inside its fixed part is damaged.
  if (!in.bytes(img, sizeof img)) return RwfDamaged(layout.damage);
  ByteReader fixed(img, sizeof img);
  RwfCounts n;
  DecodeFixed41x(&fixed, &n, &Rptblk);
  // A negative count reads no records of its kind (the loops run while
  // i < count).
  int16_t r = read_cols(&in, n.nCols, layout);
  if (r == 0) r = read_ctrls(&in, n.nCtrls, layout);
  if (r == 0) r = read_calcs(&in, n.nCalcs);
  if (r == 0) r = read_groups(&in, n.nGroups);
  if (r == 0) r = read_rtps(&in, n.nRtps);
  if (r == 0 && !RwfTailOk(&in)) r = RWF_DAMAGED;
  return r == RWF_DAMAGED ? RwfDamaged(layout.damage) : r;
}
