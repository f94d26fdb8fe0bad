// Calculation and selection text conversion; see rwfcnvtx.h.
#include "convert/rwfcnvtx.h"

#include <cstring>
#include <string>

#include "convert/rwfitem.h"
#include "front/msg.h"
#include "front/text.h"
#include "platform/field.h"

namespace {

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::string qualifier_name(const skey* s) { return std::string(fld_trimmed(s->szItem)); }

// Replaces the text block *pp by a new one holding `s`.
void replace_text(char** pp, const std::string& s) {
  char* t = gettext(s.size() + 1);
  std::memcpy(t, s.data(), s.size());
  reltext(*pp);
  *pp = t;
}

}  // namespace

int16_t ConvertText(const char* title, const char* part, char** ppText, skey** ppSok) {
  // A text never stored stays so: the .RWN stores it as absent again.
  if (*ppText == nullptr) return 0;
  std::string result;
  int warnings = 0;
  skey* prev = nullptr;
  skey* cur = *ppSok;
  const char* p = *ppText;
  for (;;) {
    // The token is taken by its extent, so no buffer limits its length.
    const char* e = GetToken(p, nullptr, 0);
    if (e == p) break;
    std::string tok(p, static_cast<size_t>(e - p));
    p = e;
    if (cur != nullptr && same_ignoring_case(tok, qualifier_name(cur))) {
      prev = cur;
      cur = cur->pNext;
    }
    std::string out;
    skey* made = nullptr;
    int16_t st = ConvertItem(tok, out, nullptr, &made, nullptr);
    if (st < 0) return st;
    if (st > 0) {
      if (warnings == 0) {
        PrintErr("\n    WARNING - The following system level calculation cannot be converted:\n");
        PrintErr("    [%s] (%-8.8s).\n\n", title, part);
      }
      if (st == 1)
        PrintErr("        Item %s not stored in version 4.0 database.\n", szBadData);
      else
        PrintErr("        Data label %s not defined.\n", szBadData);
      warnings++;
    }
    if (made != nullptr) {
      if (prev == nullptr) {
        made->pNext = *ppSok;
        *ppSok = made;
      } else {
        made->pNext = prev->pNext;
        prev->pNext = made;
      }
      prev = made;
    }
    result += out;
  }
  replace_text(ppText, result);
  if (warnings != 0) PrintErr("\n");
  return 0;
}

int16_t ConvertCalcs() {
  for (calc* c = Rptblk.pCalc; c != nullptr; c = c->pNext) {
    char title[sizeof c->szLabel + 1] = {};
    char part[sizeof c->szName + 1] = {};
    std::memcpy(title, c->szLabel, sizeof c->szLabel);  // zero-filled: terminated by the extra byte at worst
    std::memcpy(part, c->szName, sizeof c->szName);
    int16_t st = ConvertText(title, part, &c->pExpr, &c->pSok);
    if (st < 0) return st;
  }
  return 0;
}

// A quoted one-character value compared with a code item becomes the
// two-character code: double quote, blank, the character, double quote.
static void widen_code_value(sel* s) {
  if (s->pLeft == nullptr || s->pRight == nullptr) return;
  if (!IsCodeItem(s->pLeft) || std::strlen(s->pRight) != 3) return;
  char wide[5] = {'"', ' ', s->pRight[1], '"', '\0'};
  char* t = gettext(sizeof wide);
  std::memcpy(t, wide, sizeof wide);
  reltext(s->pRight);
  s->pRight = t;
}

int16_t ConvertSelection() {
  for (sel* g = Rptblk.pSel; g != nullptr; g = g->pNextGroup) {
    for (sel* s = g; s != nullptr; s = s->pNextAnd) {
      int16_t st = ConvertText("Selection Criteria", "left", &s->pLeft, &s->pLeftSok);
      if (st != 0) return st;
      st = ConvertText("Selection Criteria", "right", &s->pRight, &s->pRightSok);
      if (st != 0) return st;
      widen_code_value(s);
    }
  }
  return 0;
}
