// The value labels of the report run; see bslabel.h.
#include "driver/phases/bslabel.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "db/dmscall.h"
#include "db/dmskel.h"
#include "db/dmslabel.h"
#include "driver/bsstate.h"
#include "model/rptblk.h"
#include "platform/bytes.h"

namespace {

// The labels of one column's item.
struct LabelTable {
  bool number = false;
  std::vector<std::pair<Decimal, std::string>> numbers;  // sorted by value; first of equals kept
  std::map<std::string, std::string, std::less<>> texts;
};
std::map<int16_t, LabelTable> gTables;  // by column number

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A stored value as a number: [+|-]DIGITS[.DIGITS], blanks around it
// allowed, exactly; false for anything else.
bool as_number(const std::string& s, Decimal& out) { return dec_parse(s, out) == DEC_OK; }

bool before(const Decimal& a, const Decimal& b) { return dec_cmp(a, b) < 0; }

// The item a label column shows, or null (a calculation, a constant).
const BsVariable* item_of(const BsColumn* c) {
  return c->expr && c->expr->kind == BS_NODE_VAR ? c->expr->var : nullptr;
}

bool wants_labels(const BsColumn* c) {
  for (const col* rc = Rptblk.pCol; rc; rc = rc->pNext)
    if (rc->nColNo == c->colNo) return rc->cLabels == '1';
  return false;
}

// Reads the pairs of `item` in entry-set order; false when the engine
// failed.  `records` counts the item's records.
bool read_pairs(const std::string& item, std::vector<KelLabelPair>& pairs, int& records) {
  char key[KEL_SIZE] = {};
  KelLabelsKey(item, key);
  records = 0;
  int16_t rc = dmscall2(FMSK, "sskelen", key);
  if (rc == DMS_NOTFOUND) return true;
  char buf[KEL_SIZE];
  if (rc == 0) rc = dmscall2(GETM, "sskelen", buf);
  while (rc == 0 && std::memcmp(buf, key, KEL_ENTRY_LEN) == 0) {
    ++records;
    int count = static_cast<int16_t>(le16(buf + KEL_COUNT));
    int got = KelLabelsRead(buf, pairs);
    if (got < count)
      DebugPrint("pogo: value labels of %s: record %d holds %d of the %d pairs its count says\n", item.c_str(), records,
                 got, count);
    rc = dmscall2(ONM, "sskelen", buf);
  }
  if (rc != 0 && rc != DMS_NOTFOUND) {
    DebugPrint("pogo: value labels of %s cannot be read (engine result %d); its values print\n", item.c_str(), rc);
    return false;
  }
  return true;
}

LabelTable table_of(const BsVariable& var, const std::vector<KelLabelPair>& pairs) {
  LabelTable t;
  t.number = bs_type_is_number(var.type);
  for (const KelLabelPair& p : pairs) {
    Decimal v;
    if (!t.number)
      t.texts.emplace(std::string(trim_right(p.value)), p.label);
    else if (as_number(p.value, v))
      t.numbers.emplace_back(v, p.label);
  }
  std::stable_sort(t.numbers.begin(), t.numbers.end(), [](const auto& a, const auto& b) { return before(a.first, b.first); });
  return t;
}

}  // namespace

void BsLabelLoad() {
  gTables.clear();
  for (const BsColumn* c = columnList; c; c = c->next) {
    if (!wants_labels(c)) continue;
    const BsVariable* var = item_of(c);
    if (!var) {
      DebugPrint("pogo: column %d (%s) asks for value labels but shows no data item; its values print\n", c->colNo,
                 c->name);
      continue;
    }
    std::string item(var->name);
    for (char& ch : item) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::vector<KelLabelPair> pairs;
    int records = 0;
    if (!read_pairs(item, pairs, records)) continue;
    if (records == 0)
      DebugPrint("pogo: column %d (%s): the database has no value labels ('S' records) for %s\n", c->colNo, c->name,
                 item.c_str());
    gTables.emplace(c->colNo, table_of(*var, pairs));
  }
}

bool BsLabelColumn(int16_t colNo) { return !gTables.empty() && gTables.count(colNo) != 0; }

const std::string* BsLabelNumber(int16_t colNo, const Decimal& value) {
  if (gTables.empty()) return nullptr;
  auto t = gTables.find(colNo);
  if (t == gTables.end() || !t->second.number) return nullptr;
  const auto& v = t->second.numbers;
  auto at = std::lower_bound(v.begin(), v.end(), value, [](const auto& p, const Decimal& x) { return before(p.first, x); });
  return at != v.end() && dec_cmp(at->first, value) == 0 ? &at->second : nullptr;
}

const std::string* BsLabelText(int16_t colNo, std::string_view text) {
  if (gTables.empty()) return nullptr;
  auto t = gTables.find(colNo);
  if (t == gTables.end() || t->second.number) return nullptr;
  auto at = t->second.texts.find(trim_right(text));
  return at == t->second.texts.end() ? nullptr : &at->second;
}
