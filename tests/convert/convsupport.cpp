#include "tests/convert/convsupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "convert/rwfrwab.h"
#include "front/settings.h"
#include "platform/dosfile.h"
#include "platform/field.h"

static std::string Padded(const std::string& s, size_t w) {
  std::string r = s.substr(0, w);
  r.resize(w, ' ');
  return r;
}

static std::string Le16(int v) {
  std::string r(2, '\0');
  r[0] = static_cast<char>(v & 0xFF);
  r[1] = static_cast<char>((v >> 8) & 0xFF);
  return r;
}

std::string LabelRec(const std::string& text, int item) { return Padded(text, 20) + Le16(item); }

std::string ItemRec(const std::string& name, int label, int seed) {
  std::string r = Padded(name, 8) + Le16(label);
  for (int i = 0; i < 78; i++) r += static_cast<char>((seed * 31 + i * 7) & 0xFF);
  return r;
}

std::string RawDict(int n, int m, const std::vector<std::string>& labels, const std::vector<std::string>& items,
                    const std::string& formats) {
  std::string r = Le16(n) + Le16(m);
  for (const auto& l : labels) r += l;
  for (const auto& i : items) r += i;
  return r + formats;
}

std::string BuildDict(std::vector<std::pair<std::string, std::string>> pairs, int m) {
  std::vector<std::string> lbls, itms;
  for (const auto& p : pairs) {
    lbls.push_back(Padded(p.first, 20));
    itms.push_back(Padded(p.second, 8));
  }
  std::sort(lbls.begin(), lbls.end());
  std::sort(itms.begin(), itms.end());
  std::map<std::string, int> lblIndex, itmIndex;
  for (size_t i = 0; i < lbls.size(); i++) lblIndex[lbls[i]] = static_cast<int>(i);
  for (size_t i = 0; i < itms.size(); i++) itmIndex[itms[i]] = static_cast<int>(i);
  std::map<std::string, std::string> itemOf, labelOf;
  for (const auto& p : pairs) {
    itemOf[Padded(p.first, 20)] = Padded(p.second, 8);
    labelOf[Padded(p.second, 8)] = Padded(p.first, 20);
  }
  std::vector<std::string> lrec, irec;
  for (const auto& l : lbls) lrec.push_back(LabelRec(l, itmIndex[itemOf[l]]));
  for (size_t i = 0; i < itms.size(); i++)
    irec.push_back(ItemRec(itms[i], lblIndex[labelOf[itms[i]]], static_cast<int>(i) + 1));
  std::string formats;
  for (int i = 0; i < m * 21; i++) formats += static_cast<char>('A' + i % 26);
  return RawDict(static_cast<int>(pairs.size()), m, lrec, irec, formats);
}


std::string SokText(const skey* s) {
  std::string r;
  for (; s; s = s->pNext) {
    if (!r.empty()) r += ' ';
    std::string item(s->szItem, 8);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    r += item + ":" + s->cOcc;
    if (s->pKey) {
      r += "(";
      for (const key* k = s->pKey; k; k = k->pNext) {
        std::string kn(k->szKey, 8);
        while (!kn.empty() && kn.back() == ' ') kn.pop_back();
        char v[82];
        fld_get(k->szValue, v);
        r += kn + "=" + v + (k->pNext ? "," : "");
      }
      r += ")";
    }
  }
  return r;
}

static void LoadInto(const std::string& bytes, int16_t* n, char** items, char** labels, int16_t* m, char** formats) {
  TempDir d;
  WriteFile(d / "D.RWA", bytes);
  if (ReadDict((d / "D.RWA").c_str(), n, items, labels, m, formats) != 0) std::abort();
}

void LoadTestDictionaries(bool old_side, bool new_side) {
  if (old_side)
    LoadInto(BuildDict({{"GROSS PAY", "GROSS"},
                        {"ACCUMULATOR 1", "ACCUM01"},
                        {"GOAL AMOUNT 2", "GOALAMT2"},
                        {"ACCRUED 3", "ACCRUED3"},
                        {"ACCRUED WEEKS", "ACCWEEK1"},
                        {"FULL DEPOSIT", "FULLDEP"},
                        {"BANK 1 CODE", "BANKDEP1"},
                        {"OLD ONLY", "OLDITEM"}},
                       2),
             &nOldItems, &pOldItems, &pOldLabels, &nOldFormats, &pOldFormats);
  if (new_side)
    LoadInto(BuildDict({{"GROSS WAGES", "GROSS"},
                        {"ACCUM AMOUNT", "ACCAMT"},
                        {"GOAL LIMIT 2", "G2DLIM2"},
                        {"GOAL ACCRUAL 3", "G2DACR3"},
                        {"FULL DEPOSIT CODE", "FULLDEP"},
                        {"BANK DEPOSIT 1", "BANKDEP1"},
                        {"NEW ITEM", "NEWITEM"}},
                       1),
             &nNewItems, &pNewItems, &pNewLabels, &nNewFormats, &pNewFormats);
}

void ReleaseTestDictionaries() {
  FreeDict(&nOldItems, &pOldItems, &pOldLabels, &nOldFormats, &pOldFormats);
  FreeDict(&nNewItems, &pNewItems, &pNewLabels, &nNewFormats, &pNewFormats);
}
