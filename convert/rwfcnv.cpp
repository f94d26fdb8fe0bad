// Report format conversion: the columns, the break fields and the run of
// one file; see rwfcnv.h.
#include "convert/rwfcnv.h"

#include <cstring>

#include "convert/rwfcnvtx.h"
#include "convert/rwfitem.h"
#include "front/msg.h"
#include "front/settings.h"
#include "front/text.h"
#include "platform/field.h"
#include "rwf/rwfwr412.h"

int16_t ConvertCols() {
  for (col* c = Rptblk.pCol; c != nullptr; c = c->pNext) {
    std::string name(fld_trimmed(c->szItem));
    std::string out;
    skey* sok = nullptr;
    int16_t flag = 0;
    int16_t st = ConvertItem(name, out, c->pSok, &sok, &flag);
    if (st != 0) return st;
    fld_put_blank(c->szItem, out.c_str());
    if (sok != c->pSok) {
      // The keyed qualifier of an ACCUM item replaces the column's list.
      rel_skey(c->pSok);
      c->pSok = sok;
    }
    if (flag == 2) {
      c->nLength = 2;
      if (c->nWidth < 2) c->nWidth = 2;
    }
    std::string label(c->szItem, sizeof c->szItem);
    if (ItemToLabel(label) != 0) {
      str_copy(szBadData, label.c_str());
      return 1;
    }
    std::string text = label.substr(1, label.size() - 2);
    fld_put_zero(c->szCalcName, text.c_str());
  }
  return 0;
}

int16_t ConvertCtrls() {
  for (ctrl* c = Rptblk.pCtrl; c != nullptr; c = c->pNext) {
    std::string field(c->szField, fld_len(c->szField, sizeof c->szField));
    std::string out;
    int16_t st = ConvertItem(field, out, nullptr, nullptr, nullptr);
    if (st != 0) return st;
    fld_put_zero(c->szField, out.c_str());
  }
  return 0;
}

int16_t RwnName(const char* path, char* out) {
  char name[RW_NAMEBUF];
  ParseName(path, nullptr, nullptr, name, nullptr);
  return BuildName(nullptr, bOutputRwfDir ? szOutputRwfDir : nullptr, name, "RWN", out) == 0 ? 0 : -1;
}

int16_t ConvertRwf(const char* path) {
  char out[RW_NAMEBUF];
  if (RwnName(path, out) != 0) {
    PrintMsg("Error RWF1002 : New RWF file name for %s is too long.\n", path);
    PrintErr("\n");
    return -1;
  }
  PrintMsg("Converting %s -> %s\n", path, out);
  int16_t st = ConvertCols();
  if (st == 0) st = ConvertCalcs();
  if (st == 0) st = ConvertCtrls();
  if (st == 0) st = ConvertSelection();
  if (st == 0) st = CreateRwf(out);
  if (st > 0) {
    PrintErr("\n    WARNING - The following report writer file cannot be converted:\n");
    PrintErr("    %s, \"%.*s\"\n\n", path, static_cast<int>(fld_len(Rptblk.szTitle1, sizeof Rptblk.szTitle1)),
             Rptblk.szTitle1);
    if (st == 1)
      PrintErr("        Item %s not stored in version 4.0 database.\n", szBadData);
    else
      PrintErr("        Data label %s not defined.\n", szBadData);
    st = 1;
    PrintErr("\n    Deleting Database Record for %s.\n", path);
  }
  if (st != 0) PrintErr("\n");
  return st;
}
