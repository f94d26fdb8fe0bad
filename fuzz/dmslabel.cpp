// Fuzz target: any bytes as a value label record (a keltbl image of 520
// bytes, shorter input padded with zero bytes).  The reader takes at most
// kelcount pairs and only whole pairs within the body; the pairs it gives
// must fit a record, pack again into records that read back to the same
// pairs, and the listing row of the record must be one line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/dmskel.h"
#include "db/dmslabel.h"
#include "platform/bytes.h"
#include "tools/rwadmin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string image(KEL_SIZE, '\0');
  std::memcpy(image.data(), data, size < image.size() ? size : image.size());
  std::vector<KelLabelPair> pairs;
  int n = KelLabelsRead(image.data(), pairs);
  int count = static_cast<int16_t>(le16(image.data() + KEL_COUNT));
  if (n != static_cast<int>(pairs.size()) || n > (count < 0 ? 0 : count)) std::abort();
  size_t bytes = 0;
  for (const KelLabelPair& p : pairs) {
    if (p.value.empty() || p.label.empty() || p.value.find('\0') != std::string::npos ||
        p.label.find('\0') != std::string::npos)
      std::abort();
    bytes += p.value.size() + p.label.size() + 2;
  }
  if (bytes > static_cast<size_t>(KEL_BODY_LEN)) std::abort();
  // Pairs within the stored lengths pack again and read back unchanged.
  bool fit = true;
  for (const KelLabelPair& p : pairs) fit = fit && KelLabelsPairFits(p);
  if (fit) {
    std::vector<std::string> recs;
    if (!KelLabelsPack("ITEM", pairs, recs)) std::abort();
    std::vector<KelLabelPair> back;
    for (const std::string& r : recs) (void)KelLabelsRead(r.data(), back);
    if (back != pairs) std::abort();
  }
  std::string row = AdminKelRow(image.data());
  if (row.find('\n') != std::string::npos || row.find('\r') != std::string::npos) std::abort();
  return 0;
}
