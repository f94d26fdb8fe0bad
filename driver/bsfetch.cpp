// Reading a variable's value from a record image; see bsfetch.h.
#include "driver/bsfetch.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

// The decimals of the field at the variable's place, looked up by name
// once per record type and place (the schema is fixed) rather than at
// every value read.
int decimals_of(const BsVariable& v) {
  if (v.recIndex < 0 || v.recIndex >= nRecords) return 0;
  const BsRecordEntry& e = recordTable[v.recIndex];
  int idx = static_cast<uint8_t>(e.schemaIndex[0]) | (static_cast<uint8_t>(e.schemaIndex[1]) << 8);
  constexpr int kUnknown = -1;
  static std::vector<int8_t> known[DMS_PERSONNEL_NSETS];
  if (idx < 0 || idx >= DMS_PERSONNEL_NSETS || v.fieldOffset < 0 || v.fieldOffset >= 4096) return form_of(v).decimals;
  std::vector<int8_t>& k = known[idx];
  size_t at = static_cast<size_t>(v.fieldOffset);
  if (at >= k.size()) k.resize(at + 1, kUnknown);
  if (k[at] == kUnknown) {
    int d = form_of(v).decimals;
    k[at] = static_cast<int8_t>(d >= 0 && d <= kDecMaxScale ? d : 0);
  }
  return k[at];
}

BsFetchResult no_value(BsValue& out, BsFetchResult why) {
  out.text[0] = '\0';
  out.number = 0;
  out.exact = Decimal{};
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
    out.exact = Decimal{};
    return BS_FETCH_OK;
  }
  int i = 0;
  while (i < n && f[i] == ' ') ++i;
  bool minus = i < n && f[i] == '-';
  if (minus) ++i;
  if (i == n) return no_value(out, BS_FETCH_BAD);
  // The first 18 digits in 64 bits (the stored fields have fewer), any
  // further ones in 128.
  uint64_t low = 0;
  DecUnits units = 0;
  bool wide = false;
  int digits = 0;
  for (; i < n; ++i) {
    if (f[i] < '0' || f[i] > '9') return no_value(out, BS_FETCH_BAD);
    if (digits > 0 || f[i] != '0') ++digits;
    if (digits > kDecMaxDigits) return no_value(out, BS_FETCH_BAD);
    if (!wide && digits > 18) {
      units = static_cast<DecUnits>(low);
      wide = true;
    }
    if (wide)
      units = units * 10 + (f[i] - '0');
    else
      low = low * 10 + static_cast<uint64_t>(f[i] - '0');
  }
  if (!wide) units = static_cast<DecUnits>(low);
  int d = decimals_of(v);
  out.exact.units = minus ? -units : units;
  out.exact.scale = static_cast<int16_t>(d >= 0 && d <= kDecMaxScale ? d : 0);
  out.text[0] = '\0';
  // Below 2^53 the units and the power of ten are exact doubles and one
  // division rounds to the nearest double; longer numbers go by their text.
  static const double kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  if (units < (static_cast<DecUnits>(1) << 53) && out.exact.scale <= 6)
    out.number = static_cast<double>(out.exact.units) / kScale[out.exact.scale];
  else
    out.number = dec_to_double(out.exact);
  return BS_FETCH_OK;
}
