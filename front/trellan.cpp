// main() of the report format utility: option groups, help, output and
// warning files, banner, dispatch and return code.
#include "front/trellan.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "db/rwfpdb.h"
#include "front/msg.h"
#include "front/rwfprwf.h"
#include "front/settings.h"
#include "platform/cmderr.h"
#include "platform/console.h"
#include "platform/field.h"

// What an option letter does: the flags it sets and the buffer its value
// goes into (null for letters without a value).
struct OptionLetter {
  char letter;
  int16_t* flag1;
  int16_t* flag2;
  char* value;
};

static const OptionLetter kOptions[] = {
    {'-', nullptr, nullptr, nullptr},
    {'a', &bAddRwf, nullptr, nullptr},
    {'c', &bConvert, nullptr, nullptr},
    {'d', &bDatabase, nullptr, szDBFilename},
    {'e', &bErrorFile, nullptr, szErrorFilename},
    {'h', &bHelp, nullptr, nullptr},
    {'i', &bImportFile, nullptr, szImportFilename},
    {'j', &bImportFile, &bImportAll, szImportFilename},
    {'l', &bLogfile, nullptr, szLogFilename},
    {'n', nullptr, nullptr, nullptr},
    {'o', &bOutputFile, nullptr, szOutputFilename},
    {'p', &bPurge, nullptr, nullptr},
    {'r', &bReport, nullptr, nullptr},
    {'s', &bInputRwfDir, nullptr, szInputRwfDir},
    {'t', &bOutputRwfDir, nullptr, szOutputRwfDir},
    {'u', &bUpgrade, nullptr, nullptr},
    {'x', &bExportFile, nullptr, szExportFilename},
    {'y', &bPersonnel, nullptr, nullptr},
};

static const OptionLetter* find_option(char c) {
  char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const OptionLetter& o : kOptions)
    if (o.letter == lc) return &o;
  return nullptr;
}

int16_t ParseOption(const char* arg) {
  for (const char* p = arg; *p; p++) {
    const OptionLetter* o = find_option(*p);
    if (o == nullptr) return -1;
    if (o->value != nullptr && std::strlen(p + 1) > static_cast<size_t>(RW_NAMELEN)) return -2;
    if (o->flag1) *o->flag1 = 1;
    if (o->flag2) *o->flag2 = 1;
    if (o->value != nullptr) {
      // A value is the rest of the argument; with nothing after the letter
      // the buffer keeps what it had.
      if (p[1] != '\0') str_copy(o->value, RW_NAMEBUF, p + 1);
      return 0;
    }
  }
  return 0;
}

static const char* const kUsageHead[] = {
    "\nUsage: TRELLAN [-options...] [files...]\n\n ",
    "Options are:\n",
    "    -r = Create report text file,\n",
    "    -c = Convert a report format to VELMAR v4.0 report format,\n",
    "    -u = Upgrade reports in database to v4.0 format,\n",
    "    -n = Convert reports using payroll dictionary,\n",
    "    -y = Convert reports using payroll/personnel dictionary,\n",
    "    -a = Add report formats to VELMAR database,\n",
    "    -p = Purge report writer data from database,\n",
    "    -x<export file> = Export report writer data from database,\n",
    "    -i<import file> = Import report writer data to database (subset),\n",
    "    -j<import file> = Import report writer data to database,\n",
    "    -d<database file> = VELMAR database file,\n",
    "\n",
    "    -l<log file> = VELMAR database log file,\n",
    "    -e<user error message file> = Create file containing User Warnings,\n",
    "    -o<output message file> = Create file containing program output,\n",
    "    -s<source directory> = Directory for source RWF,RWA,RWB files,\n",
    "    -t<target directory> = Directory for upgraded RWN,RNA,RNB files,\n",
    "\n",
    "    -h = More help on program options.\n",
    "<more>",
};

static const char* const kUsageTail[] = {
    " files,... = List of.RWF files to report, convert or add. Wildcards may be used.\n",
    " \n\n",
    "Return values:\n",
    "    0 - Successful completion.\n",
    "    1 - Warnings encountered. Check error output.\n",
    "    2 - Fatal error encountered.\n\n",
};

int16_t ShowUsage() {
  for (const char* line : kUsageHead) PrintMsg("%s", line);
  if (fpMsg != nullptr) (void)dos_fflush(fpMsg);  // a lost write is told by the close at the end
  dos_getkey();  // the "<more>" pause: one character, whatever it is
  for (const char* line : kUsageTail) PrintMsg("%s", line);
  return 0;
}

// A help paragraph: the flag that selects it and its lines.
struct HelpParagraph {
  int16_t* flag;
  const char* text;
};

// The texts are the package's own, spellings included ("dos not",
// "datbase"): scripts and users compare them with the old screens.
static const HelpParagraph kHelp[] = {
    {&bHelp,
     "The help option (-h) can be used to request additional information\n"
     "on each processing option by merely listing each option desired.\n\n"},
    {&bReport,
     "The report option (-r) generates a report file (.RWR) for each report\n"
     "format file (.RWF) specified at the end of the command line.\n\n"},
    {&bConvert,
     "The convert option (-c) generates a new report format (.RWN) for each report\n"
     "format file (.RWF) specified on the end of the command line.  The new report\n"
     "format files should be renamed to .RWF after the conversion has been\n"
     "completed.\n\n"},
    {&bUpgrade,
     "The upgrade option (-u) upgrades report writer specific data in a\n"
     "version 2.x or 3.x database to version 4.0 format.  This option should\n"
     "only be used when instructed by KORB.\n\n"},
    {&bAddRwf,
     "The add option (-a) adds external report formats files (.RWF) to an\n"
     "existing VELMAR database.  This option allows for the exchange of\n"
     "report formats between VELMAR databases.\n\n"},
    {&bPurge,
     "WARNING!! The purge option (-p) removes all report writer data including\n"
     "reports and report formats from a VELMAR database.  This option should\n"
     "only be used when instructed by KORB.\n\n"},
    {&bExportFile,
     "The export option (-x<filename>) writes only the report writer control\n"
     "information to the filename specified. The export file contains data value\n"
     "labels, report defaults and system level calculations.\n\n"},
    {&bImportFile,
     "The import option (-i<filename>) read an export file into a VELMAR\n"
     "database.  This option excludes RWF and RPT information\n\n"},
    {&bImportAll,
     "The import option (-j<filename>) read an export file into a VELMAR\n"
     "database.  This option dos not exclude RWF and RPT information\n\n"},
    {&bInputRwfDir,
     "The RWF source directory (-s<directory>) specifies where the existing\n"
     ".RWF, .RWA and .RWB files are for the upgrade or convert process.  If\n"
     "this option is not specified, the current directory is assumed.\n\n"},
    {&bOutputRwfDir,
     "The RWN target directory (-t<directory>) specifies where the new\n"
     ".RWN files should be created for the convert or upgrade process.  Also,\n"
     "the new .RWA and .RWB files will be placed in this directory for the\n"
     "upgrade process.  If this option is not specified, the current directory\n"
     "is assumed.\n\n"},
    {&bDatabase,
     "The database option (-d<filename>) specifies the filename of the\n"
     "VELMAR datbase to be used.  This option is only valid when the upgrade (-u),\n"
     "add (-a), purge (-p), import (-i), or export (-x) options are used.\n"
     "If not specified, the default database will be VELMAR01.DB in the current\n"
     "directory.\n\n"},
    {&bLogfile,
     "The logfile option (-l<filename>) specifies the log file for the\n"
     "VELMAR datbase to be used.  This option is only valid when the upgrade (-u),\n"
     "add (-a), purge (-p), import (-i), or export (-x) options are used.\n"
     "If not specified, the default is no log file.\n\n"},
    {&bOutputFile,
     "The outputfile option (-o<filename>) specifies an output file to write\n"
     "all output.  If not specified, output will be written to the screen.\n\n"},
    {&bErrorFile,
     "The errorfile option (-e<filename>) specifies the non fatal error log file\n"
     "to be used.  Only warnings will be logged to this file.  These messages\n"
     "will also appear in the complete program log.\n\n"},
    {&bPersonnel,
     "The report formats will be converted using the payroll/personnel\n"
     "dictionary.  This option (-y) is only valid while using the convert\n"
     "(-c) option.\n\n"},
};

void ShowHelp() {
  std::fputs("\n", stdout);
  std::fputs(szBanner, stdout);
  std::fputs("\n", stdout);
  for (const HelpParagraph& h : kHelp)
    if (*h.flag) std::fputs(h.text, stdout);
  std::fflush(stdout);
}

// Closes the output file, then the warning file (each only if it was
// opened).  A file whose writes did not all reach the disk would otherwise
// pass for a complete log, so the loss is told on the screen and the run
// fails.  Returns the return code.
static int CloseRunFiles(int rc) {
  if (bOutputFile) {
    int bad = dos_fclose(fpMsg);
    fpMsg = nullptr;
    if (bad != 0) {
      PrintMsg("Error RWF4004 : Unable to write output file %s.\n", szOutputFilename);
      rc = 2;
    }
  }
  if (bErrorFile && fpErr != nullptr) {
    int bad = dos_fclose(fpErr);
    fpErr = nullptr;
    if (bad != 0) {
      PrintMsg("Error RWF4005 : Unable to write error file %s.\n", szErrorFilename);
      rc = 2;
    }
  }
  return rc;
}

namespace {

int trellan_run(int argc, char** argv) {
  ClearSettings();

  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    int16_t r = ParseOption(argv[i]);
    if (r != 0) {
      PrintMsg("%s", szBanner);
      PrintMsg("\n");
      if (r == -2)
        PrintMsg("Error RWF4003 : Command line option %s has a value longer than %d characters.\n", argv[i],
                 RW_NAMELEN);
      else
        PrintMsg("Error RWF4000 : Invalid command line option %s.\n", argv[i]);
      return 2;
    }
  }

  if (bHelp) {
    ShowHelp();
    return 0;
  }

  if (bOutputFile) {
    fpMsg = dos_fopen(szOutputFilename, "a");
    if (fpMsg == nullptr) {
      PrintMsg("%s", szBanner);
      PrintMsg("\n");
      PrintMsg("Error RWF4001 : Unable to open output file %s.\n", szOutputFilename);
      PrintFileReason(szOutputFilename);
      return 2;
    }
  }
  if (bErrorFile) {
    fpErr = dos_fopen(szErrorFilename, "a");
    if (fpErr == nullptr) {
      PrintMsg("Error RWF4002 : Unable to open error file %s.\n", szErrorFilename);
      PrintFileReason(szErrorFilename);
      // The output file already holds this message: it is closed and
      // checked like at the end of a run, so a lost write is still told.
      return CloseRunFiles(2);
    }
  }

  PrintMsg("\n");
  PrintMsg("%s", szBanner);
  PrintMsg("\n");

  if (argc <= 1) {
    (void)ShowUsage();  // always 0: without arguments the run ends with 2
    return 2;
  }

  int count = argc - i;
  char** args = argv + i;
  int16_t result;
  if (bUpgrade || bAddRwf || bImportFile || bExportFile || bPurge)
    result = ProcessDB(count, args);
  else if (bConvert || bReport)
    result = ProcessRwfs(count, args);
  else
    result = ShowUsage();

  int rc = result != 0 ? 2 : (nPgmRtn != 0 ? 1 : 0);
  PrintMsg("\nRETURN = %d", rc);
  return CloseRunFiles(rc);
}

}  // namespace

int TrellanMain(int argc, char** argv) {
  cmd_program("TRELLAN", nullptr);
  // Messages that could not reach standard output: a fatal error (2), as
  // an output file that cannot be written is.
  return cmd_finish_output(trellan_run(argc, argv), 2);
}
