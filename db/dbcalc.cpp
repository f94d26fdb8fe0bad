// The system-level calculation look-ups; see dbcalc.h.
#include "db/dbcalc.h"

#include <cstring>

#include "db/dmscall.h"
#include "db/dmskel.h"
#include "platform/field.h"

namespace {
constexpr size_t kImage = KEL_SIZE;
constexpr size_t kData1At = KEL_DESC;  // Keldata1 begins the description
constexpr size_t kLabelMax = KEL_LABEL_MAX;
constexpr size_t kEntryWidth = KEL_ENTRY_LEN;
constexpr size_t kData1Width = KEL_DATA1_LEN;
}  // namespace

int16_t DbFindCalcByLabel(const std::string& label, std::string& name) {
  char key[kImage] = {};
  fld_put_zero(key + kData1At, kLabelMax + 1, label.c_str());
  // Report titles share the data key with the labels: members of another
  // kind with the same text are passed over.
  char entry[kEntryWidth + 3] = {};
  int16_t rc = dmscall2(FMSK, "sskeld", key);
  while (rc == 0) {
    rc = dmscall2(GFM, "Kelentry,sskeld", entry);
    if (rc != 0) return rc;
    if (entry[0] == 'C') {
      name = std::string(fld_trimmed(entry + 1, kEntryWidth - 1));
      return 0;
    }
    rc = dmscall2(ONMSK, "sskeld", key);
  }
  return rc;
}

int16_t DbFindCalcByName(const std::string& name, std::string& label) {
  int16_t slot = 1;
  (void)dmscall2(SUM, "sskelen", &slot);  // a failed save shows as a failed restore, which is harmless
  char key[kImage] = {};
  key[0] = 'C';
  fld_put_blank(key + 1, kEntryWidth - 1, name.c_str());
  int16_t rc = dmscall2(FMSK, "sskelen", key);
  if (rc == 0) {
    char data1[kData1Width + 1] = {};
    rc = dmscall2(GFC, "Keldata1", data1);
    if (rc == 0) {
      char text[kLabelMax + 1];
      fld_get(data1, kData1Width, text, sizeof text);  // a longer field is cut to 20
      label = text;
    }
  }
  // The caller's scan position goes back as far as it was saved; the
  // look-up's own result is what the caller needs.
  (void)dmscall2(SMU, "sskelen", &slot);
  (void)dmscall2(SCU, "sskelen", &slot);
  return rc;
}
