// Run settings of the report format utility, and its message routines.
//
// The settings are process-wide: main() clears them, the option groups of
// the command line fill them, and every part of the utility reads them.
// Name buffers hold at most RW_NAMELEN characters and a terminating NUL.
#ifndef RW_FRONT_SETTINGS_H
#define RW_FRONT_SETTINGS_H

#include <cstdint>

#include "platform/dosfile.h"

constexpr int RW_NAMELEN = 143;       // longest name an option may carry
constexpr int RW_NAMEBUF = RW_NAMELEN + 1;

// Banner text printed at the start of every run (and stored in the
// database's upgrade marker).
extern const char* const szBanner;

extern int16_t nPgmRtn;  // 0 at start; 1 after the first warning

extern int16_t bReport, bConvert, bUpgrade, bAddRwf, bPurge, bExportFile, bImportFile, bImportAll;
extern int16_t bPersonnel, bHelp, bDatabase, bLogfile, bErrorFile, bOutputFile, bInputRwfDir, bOutputRwfDir;

extern char szDBFilename[RW_NAMEBUF];
extern char szLogFilename[RW_NAMEBUF];
extern char szErrorFilename[RW_NAMEBUF];
extern char szOutputFilename[RW_NAMEBUF];
extern char szExportFilename[RW_NAMEBUF];
extern char szImportFilename[RW_NAMEBUF];
extern char szInputRwfDir[RW_NAMEBUF];
extern char szOutputRwfDir[RW_NAMEBUF];

extern DosFile* fpMsg;  // the output file (-o) while open
extern DosFile* fpErr;  // the warning file (-e) while open

// Sets every flag, name buffer and nPgmRtn to 0 or empty.  Streams are
// forgotten, not closed.
void ClearSettings();

#endif
