// The package's personnel and payroll data: the record types and sets that
// every database of the engine holds beside the report-writer records.
//
// The entry is EMPLOYEE, a member of the system set SEMPLOY ordered by
// EMPNO.  Every other record belongs to one owner record; the engine keeps
// such owner-member sets as system sets whose sort key begins with the
// owner's key, which every member record carries at its start (EMPNO, and
// for the records of one pay history entry also its CHECKNO).  The members
// of one owner are therefore adjacent: FMSK with the owner's key finds
// nothing (255) and leaves the first member current, and the scan goes on
// with ONM while the key begins with the owner's key (as the scans of one
// report-writer record kind do).
//
// Field images: every field holds its value as text of the field's width,
// blank-padded (codes and names) or right-aligned digits (numbers; dates as
// MMDDYY).
//
// Layer: data only; the engine (dmsengine.cpp) appends these record types
// and sets to its own, and the report driver reads them from here.
#ifndef RW_DB_SCHEMA_PERSONNEL_H
#define RW_DB_SCHEMA_PERSONNEL_H

#include <cstdint>

#include "db/dmsengine.h"

// Fields, one after the other; each table is checked below.
inline constexpr DmsFieldInfo kEmployeeFields[] = {
    {"EMPNO", 0, 6},     {"SSNO", 6, 9},        {"NAME", 15, 25},  {"LNAME", 40, 20}, {"FNAME", 60, 15},
    {"HOMEDEPT", 75, 6}, {"DEPT", 81, 4},       {"LOCN", 85, 4},   {"LOCNAME", 89, 20},
    {"POSITION", 109, 12}, {"STATUS", 121, 1},  {"FLD5", 122, 2},  {"REVIEW", 124, 6},
};
inline constexpr DmsFieldInfo kPersonelFields[] = {
    {"EMPNO", 0, 6}, {"BIRTHDT", 6, 6}, {"HIREDT", 12, 6}, {"TERMDT", 18, 6},
    {"JOBTTL", 24, 20}, {"SEX", 44, 1}, {"EEO", 45, 2}, {"SUPER", 47, 6},
};
inline constexpr DmsFieldInfo kPayhistFields[] = {
    {"EMPNO", 0, 6},   {"CHECKNO", 6, 6}, {"PAYDATE", 12, 6}, {"GROSS", 18, 9}, {"GROSSERN", 27, 9},
    {"REGEARN", 36, 9}, {"OVTPAY", 45, 9}, {"FWT", 54, 9},    {"FICA", 63, 9},  {"MEDI", 72, 9},
    {"SWT", 81, 9},    {"DEDUCT", 90, 9}, {"NET", 99, 9},
};
inline constexpr DmsFieldInfo kPaylineFields[] = {{"EMPNO", 0, 6}, {"CHECKNO", 6, 6}, {"AMOUNT", 12, 9}};
inline constexpr DmsFieldInfo kDeductFields[] = {
    {"EMPNO", 0, 6}, {"CHECKNO", 6, 6}, {"DEDCODE", 12, 4}, {"YEAR", 16, 4}, {"DEDAMT", 20, 9}};
inline constexpr DmsFieldInfo kEarningFields[] = {
    {"EMPNO", 0, 6}, {"CHECKNO", 6, 6}, {"EARNCODE", 12, 3}, {"EARNAMT", 15, 9}};
inline constexpr DmsFieldInfo kAccumFields[] = {{"EMPNO", 0, 6}, {"ACCNO", 6, 2}, {"AMOUNT", 8, 9}};
inline constexpr DmsFieldInfo kDepositFields[] = {
    {"EMPNO", 0, 6}, {"BANK1", 6, 2}, {"BANK2", 8, 2}, {"BANK3", 10, 2}, {"FULLDEP", 12, 2}};
inline constexpr DmsFieldInfo kGoalFields[] = {
    {"EMPNO", 0, 6},   {"GOALCD1", 6, 2}, {"GOALCD2", 8, 2}, {"GOALCD3", 10, 2},
    {"LIMIT1", 12, 9}, {"LIMIT2", 21, 9}, {"ACCR1", 30, 9},  {"ACCR2", 39, 9}};
inline constexpr DmsFieldInfo kPayrateFields[] = {
    {"EMPNO", 0, 6}, {"PAYTYPE", 6, 2}, {"RATE", 8, 8}, {"HRATE", 16, 7}, {"SALARY", 23, 9}};
inline constexpr DmsFieldInfo kPayytdFields[] = {{"EMPNO", 0, 6}, {"YTDGROSS", 6, 11}};
inline constexpr DmsFieldInfo kReviewFields[] = {{"EMPNO", 0, 6}, {"NEXTREV", 6, 6}};
inline constexpr DmsFieldInfo kLeaveFields[] = {{"EMPNO", 0, 6}, {"VACHRS", 6, 6}, {"SICKHRS", 12, 6}};

// What the fields hold.  A number is its value in units of its last
// decimal, right-aligned digits zero-filled to the field's width with a
// minus sign in front of them (GROSS 1234.50 is "000123450"); a date is
// MMDDYY; a text is blank-padded.  A field of blanks holds no value.  The
// forms go by field name: a name means the same in every record type.
enum PersonnelForm { PF_TEXT, PF_NUMBER, PF_DATE };
struct PersonnelFieldForm {
  PersonnelForm form;
  int decimals;  // numbers only
};
struct PersonnelFormEntry {
  const char* field;
  PersonnelFieldForm form;
};
inline constexpr PersonnelFormEntry kPersonnelForms[] = {
    {"BIRTHDT", {PF_DATE, 0}},   {"HIREDT", {PF_DATE, 0}},    {"TERMDT", {PF_DATE, 0}},
    {"PAYDATE", {PF_DATE, 0}},   {"REVIEW", {PF_DATE, 0}},    {"NEXTREV", {PF_DATE, 0}},
    {"EMPNO", {PF_NUMBER, 0}},   {"CHECKNO", {PF_NUMBER, 0}}, {"DEPT", {PF_NUMBER, 0}},
    {"YEAR", {PF_NUMBER, 0}},    {"SUPER", {PF_NUMBER, 0}},   {"HRATE", {PF_NUMBER, 4}},
    {"GROSS", {PF_NUMBER, 2}},   {"GROSSERN", {PF_NUMBER, 2}}, {"REGEARN", {PF_NUMBER, 2}},
    {"OVTPAY", {PF_NUMBER, 2}},  {"FWT", {PF_NUMBER, 2}},     {"FICA", {PF_NUMBER, 2}},
    {"MEDI", {PF_NUMBER, 2}},    {"SWT", {PF_NUMBER, 2}},     {"DEDUCT", {PF_NUMBER, 2}},
    {"NET", {PF_NUMBER, 2}},     {"AMOUNT", {PF_NUMBER, 2}},  {"DEDAMT", {PF_NUMBER, 2}},
    {"EARNAMT", {PF_NUMBER, 2}}, {"LIMIT1", {PF_NUMBER, 2}},  {"LIMIT2", {PF_NUMBER, 2}},
    {"ACCR1", {PF_NUMBER, 2}},   {"ACCR2", {PF_NUMBER, 2}},   {"RATE", {PF_NUMBER, 2}},
    {"SALARY", {PF_NUMBER, 2}},  {"YTDGROSS", {PF_NUMBER, 2}}, {"VACHRS", {PF_NUMBER, 2}},
    {"SICKHRS", {PF_NUMBER, 2}},
};

// The form of the field `name` (a text when the table does not list it).
constexpr PersonnelFieldForm personnel_form(const char* name) {
  for (const PersonnelFormEntry& e : kPersonnelForms) {
    const char *a = e.field, *b = name;
    while (*a && *a == *b) ++a, ++b;
    if (*a == *b) return e.form;
  }
  return {PF_TEXT, 0};
}

// The size of a record laid out without gaps (-1 for a gap or an overlap).
template <int N> constexpr int16_t dms_layout_size(const DmsFieldInfo (&f)[N]) {
  int16_t end = 0;
  for (const DmsFieldInfo& x : f) {
    if (x.offset != end) return -1;
    end = static_cast<int16_t>(x.offset + x.width);
  }
  return end;
}

static_assert(dms_layout_size(kEmployeeFields) == 130 && dms_layout_size(kPersonelFields) == 53 &&
              dms_layout_size(kPayhistFields) == 108 && dms_layout_size(kPaylineFields) == 21 &&
              dms_layout_size(kDeductFields) == 29 && dms_layout_size(kEarningFields) == 24 &&
              dms_layout_size(kAccumFields) == 17 && dms_layout_size(kDepositFields) == 14 &&
              dms_layout_size(kGoalFields) == 48 && dms_layout_size(kPayrateFields) == 32 &&
              dms_layout_size(kPayytdFields) == 17 && dms_layout_size(kReviewFields) == 12 &&
              dms_layout_size(kLeaveFields) == 18,
              "personnel records are laid out without gaps");

#define DMS_PERSONNEL_REC(name, fields) \
  { name, dms_layout_size(fields), fields, static_cast<int>(sizeof(fields) / sizeof(fields[0])) }

// The record types, in this order after the engine's own.
#define DMS_PERSONNEL_RECORDS                                                                                   \
  DMS_PERSONNEL_REC("EMPLOYEE", kEmployeeFields), DMS_PERSONNEL_REC("PERSONEL", kPersonelFields),              \
      DMS_PERSONNEL_REC("PAYHIST", kPayhistFields), DMS_PERSONNEL_REC("PAYLINE", kPaylineFields),              \
      DMS_PERSONNEL_REC("DEDUCT", kDeductFields), DMS_PERSONNEL_REC("EARNING", kEarningFields),                \
      DMS_PERSONNEL_REC("ACCUM", kAccumFields), DMS_PERSONNEL_REC("DEPOSIT", kDepositFields),                  \
      DMS_PERSONNEL_REC("GOAL", kGoalFields), DMS_PERSONNEL_REC("PAYRATE", kPayrateFields),                    \
      DMS_PERSONNEL_REC("PAYYTD", kPayytdFields), DMS_PERSONNEL_REC("REVIEW", kReviewFields),                  \
      DMS_PERSONNEL_REC("LEAVE", kLeaveFields)
constexpr int DMS_PERSONNEL_NRECS = 13;

// The sets: name, the owner record type (null for the system-owned entry),
// the member record type, and the width of the member's sort key (from
// byte 0: the owner's key and the member's own).
struct DmsOwnedSet {
  const char* name;
  const char* owner;
  const char* member;
  int16_t keyWidth;
};
inline constexpr DmsOwnedSet kPersonnelSets[] = {
    {"SEMPLOY", nullptr, "EMPLOYEE", 6},  {"SEMPPER", "EMPLOYEE", "PERSONEL", 6},
    {"SEMPHIST", "EMPLOYEE", "PAYHIST", 12}, {"SHISTLIN", "PAYHIST", "PAYLINE", 12},
    {"SHISTDED", "PAYHIST", "DEDUCT", 16}, {"SHISTERN", "PAYHIST", "EARNING", 15},
    {"SEMPACC", "EMPLOYEE", "ACCUM", 8},  {"SEMPDEP", "EMPLOYEE", "DEPOSIT", 6},
    {"SEMPGOAL", "EMPLOYEE", "GOAL", 6},  {"SEMPRATE", "EMPLOYEE", "PAYRATE", 6},
    {"SEMPYTD", "EMPLOYEE", "PAYYTD", 6}, {"SEMPREV", "EMPLOYEE", "REVIEW", 6},
    {"SEMPLEAV", "EMPLOYEE", "LEAVE", 6},
};
constexpr int DMS_PERSONNEL_NSETS = 13;
static_assert(sizeof(kPersonnelSets) / sizeof(kPersonnelSets[0]) == DMS_PERSONNEL_NSETS);

// The engine's set entries; `recs` is the engine's record array and `first`
// the index of EMPLOYEE in it.  Set i has member record first + i (the
// record types above are in the order of their sets).
#define DMS_PERSONNEL_SET(recs, first, i) \
  { kPersonnelSets[i].name, &recs[(first) + (i)], 0, kPersonnelSets[i].keyWidth, true }
#define DMS_PERSONNEL_SETS(recs, first)                                                                      \
  DMS_PERSONNEL_SET(recs, first, 0), DMS_PERSONNEL_SET(recs, first, 1), DMS_PERSONNEL_SET(recs, first, 2),   \
      DMS_PERSONNEL_SET(recs, first, 3), DMS_PERSONNEL_SET(recs, first, 4), DMS_PERSONNEL_SET(recs, first, 5), \
      DMS_PERSONNEL_SET(recs, first, 6), DMS_PERSONNEL_SET(recs, first, 7), DMS_PERSONNEL_SET(recs, first, 8), \
      DMS_PERSONNEL_SET(recs, first, 9), DMS_PERSONNEL_SET(recs, first, 10),                                 \
      DMS_PERSONNEL_SET(recs, first, 11), DMS_PERSONNEL_SET(recs, first, 12)

#endif
