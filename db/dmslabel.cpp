// Building and reading the 'S' records; see dmslabel.h.
#include "db/dmslabel.h"

#include <cstdio>
#include <cstring>

#include "db/dmskel.h"
#include "platform/bytes.h"
#include "platform/field.h"

void KelLabelsKey(const std::string& item, char* key) {
  key[KEL_ENTRY] = KEL_KIND_LABELS;
  fld_put_blank(key + KEL_ENTRY + 1, KEL_NAME_LEN, item.c_str());
  key[KEL_ENTRY_LEN] = '\0';
}

bool KelLabelsItemName(const std::string& item) {
  if (item.empty() || item.size() > static_cast<size_t>(KEL_NAME_LEN)) return false;
  for (char c : item)
    if (c <= ' ' || c > '~') return false;
  return true;
}

bool KelLabelsPairFits(const KelLabelPair& p) {
  auto fits = [](const std::string& s, int max) {
    return !s.empty() && s.size() <= static_cast<size_t>(max) && s.find('\0') == std::string::npos;
  };
  return fits(p.value, KEL_LABELS_VALUE_MAX) && fits(p.label, KEL_LABELS_TEXT_MAX);
}

namespace {

// A fresh record of `item` numbered `seq`, with an empty body.
std::string fresh_record(const std::string& item, int seq) {
  std::string rec(KEL_SIZE, '\0');
  KelLabelsKey(item, rec.data());
  char desc[24];  // seq is 1..999: eleven characters
  std::snprintf(desc, sizeof desc, "%-8.8s%03d", item.c_str(), seq);
  std::memcpy(rec.data() + KEL_DESC, desc, KEL_LABELS_DESC_LEN);
  rec[KEL_TAIL] = ' ';
  rec[KEL_TAIL + 1] = ' ';
  return rec;
}

}  // namespace

bool KelLabelsPack(const std::string& item, const std::vector<KelLabelPair>& pairs, std::vector<std::string>& out) {
  std::vector<std::string> recs;
  size_t used = 0;
  uint16_t count = 0;
  for (const KelLabelPair& p : pairs) {
    if (!KelLabelsPairFits(p)) return false;
    size_t need = p.value.size() + 1 + p.label.size() + 1;
    if (recs.empty() || used + need > static_cast<size_t>(KEL_BODY_LEN)) {
      if (recs.size() == static_cast<size_t>(KEL_LABELS_SEQ_MAX)) return false;
      recs.push_back(fresh_record(item, static_cast<int>(recs.size()) + 1));
      used = 0;
      count = 0;
    }
    char* body = recs.back().data() + KEL_BODY;
    std::memcpy(body + used, p.value.data(), p.value.size());
    used += p.value.size() + 1;
    std::memcpy(body + used, p.label.data(), p.label.size());
    used += p.label.size() + 1;
    put_le16(recs.back().data() + KEL_COUNT, ++count);
  }
  out.insert(out.end(), recs.begin(), recs.end());
  return true;
}

int KelLabelsRead(const char* image, std::vector<KelLabelPair>& out) {
  const int count = static_cast<int16_t>(le16(image + KEL_COUNT));
  const char* body = image + KEL_BODY;
  size_t at = 0;
  const size_t end = KEL_BODY_LEN;
  // One text of the pair at `at`: its length, or 0 when it is empty or its
  // NUL would lie past the body.
  auto text = [&](size_t from) -> size_t {
    size_t n = fld_len(body + from, end - from);
    return from + n < end ? n : 0;
  };
  int read = 0;
  while (read < count && at < end) {
    size_t vn = text(at);
    if (vn == 0) break;
    size_t lat = at + vn + 1;
    size_t ln = lat < end ? text(lat) : 0;
    if (ln == 0) break;
    out.push_back({std::string(body + at, vn), std::string(body + lat, ln)});
    at = lat + ln + 1;
    ++read;
  }
  return read;
}
