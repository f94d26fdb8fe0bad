// A generator of sample personnel and payroll data: CSV files in the form
// `rwadmin load` reads (tools/csvload.h), the same bytes for the same seed
// and size on every machine.
//
//   mkpersonnel [--seed=S] [--periods=P] EMPLOYEES DIR
//
// writes into DIR (which must exist) EMPLOYEE.csv, PERSONEL.csv,
// PAYRATE.csv, PAYHIST.csv, PAYLINE.csv, DEDUCT.csv, EARNING.csv, ACCUM.csv,
// PAYYTD.csv and LABELS.csv for EMPLOYEES employees (1..999999, EMPNO 1..EMPLOYEES) in
// eight departments, each with P pay periods (default 26, bi-weekly checks
// of 1995 beginning 01/06/1995, CHECKNO 1..P).  Amounts are whole cents,
// so every figure adds up exactly:
//   GROSS = GROSSERN = REGEARN + OVTPAY
//   NET   = GROSS - FWT - FICA - MEDI - SWT - DEDUCT
//   DEDUCT = the sum of the check's DEDUCT records (codes 401K, MED, UNIO)
//   EARNING: REG with REGEARN, OVT with OVTPAY when there was overtime
//   PAYLINE: one line of AMOUNT for each EARNING, so a check's lines add
//            up to its GROSS
//   ACCUM 01 = the year's GROSS, 02 its FWT, 03 its NET; PAYYTD = 01
// Terminated employees (STATUS T) have a TERMDT and are paid all the same.
// LABELS.csv holds the value labels of DEPT, DEPTNO (the department names)
// and STATUS (Active, Terminated).
#ifndef RW_TOOLS_SAMPLEDATA_H
#define RW_TOOLS_SAMPLEDATA_H

#include <cstdint>
#include <string>

// Writes the files into `dir`, making it and its parents when missing;
// false with `err` set when the directory or a file cannot be written.
[[nodiscard]] bool WritePersonnelSample(const std::string& dir, long employees, int periods, uint64_t seed, std::string& err);

// The whole program; 0 done, 1 a file could not be written, 2 a usage error.
int MkPersonnelMain(int argc, char** argv);

#endif
