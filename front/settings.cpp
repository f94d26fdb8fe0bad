// The process-wide run settings; see settings.h.
#include "front/settings.h"

const char* const szBanner = "Report Writer Format Utility (TRELLAN) v4.12.18\n\n";

int16_t nPgmRtn;
int16_t bReport, bConvert, bUpgrade, bAddRwf, bPurge, bExportFile, bImportFile, bImportAll;
int16_t bPersonnel, bHelp, bDatabase, bLogfile, bErrorFile, bOutputFile, bInputRwfDir, bOutputRwfDir;
char szDBFilename[RW_NAMEBUF];
char szLogFilename[RW_NAMEBUF];
char szErrorFilename[RW_NAMEBUF];
char szOutputFilename[RW_NAMEBUF];
char szExportFilename[RW_NAMEBUF];
char szImportFilename[RW_NAMEBUF];
char szInputRwfDir[RW_NAMEBUF];
char szOutputRwfDir[RW_NAMEBUF];
DosFile* fpMsg;
DosFile* fpErr;

void ClearSettings() {
  nPgmRtn = 0;
  bReport = bConvert = bUpgrade = bAddRwf = bPurge = bExportFile = bImportFile = bImportAll = 0;
  bPersonnel = bHelp = bDatabase = bLogfile = bErrorFile = bOutputFile = bInputRwfDir = bOutputRwfDir = 0;
  szDBFilename[0] = szLogFilename[0] = szErrorFilename[0] = szOutputFilename[0] = '\0';
  szExportFilename[0] = szImportFilename[0] = szInputRwfDir[0] = szOutputRwfDir[0] = '\0';
  fpMsg = nullptr;
  fpErr = nullptr;
}
