// Report block builders; see rptbld.h.
#include "model/rptbld.h"

#include <cstring>

#include "platform/field.h"

// The end of a list linked through pNext.
template <typename T> static T** tail_of(T** head) {
  while (*head != nullptr) head = &(*head)->pNext;
  return head;
}

char* Text(const char* s) {
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(s) + 1;
  char* t = gettext(n);
  std::memcpy(t, s, n);
  return t;
}

skey* Qual(char occ, const char* item, skey* next) {
  skey* s = getskey();
  s->cOcc = occ;
  fld_put_blank(s->szItem, item);
  s->pNext = next;
  return s;
}

key* Key(const char* item, const char* value) {
  key* k = getkeyb();
  fld_put_blank(k->szKey, item);
  fld_put_zero(k->szValue, value);
  return k;
}

col* AddCol(const char* item, int16_t width, RPTBLK& b) {
  col* c = getcol();
  c->cSource = '0';
  c->nWidth = width;
  fld_put_blank(c->szItem, item);
  *tail_of(&b.pCol) = c;
  return c;
}

calc* AddCalc(char level, const char* name, const char* label, const char* expr, RPTBLK& b) {
  calc* c = getcalc();
  c->cLevel = level;
  fld_put_blank(c->szName, name);
  fld_put_zero(c->szLabel, label);
  c->pExpr = Text(expr);
  *tail_of(&b.pCalc) = c;
  return c;
}

ctrl* AddBreak(const char* field, RPTBLK& b) {
  ctrl* c = getctrl();
  fld_put_zero(c->szField, field);
  link_ctrl(c, &b);
  return c;
}

sel* AddCond(bool newGroup, const char* left, const char* op, const char* right, RPTBLK& b) {
  sel* s = getsel();
  fld_put_zero(s->szOp, op);
  s->pLeft = Text(left);
  s->pRight = Text(right);
  sel* g = b.pSel;
  while (g != nullptr && g->pNextGroup != nullptr) g = g->pNextGroup;
  if (g == nullptr)
    b.pSel = s;
  else if (newGroup)
    g->pNextGroup = s;
  else {
    sel* a = g;
    while (a->pNextAnd != nullptr) a = a->pNextAnd;
    a->pNextAnd = s;
  }
  return s;
}
