#include "tests/support/rwfbuild.h"

#include <cstring>

#include "model/rptblk.h"
#include "platform/field.h"

namespace {

// A qualifier (sok) list: its count, then each qualifier with its keys.
struct Out : RwfBytes {
  void sok(const std::vector<TSkey>& l) {
    i16(static_cast<int>(l.size()));
    for (const TSkey& s : l) {
      c(s.occ).blank(s.item, 8).i16(static_cast<int>(s.keys.size()));
      for (const TKey& k : s.keys) blank(k.key, 8).zero(k.value, 81);
    }
  }
};

}  // namespace

std::string BuildRwf(const TRwf& r) {
  Out o;
  o.blank(r.header, 16);
  o.i16(static_cast<int>(r.cols.size()));
  o.i16(static_cast<int>(r.ctrls.size()));
  o.i16(static_cast<int>(r.calcs.size()));
  o.i16(static_cast<int>(r.groups.size()));
  o.i16(static_cast<int>(r.rtps.size()));
  o.blank(r.options, 7);
  o.zero(r.title1, 256);
  o.zero(r.title2, 256);
  for (int16_t s : r.settings) o.i16(s);
  for (const TCol& c : r.cols) {
    o.blank(c.flags, 8);
    for (int v : {c.aux1, c.aux2, c.aux3, c.length, c.aux4, c.aux5, c.width, c.colNo, c.aux6}) o.i16(v);
    o.blank(c.mask, 4);
    o.zero(c.head1, 26);
    o.zero(c.head2, 26);
    o.zero(c.aux, 21);
    o.zero(c.calcName, 21);
    o.blank(c.item, 8);
    o.sok(c.sok);
  }
  for (const TCtrl& c : r.ctrls) {
    o.blank(c.flags, 8);
    o.i16(c.aux1);
    o.i16(c.aux2);
    o.i16(c.colNo);
    o.zero(c.field, 23);
    o.zero(c.heading, 26);
  }
  for (const TCalc& c : r.calcs) {
    o.b += c.level;
    o.b += c.flag;
    o.blank(c.name, 8);
    o.zero(c.label, 21);
    o.text(c.expr);
    o.sok(c.sok);
  }
  for (const auto& g : r.groups) {
    o.i16(static_cast<int>(g.size()));
    for (const TCond& c : g) {
      std::string op = c.op.substr(0, 3);  // up to 3 characters, NUL behind a shorter one
      op.resize(3, '\0');
      o.b += op;
      o.text(c.left);
      o.sok(c.leftSok);
      o.text(c.right);
      o.sok(c.rightSok);
    }
  }
  for (const TRtp& t : r.rtps) {
    o.zero(t.name, 16);
    o.b += t.kind;
    o.i16(t.value);
    o.zero(t.text1, 81);
    o.zero(t.text2, 81);
  }
  return o.b;
}

std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return "first difference at offset " + std::to_string(i);
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  return "same";
}

namespace {

skey* make_sok(const std::vector<TSkey>& l) {
  skey* head = nullptr;
  skey** tail = &head;
  for (const TSkey& s : l) {
    skey* k = getskey();
    k->cOcc = s.occ;
    fld_put_blank(k->szItem, s.item.c_str());
    key** kt = &k->pKey;
    for (const TKey& v : s.keys) {
      key* e = getkeyb();
      fld_put_blank(e->szKey, v.key.c_str());
      fld_put_zero(e->szValue, v.value.c_str());
      *kt = e;
      kt = &e->pNext;
    }
    *tail = k;
    tail = &k->pNext;
  }
  return head;
}

char* make_text(const std::optional<std::string>& t) {
  if (!t) return nullptr;
  char* p = gettext(t->size() + 1);
  std::memcpy(p, t->data(), t->size());
  return p;
}

}  // namespace

void LoadBlock(const TRwf& r) {
  clrrpt(&Rptblk);
  std::string o = r.options;
  o.resize(7, ' ');
  Rptblk.cFormat = o[0];
  Rptblk.cPageNo = o[1];
  Rptblk.cDateTime = o[2];
  Rptblk.cOpt3 = o[3];
  Rptblk.cOpt4 = o[4];
  Rptblk.cTitleJust = o[5];
  Rptblk.cDict = o[6];
  fld_put_zero(Rptblk.szTitle1, r.title1.c_str());
  fld_put_zero(Rptblk.szTitle2, r.title2.c_str());
  for (int i = 0; i < 12; i++) Rptblk.nSettings[i] = r.settings[i];
  col** ct = &Rptblk.pCol;
  for (const TCol& t : r.cols) {
    col* c = getcol();
    std::string f = t.flags;
    f.resize(8, ' ');
    c->cLabels = f[0], c->cFlag2 = f[1], c->cStats = f[2], c->cTotals = f[3];
    c->cType = f[4], c->cDisplay = f[5], c->cSource = f[6], c->cSuppress = f[7];
    c->nAux1 = t.aux1, c->nAux2 = t.aux2, c->nAux3 = t.aux3, c->nLength = t.length;
    c->nAux4 = t.aux4, c->nAux5 = t.aux5, c->nWidth = t.width, c->nColNo = t.colNo, c->nAux6 = t.aux6;
    std::string m = t.mask;
    m.resize(4, ' ');
    std::memcpy(c->szMask, m.data(), 4);
    fld_put_zero(c->szHead1, t.head1.c_str());
    fld_put_zero(c->szHead2, t.head2.c_str());
    fld_put_zero(c->szAux, t.aux.c_str());
    fld_put_zero(c->szCalcName, t.calcName.c_str());
    fld_put_blank(c->szItem, t.item.c_str());
    c->pSok = make_sok(t.sok);
    *ct = c;
    ct = &c->pNext;
  }
  for (const TCtrl& t : r.ctrls) {
    ctrl* c = getctrl();
    std::string f = t.flags;
    f.resize(8, ' ');
    c->cMin = f[0], c->cMax = f[1], c->cAvg = f[2], c->cAvgNonZero = f[3];
    c->cSum = f[4], c->cCount = f[5], c->cBreak = f[6], c->cOrder = f[7];
    c->nAux1 = t.aux1, c->nAux2 = t.aux2, c->nColNo = t.colNo;
    fld_put_zero(c->szField, t.field.c_str());
    fld_put_zero(c->szHeading, t.heading.c_str());
    link_ctrl(c);
  }
  calc** kt = &Rptblk.pCalc;
  for (const TCalc& t : r.calcs) {
    calc* c = getcalc();
    c->cLevel = t.level;
    c->cFlag = t.flag;
    fld_put_blank(c->szName, t.name.c_str());
    fld_put_zero(c->szLabel, t.label.c_str());
    c->pExpr = make_text(t.expr);
    c->pSok = make_sok(t.sok);
    *kt = c;
    kt = &c->pNext;
  }
  sel** gt = &Rptblk.pSel;
  for (const auto& g : r.groups) {
    sel* first = nullptr;
    sel** at = &first;
    for (const TCond& t : g) {
      sel* s = getsel();
      std::string op = t.op.substr(0, 3);
      op.resize(3, '\0');
      std::memcpy(s->szOp, op.data(), 3);
      s->pLeft = make_text(t.left);
      s->pLeftSok = make_sok(t.leftSok);
      s->pRight = make_text(t.right);
      s->pRightSok = make_sok(t.rightSok);
      *at = s;
      at = &s->pNextAnd;
    }
    if (first) {
      *gt = first;
      gt = &first->pNextGroup;
    }
  }
  rtp** rt = &Rptblk.pRtp;
  for (const TRtp& t : r.rtps) {
    rtp* p = getrtp();
    fld_put_zero(p->szName, t.name.c_str());
    p->cKind = t.kind;
    p->nValue = t.value;
    fld_put_zero(p->szText1, t.text1.c_str());
    fld_put_zero(p->szText2, t.text2.c_str());
    *rt = p;
    rt = &p->pNext;
  }
}
