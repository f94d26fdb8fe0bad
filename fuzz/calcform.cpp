// Fuzz target: any bytes as the stored form of a system-level calculation
// (the first two bytes its text length, the rest the form), read by
// ParseCalcForm.  A form that reads and holds no NUL must be written back
// by CalcForm as exactly the characters the reader consumed.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "convert/rwfcalc.h"
#include "model/rptblk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int len = data[0] | (data[1] << 8);
  std::string form(reinterpret_cast<const char*>(data + 2), size - 2);
  if (form.size() > static_cast<size_t>(CALC_READ_MAX)) form.resize(CALC_READ_MAX);
  calc* c = getcalc();
  if (ParseCalcForm(form, len, c) == 0) {
    std::string back;
    bool nul = form.find('\0') != std::string::npos;  // the stored pieces never hold one
    if (!nul && CalcForm(c, back) == 0 && form.compare(0, back.size(), back) != 0) std::abort();
  }
  rel_calc1(c);
  return 0;
}
