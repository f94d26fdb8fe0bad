// The screen texts of the report format utility, written out from its
// rules, for the end-to-end tests to compare against.
#ifndef RW_TESTS_FRONT_EXPECT_H
#define RW_TESTS_FRONT_EXPECT_H

#include <string>

namespace expect {

inline const std::string kBanner = "Report Writer Format Utility (TRELLAN) v4.12.18\n\n";

// What every run that gets past its files prints first.
inline std::string Start() { return "\n" + kBanner + "\n"; }

// The usage screen up to and including the "<more>" pause.
inline std::string UsageHead() {
  return "\nUsage: TRELLAN [-options...] [files...]\n\n "
         "Options are:\n"
         "    -r = Create report text file,\n"
         "    -c = Convert a report format to VELMAR v4.0 report format,\n"
         "    -u = Upgrade reports in database to v4.0 format,\n"
         "    -n = Convert reports using payroll dictionary,\n"
         "    -y = Convert reports using payroll/personnel dictionary,\n"
         "    -a = Add report formats to VELMAR database,\n"
         "    -p = Purge report writer data from database,\n"
         "    -x<export file> = Export report writer data from database,\n"
         "    -i<import file> = Import report writer data to database (subset),\n"
         "    -j<import file> = Import report writer data to database,\n"
         "    -d<database file> = VELMAR database file,\n"
         "\n"
         "    -l<log file> = VELMAR database log file,\n"
         "    -e<user error message file> = Create file containing User Warnings,\n"
         "    -o<output message file> = Create file containing program output,\n"
         "    -s<source directory> = Directory for source RWF,RWA,RWB files,\n"
         "    -t<target directory> = Directory for upgraded RWN,RNA,RNB files,\n"
         "\n"
         "    -h = More help on program options.\n"
         "<more>";
}

// The usage screen after the pause.
inline std::string UsageTail() {
  return " files,... = List of.RWF files to report, convert or add. Wildcards may be used.\n"
         " \n\n"
         "Return values:\n"
         "    0 - Successful completion.\n"
         "    1 - Warnings encountered. Check error output.\n"
         "    2 - Fatal error encountered.\n\n";
}

inline std::string Usage() { return UsageHead() + UsageTail(); }

inline std::string Return(int rc) { return "\nRETURN = " + std::to_string(rc); }

// The screen of a run stopped by a bad option group.
inline std::string BadOption(const std::string& number, const std::string& text) {
  return kBanner + "\n" + "Error RWF" + number + " : " + text + "\n";
}

}  // namespace expect

#endif
