// mksamples: writes the sample report format files of the tool set.
//
//   mksamples DIR            the samples, into directory DIR
//   mksamples --bulk N DIR   N generated files of about 10 KB each
//                            (B0000001.RWF ...), for timing runs
//
// Every file is built in the report block and written through CreateRwf, so
// the samples are exactly what the tool set itself writes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/rptbld.h"
#include "platform/cmderr.h"
#include "model/rptblk.h"
#include "platform/field.h"
#include "rwf/rwfwr412.h"

// ---- building blocks -----------------------------------------------------------

static void start(char format, char just, char dict, const char* t1, const char* t2) {
  rel_mem();
  clrrpt(&Rptblk);
  Rptblk.cFormat = format;
  Rptblk.cTitleJust = just;
  Rptblk.cDict = dict;
  Rptblk.cPageNo = '1';
  Rptblk.cDateTime = '1';
  fld_put_zero(Rptblk.szTitle1, t1);
  fld_put_zero(Rptblk.szTitle2, t2);
}

static col* add_col(char source, const char* name, char type, int16_t width, const char* head1,
                    const char* head2) {
  col* c = AddCol(name, width);
  c->cSource = source;
  c->cType = type;
  c->cDisplay = '0';
  c->nLength = width >= 10 ? static_cast<int16_t>(width / 10) : width;
  fld_put_zero(c->szHead1, head1);
  fld_put_zero(c->szHead2, head2);
  int16_t n = 0;
  for (col* k = Rptblk.pCol; k != nullptr; k = k->pNext) n++;
  c->nColNo = n;
  return c;
}

// A calculated column: `name` is the short name of the calculation it shows
// (the conversion finds the calculation by it), `label` its label.
static col* add_calc_col(char source, const char* name, const char* label, char type, int16_t width,
                         const char* head1, const char* head2) {
  col* c = add_col(source, name, type, width, head1, head2);
  fld_put_zero(c->szCalcName, label);
  return c;
}

static void add_key(skey* s, const char* name, const char* value) {
  key** tail = &s->pKey;
  while (*tail != nullptr) tail = &(*tail)->pNext;
  *tail = Key(name, value);
}

static ctrl* add_break(const char* field, char kind, int16_t colno, const char* heading) {
  ctrl* b = AddBreak(field);
  fld_put_zero(b->szHeading, heading);
  b->cBreak = kind;
  b->cOrder = '0';
  b->nColNo = colno;
  return b;
}

static void add_rtp(const char* name, char kind, int16_t value, const char* t1) {
  rtp* r = getrtp();
  fld_put_zero(r->szName, name);
  r->cKind = kind;
  r->nValue = value;
  fld_put_zero(r->szText1, t1);
  rtp** tail = &Rptblk.pRtp;
  while (*tail != nullptr) tail = &(*tail)->pNext;
  *tail = r;
}

// ---- the samples ---------------------------------------------------------------------

// A plain list: item columns of several types, page numbers, centred titles.
static void payroll_list() {
  start('1', 'C', '1', "EMPLOYEE PAY LIST", "ALL ACTIVE EMPLOYEES");
  add_col('0', "EMPNO", '0', 6, "EMPLOYEE", "NUMBER");
  add_col('0', "LASTNAME", '1', 20, "LAST NAME", "");
  add_col('0', "HIREDATE", '3', 0, "HIRE DATE", "");
  col* g = add_col('0', "GROSS", '2', 92, "GROSS", "PAY");
  g->cTotals = '1';
  g->cStats = '1';
}

// Control breaks: a department subtotal on a hidden column, a page break,
// a calculated column and a hidden column no break uses.
static void department_totals() {
  start('1', 'L', '1', "DEPARTMENT TOTALS", "BY DEPARTMENT AND PAY TYPE");
  col* d = add_col('0', "DEPT", '0', 4, "DEPT", "");
  d->cDisplay = '1';
  add_col('0', "PAYTYPE", '1', 2, "PAY", "TYPE");
  col* amt = add_col('0', "AMOUNT", '4', 102, "AMOUNT", "");
  amt->cTotals = '1';
  amt->cSuppress = '1';
  col* net = add_calc_col('1', "NETDUE", "NET PAY", '2', 92, "NET", "PAY");
  net->cStats = '1';
  col* spare = add_col('0', "LOCATION", '0', 4, "LOC", "");
  spare->cDisplay = '1';  // referenced by no break: dropped when read
  ctrl* b = add_break("DEPT", '1', 1, "DEPARTMENT TOTAL");
  b->cSum = '1';
  b->cCount = '1';
  b->cAvg = '1';
  b->cAvgNonZero = '1';
  ctrl* p = add_break("[NET PAY]", '2', 4, "");
  p->cMin = '1';
  p->cMax = '1';
  p->cOrder = '1';
  AddCalc('R', "NETDUE", "NET PAY", "GROSS - DEDUCT");
}

// Qualifiers: keyed, current and prior occurrences on columns and in
// calculations.
static void qualified_history() {
  start('3', 'R', '1', "PAY HISTORY", "CURRENT AND PRIOR PERIODS");
  col* c1 = add_col('0', "RATE", '5', 83, "CURRENT", "RATE");
  c1->pSok = Qual('C', "RATE");
  col* c2 = add_col('0', "RATE", '5', 83, "PRIOR", "RATE");
  c2->pSok = Qual('1', "RATE");
  col* c3 = add_col('0', "DEDAMT", '8', 72, "DEDUCTION", "");
  skey* k = Qual('K', "DEDAMT");
  add_key(k, "DEDCODE", "401K");
  add_key(k, "YEAR", "");
  c3->pSok = k;
  c3->cLabels = '1';
  calc* r = AddCalc('R', "RAISE", "RATE INCREASE", "RATE - RATE");
  r->pSok = Qual('C', "RATE");
  r->pSok->pNext = Qual('2', "RATE");
  AddCalc('S', "GROSSYTD", "YTD GROSS", "\x81YTDGROSS");
  AddCalc('R', "NOEXPR", "NO EXPRESSION", nullptr);
}

// Selection groups of one and of several conditions, with qualified
// operands.
static void selected_employees() {
  start('2', 'C', '1', "SELECTED EMPLOYEES", "");
  add_col('0', "EMPNO", '0', 6, "EMPLOYEE", "");
  add_calc_col('1', "GROSSYTD", "YTD GROSS", '2', 112, "YTD", "GROSS");
  AddCond(true, "STATUS", "=", "'A'");
  sel* s = AddCond(false, "GROSS", ">", "1000");
  s->pLeftSok = Qual('A', "GROSS");
  AddCond(true, "DEPT", "<>", "'10'");
  sel* t = AddCond(true, "[YTD GROSS]", ">=", "RATE * 40");
  t->pRightSok = Qual('1', "RATE");
  AddCalc('S', "GROSSYTD", "YTD GROSS", "\x81YTDGROSS");
}

// A personnel report written to a file format, with run-time records.
static void personnel_export() {
  start('5', 'C', '0', "PERSONNEL ROSTER", "FOR SPREADSHEET");
  Rptblk.cPageNo = ' ';
  add_col('0', "EMPNO", '0', 6, "EMPLOYEE", "");
  add_col('0', "POSITION", '1', 12, "POSITION", "");
  add_col('0', "REVIEW", '6', 8, "NEXT REVIEW", "");
  add_break("POSITION", '0', 2, "");
  add_rtp("OUTFILE", 'F', 1, "ROSTER.WK1");
  add_rtp("PROMPT", 'P', 2, "ENTER REVIEW MONTH");
}

// Value labels: the department code and the status print as the labels
// the database gives them, the departments' subtotal headings too.
static void staff_by_department() {
  start('1', 'L', '1', "STAFF BY DEPARTMENT", "WITH DEPARTMENT NAMES");
  col* d = add_col('0', "DEPT", '1', 16, "DEPARTMENT", "");
  d->cLabels = '1';
  add_col('0', "EMPNO", '0', 6, "EMPLOYEE", "NUMBER");
  add_col('0', "LASTNAME", '1', 20, "LAST NAME", "");
  add_col('0', "STATUS", '1', 10, "STATUS", "")->cLabels = '1';
  col* g = add_col('0', "GROSS", '2', 92, "GROSS", "PAY");
  g->cTotals = '1';
  ctrl* b = add_break("DEPT", '1', 1, "DEPARTMENT");
  b->cSum = '1';
  b->cCount = '1';
}

// A DIF file (format 4) for a spreadsheet: pay by department, with the
// department subtotals and the grand total as rows of the table.
static void pay_for_spreadsheet() {
  start('4', 'C', '1', "PAY BY DEPARTMENT", "FOR SPREADSHEET");
  Rptblk.cPageNo = ' ';
  add_col('0', "DEPT", '0', 4, "DEPT", "");
  add_col('0', "EMPNO", '0', 6, "EMPLOYEE", "");
  add_col('0', "LASTNAME", '1', 20, "LAST NAME", "");
  col* g = add_col('0', "GROSS", '2', 92, "GROSS PAY", "");
  g->cTotals = '1';
  ctrl* b = add_break("DEPT", '1', 1, "DEPARTMENT");
  b->cSum = '1';
}

// A generated file of about 10 KB: 50 columns with keyed qualifiers,
// calculations, selections and breaks.
static void bulk_file(int serial) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "GENERATED REPORT %d", serial);
  start('1', 'C', '1', buf, "FOR TIMING");
  for (int i = 0; i < 50; i++) {
    std::snprintf(buf, sizeof buf, "ITEM%02d", i);
    col* c = add_col('0', buf, static_cast<char>('0' + i % 9), static_cast<int16_t>(10 + i), buf, "HEAD");
    if (i % 4 == 0) {
      c->pSok = Qual('K', buf);
      add_key(c->pSok, "KEY", "VALUE");
    }
  }
  for (int i = 0; i < 4; i++) {
    std::snprintf(buf, sizeof buf, "ITEM%02d", i * 3);
    ctrl* b = add_break(buf, '1', static_cast<int16_t>(i * 3 + 1), "SUBTOTAL");
    b->cSum = '1';
  }
  for (int i = 0; i < 12; i++) {
    std::snprintf(buf, sizeof buf, "CALC%02d", i);
    AddCalc(i % 2 ? 'S' : 'R', buf, buf, "ITEM01 + ITEM02 * ITEM03 - ITEM04 / 100");
  }
  for (int i = 0; i < 6; i++) AddCond(i % 2 == 0, "ITEM05", ">", "100");
}

static int write(const std::string& dir, const char* name) {
  std::string path = dir + "/" + name;
  if (CreateRwf(path.c_str()) != 0) return 1;
  return 0;
}

static const char* const kUsage =
    "usage: mksamples DIR\n"
    "       mksamples --bulk N DIR\n"
    "\n"
    "Writes the sample report format files into the directory DIR, or N\n"
    "generated files of about 10 KB each (B0000001.RWF ...) for timing runs.\n";

int main(int argc, char** argv) {
  cmd_program("mksamples", kUsage);
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return cmd_finish_output(0, 1);
  }
  // A directory whose name begins with '-' is given as ./-NAME.
  if (argc > 1 && argv[1][0] == '-' && !(argc == 4 && std::strcmp(argv[1], "--bulk") == 0))
    return cmd_usage("unknown option %s", argv[1]);
  if (argc == 4 && std::strcmp(argv[1], "--bulk") == 0) {
    int n = std::atoi(argv[2]);
    for (int i = 1; i <= n; i++) {
      bulk_file(i);
      char name[16];
      std::snprintf(name, sizeof name, "B%07d.RWF", i);
      if (write(argv[3], name) != 0) return 1;
    }
    rel_mem();
    return 0;
  }
  if (argc != 2) return cmd_usage(argc < 2 ? "no directory given" : "one directory only");
  struct Sample {
    void (*build)();
    const char* name;
  };
  static const Sample kSamples[] = {
      {payroll_list, "PAYLIST.RWF"},       {department_totals, "DEPTTOT.RWF"}, {qualified_history, "PAYHIST.RWF"},
      {selected_employees, "SELECT.RWF"}, {personnel_export, "ROSTER.RWF"},
      {staff_by_department, "STAFF.RWF"}, {pay_for_spreadsheet, "PAYDIF.RWF"},
  };
  int rc = 0;
  for (const Sample& s : kSamples) {
    s.build();
    rc |= write(argv[1], s.name);
  }
  rel_mem();
  return rc;
}
