// Reading a variable's value from a record image; see bsfetch.h.
#include "driver/bsfetch.h"

#include <algorithm>
#include <cstring>

#include "driver/bsschema.h"

namespace {

// The stored form of the field at the variable's place in its record type.
PersonnelFieldForm form_of(const BsVariable& v) {
  if (v.recIndex < 0 || v.recIndex >= nRecords) return {PF_TEXT, 0};
  const BsRecordEntry& e = recordTable[v.recIndex];
  int idx = static_cast<uint8_t>(e.schemaIndex[0]) | (static_cast<uint8_t>(e.schemaIndex[1]) << 8);
  const BsSchemaRecord* rec = bs_schema_record_at(idx);
  for (int i = 0; rec && i < rec->nfields; ++i)
    if (rec->fields[i].offset == v.fieldOffset) return personnel_form(rec->fields[i].name);
  return {PF_TEXT, 0};
}

BsFetchResult no_value(BsValue& out, BsFetchResult why) {
  out.text[0] = '\0';
  out.number = 0;
  out.isNull = 1;
  return why;
}

}  // namespace

BsFetchResult bs_fetch_value(const BsVariable& v, const char* image, BsValue& out) {
  const char* f = image + v.fieldOffset;
  int n = v.fieldWidth;
  while (n > 0 && (f[n - 1] == ' ' || f[n - 1] == '\0')) --n;
  if (n == 0 || v.type == 3) return no_value(out, BS_FETCH_NULL);
  out.isNull = 0;
  if (!bs_type_is_number(v.type)) {
    int len = std::min(n, BS_TEXTBUF - 1);
    std::memcpy(out.text, f, static_cast<size_t>(len));
    out.text[len] = '\0';
    out.number = 0;
    return BS_FETCH_OK;
  }
  int i = 0;
  while (i < n && f[i] == ' ') ++i;
  bool minus = i < n && f[i] == '-';
  if (minus) ++i;
  if (i == n) return no_value(out, BS_FETCH_BAD);
  double value = 0;
  for (; i < n; ++i) {
    if (f[i] < '0' || f[i] > '9') return no_value(out, BS_FETCH_BAD);
    value = value * 10 + (f[i] - '0');
  }
  static const double kScale[] = {1, 10, 100, 1000, 10000};
  int d = form_of(v).decimals;
  value /= kScale[d >= 0 && d <= 4 ? d : 0];  // one division: 123450 / 100 is exactly 1234.5
  out.text[0] = '\0';
  out.number = minus ? -value : value;
  return BS_FETCH_OK;
}
