// The personnel and payroll schema; see bsschema.h.
#include "driver/bsschema.h"

#include <cstring>

namespace {
// Fields laid out one after the other; each table's size is checked below.
constexpr BsSchemaField kEmployee[] = {
    {"EMPNO", 0, 6},     {"SSNO", 6, 9},      {"NAME", 15, 25},    {"LNAME", 40, 20}, {"FNAME", 60, 15},
    {"HOMEDEPT", 75, 6}, {"DEPT", 81, 4},     {"LOCN", 85, 4},     {"LOCNAME", 89, 20},
    {"POSITION", 109, 12}, {"STATUS", 121, 1}, {"FLD5", 122, 2},   {"REVIEW", 124, 6},
};
constexpr BsSchemaField kPersonel[] = {
    {"BIRTHDT", 0, 6}, {"HIREDT", 6, 6}, {"TERMDT", 12, 6}, {"JOBTTL", 18, 20},
    {"SEX", 38, 1},    {"EEO", 39, 2},   {"SUPER", 41, 6},
};
constexpr BsSchemaField kPayhist[] = {
    {"PAYDATE", 0, 6}, {"CHECKNO", 6, 6}, {"GROSS", 12, 9}, {"GROSSERN", 21, 9}, {"REGEARN", 30, 9},
    {"OVTPAY", 39, 9}, {"FWT", 48, 9},    {"FICA", 57, 9},  {"MEDI", 66, 9},     {"SWT", 75, 9},
    {"DEDUCT", 84, 9}, {"NET", 93, 9},
};
constexpr BsSchemaField kPayline[] = {{"AMOUNT", 0, 9}};
constexpr BsSchemaField kDeduct[] = {{"DEDCODE", 0, 4}, {"YEAR", 4, 4}, {"DEDAMT", 8, 9}};
constexpr BsSchemaField kEarning[] = {{"EARNCODE", 0, 3}, {"EARNAMT", 3, 9}};
constexpr BsSchemaField kAccum[] = {{"ACCNO", 0, 2}, {"AMOUNT", 2, 9}};
constexpr BsSchemaField kDeposit[] = {{"BANK1", 0, 2}, {"BANK2", 2, 2}, {"BANK3", 4, 2}, {"FULLDEP", 6, 2}};
constexpr BsSchemaField kGoal[] = {{"GOALCD1", 0, 2}, {"GOALCD2", 2, 2}, {"GOALCD3", 4, 2}, {"LIMIT1", 6, 9},
                                   {"LIMIT2", 15, 9}, {"ACCR1", 24, 9},  {"ACCR2", 33, 9}};
constexpr BsSchemaField kPayrate[] = {{"PAYTYPE", 0, 2}, {"RATE", 2, 8}, {"HRATE", 10, 7}, {"SALARY", 17, 9}};
constexpr BsSchemaField kPayytd[] = {{"YTDGROSS", 0, 11}};
constexpr BsSchemaField kReview[] = {{"NEXTREV", 0, 6}};
constexpr BsSchemaField kLeave[] = {{"VACHRS", 0, 6}, {"SICKHRS", 6, 6}};

template <int N> constexpr int16_t size_of(const BsSchemaField (&f)[N]) {
  int16_t end = 0;
  for (const BsSchemaField& x : f) {
    if (x.offset != end) return -1;  // a gap or an overlap
    end = static_cast<int16_t>(x.offset + x.width);
  }
  return end;
}
static_assert(size_of(kEmployee) == 130 && size_of(kPersonel) == 47 && size_of(kPayhist) == 102);
static_assert(size_of(kDeduct) == 17 && size_of(kGoal) == 42 && size_of(kPayrate) == 26);

#define BS_REC(name, fields) {name, size_of(fields), fields, sizeof(fields) / sizeof(fields[0])}
}  // namespace

const BsSchemaRecord kPersonnelRecords[] = {
    BS_REC("EMPLOYEE", kEmployee), BS_REC("PERSONEL", kPersonel), BS_REC("PAYHIST", kPayhist),
    BS_REC("PAYLINE", kPayline),   BS_REC("DEDUCT", kDeduct),     BS_REC("EARNING", kEarning),
    BS_REC("ACCUM", kAccum),       BS_REC("DEPOSIT", kDeposit),   BS_REC("GOAL", kGoal),
    BS_REC("PAYRATE", kPayrate),   BS_REC("PAYYTD", kPayytd),     BS_REC("REVIEW", kReview),
    BS_REC("LEAVE", kLeave),       {nullptr, 0, nullptr, 0},
};
#undef BS_REC

const BsSchemaSet kPersonnelSets[] = {
    {"SEMPLOY", nullptr, "EMPLOYEE"},   {"SEMPPER", "EMPLOYEE", "PERSONEL"}, {"SEMPHIST", "EMPLOYEE", "PAYHIST"},
    {"SHISTLIN", "PAYHIST", "PAYLINE"}, {"SHISTDED", "PAYHIST", "DEDUCT"},   {"SHISTERN", "PAYHIST", "EARNING"},
    {"SEMPACC", "EMPLOYEE", "ACCUM"},   {"SEMPDEP", "EMPLOYEE", "DEPOSIT"},  {"SEMPGOAL", "EMPLOYEE", "GOAL"},
    {"SEMPRATE", "EMPLOYEE", "PAYRATE"}, {"SEMPYTD", "EMPLOYEE", "PAYYTD"},  {"SEMPREV", "EMPLOYEE", "REVIEW"},
    {"SEMPLEAV", "EMPLOYEE", "LEAVE"},  {nullptr, nullptr, nullptr},
};

const BsSchemaRecord* bs_schema_record(const char* name) {
  int i = bs_schema_record_index(name);
  return i < 0 ? nullptr : &kPersonnelRecords[i];
}

int bs_schema_record_index(const char* name) {
  for (int i = 0; kPersonnelRecords[i].name; ++i)
    if (std::strcmp(kPersonnelRecords[i].name, name) == 0) return i;
  return -1;
}

const BsSchemaField* bs_schema_field(const BsSchemaRecord* rec, const char* name) {
  if (!rec) return nullptr;
  for (int i = 0; i < rec->nfields; ++i)
    if (std::strcmp(rec->fields[i].name, name) == 0) return &rec->fields[i];
  return nullptr;
}

int bs_schema_set_of(const char* member) {
  for (int i = 0; kPersonnelSets[i].name; ++i)
    if (std::strcmp(kPersonnelSets[i].member, member) == 0) return i;
  return -1;
}
