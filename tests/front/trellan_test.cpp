// The built TRELLAN, run in a temporary directory: standard output, exit
// status and the -o/-e files, against texts written from the rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/front/expect.h"
#include "tests/support/harness.h"

namespace {

using Args = std::vector<std::string>;
using namespace expect;

std::string Show(const Args& args) {
  std::string s;
  for (const std::string& a : args) {
    if (!s.empty()) s += ' ';
    s.append(a, 0, 40);
  }
  return s;
}

class Trellan : public ::testing::Test {
 protected:
  RunResult Run(const Args& args, const std::string& input = "", const std::vector<std::string>& env = {}) {
    RunResult r = RunProgram("TRELLAN", args, dir_.path, input, env);
    // Standard error holds only the program's own reasons, never a
    // message of the package.
    for (size_t at = 0; at < r.err.size();) {
      EXPECT_EQ(r.err.compare(at, 9, "TRELLAN: "), 0) << Show(args) << "\n" << r.err;
      size_t end = r.err.find('\n', at);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return r;
  }
  std::string P(const std::string& name) { return dir_ / name; }
  TempDir dir_;
};

TEST_F(Trellan, NoArgumentsShowsTheUsageScreenAndFails) {
  // The pause reads one character, from an empty input or from a real one.
  for (const std::string& input : {std::string(), std::string("x"), std::string("\n"), std::string("abc\n")}) {
    RunResult r = Run({}, input);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, Start() + Usage()) << testing::PrintToString(input);
  }
}

TEST_F(Trellan, OptionsWithoutActionShowTheUsageScreenAndSucceed) {
  const Args cases[] = {
      {"-d"},
      {"-dX.DB"},
      {"-n"},
      {"-y"},
      {"-"},
      {"--", "-N"},
      {"-lLOG", "-sOLD", "-tNEW"},
      {"-d", "X.DB"},  // X.DB is a filespec, not the value
      {"A.RWF"},
      {"A.RWF", "-r"},  // after a filespec nothing is an option
      {"A.RWF", "-q"},
      {""},
  };
  for (const Args& args : cases) {
    RunResult r = Run(args, "k");
    EXPECT_EQ(r.status, 0) << Show(args);
    EXPECT_EQ(r.out, Start() + Usage() + Return(0)) << Show(args);
  }
  EXPECT_FALSE(FileExists(P("X.DB")));
}

// The help paragraphs, in their fixed order, each with its flag letter(s).
struct Paragraph {
  const char* letters;  // the groups of the letters that select it
  const char* text;
};
const Paragraph kParagraphs[] = {
    {"h",
     "The help option (-h) can be used to request additional information\n"
     "on each processing option by merely listing each option desired.\n\n"},
    {"r",
     "The report option (-r) generates a report file (.RWR) for each report\n"
     "format file (.RWF) specified at the end of the command line.\n\n"},
    {"c",
     "The convert option (-c) generates a new report format (.RWN) for each report\n"
     "format file (.RWF) specified on the end of the command line.  The new report\n"
     "format files should be renamed to .RWF after the conversion has been\n"
     "completed.\n\n"},
    {"u",
     "The upgrade option (-u) upgrades report writer specific data in a\n"
     "version 2.x or 3.x database to version 4.0 format.  This option should\n"
     "only be used when instructed by KORB.\n\n"},
    {"a",
     "The add option (-a) adds external report formats files (.RWF) to an\n"
     "existing VELMAR database.  This option allows for the exchange of\n"
     "report formats between VELMAR databases.\n\n"},
    {"p",
     "WARNING!! The purge option (-p) removes all report writer data including\n"
     "reports and report formats from a VELMAR database.  This option should\n"
     "only be used when instructed by KORB.\n\n"},
    {"x",
     "The export option (-x<filename>) writes only the report writer control\n"
     "information to the filename specified. The export file contains data value\n"
     "labels, report defaults and system level calculations.\n\n"},
    {"ij",
     "The import option (-i<filename>) read an export file into a VELMAR\n"
     "database.  This option excludes RWF and RPT information\n\n"},
    {"j",
     "The import option (-j<filename>) read an export file into a VELMAR\n"
     "database.  This option dos not exclude RWF and RPT information\n\n"},
    {"s",
     "The RWF source directory (-s<directory>) specifies where the existing\n"
     ".RWF, .RWA and .RWB files are for the upgrade or convert process.  If\n"
     "this option is not specified, the current directory is assumed.\n\n"},
    {"t",
     "The RWN target directory (-t<directory>) specifies where the new\n"
     ".RWN files should be created for the convert or upgrade process.  Also,\n"
     "the new .RWA and .RWB files will be placed in this directory for the\n"
     "upgrade process.  If this option is not specified, the current directory\n"
     "is assumed.\n\n"},
    {"d",
     "The database option (-d<filename>) specifies the filename of the\n"
     "VELMAR datbase to be used.  This option is only valid when the upgrade (-u),\n"
     "add (-a), purge (-p), import (-i), or export (-x) options are used.\n"
     "If not specified, the default database will be VELMAR01.DB in the current\n"
     "directory.\n\n"},
    {"l",
     "The logfile option (-l<filename>) specifies the log file for the\n"
     "VELMAR datbase to be used.  This option is only valid when the upgrade (-u),\n"
     "add (-a), purge (-p), import (-i), or export (-x) options are used.\n"
     "If not specified, the default is no log file.\n\n"},
    {"o",
     "The outputfile option (-o<filename>) specifies an output file to write\n"
     "all output.  If not specified, output will be written to the screen.\n\n"},
    {"e",
     "The errorfile option (-e<filename>) specifies the non fatal error log file\n"
     "to be used.  Only warnings will be logged to this file.  These messages\n"
     "will also appear in the complete program log.\n\n"},
    {"y",
     "The report formats will be converted using the payroll/personnel\n"
     "dictionary.  This option (-y) is only valid while using the convert\n"
     "(-c) option.\n\n"},
};

// The help screen for a set of flag letters.
std::string Help(const std::string& flags) {
  std::string out = Start();
  for (const Paragraph& p : kParagraphs)
    if (flags.find_first_of(p.letters) != std::string::npos) out += p.text;
  return out;
}

TEST_F(Trellan, HelpPrintsTheParagraphsOfTheFlagsSetInFixedOrder) {
  struct Case {
    Args args;
    std::string flags;
  };
  const Case cases[] = {
      {{"-h"}, "h"},
      {{"-H"}, "h"},
      {{"-hrc"}, "hrc"},
      {{"-cr", "-h"}, "hrc"},
      {{"-hj"}, "hj"},
      {{"-hi"}, "hi"},
      {{"-hn"}, "h"},
      {{"-hdX.DB"}, "hd"},
      {{"-hd"}, "hd"},
      {{"-h", "A.RWF", "-r"}, "h"},
      {{"-h", "-oOUT.TXT", "-eERR.TXT"}, "hoe"},
      // Every flag, given in the reverse of the paragraph order.
      {{"-y", "-eE", "-oO", "-lL", "-dD", "-tT", "-sS", "-jJ", "-xX", "-p", "-a", "-u", "-c", "-r", "-h"},
       "hrcuapxijstdloey"},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 0) << Show(c.args);
    EXPECT_EQ(r.out, Help(c.flags)) << Show(c.args);
  }
  // Help opens no file.
  EXPECT_FALSE(FileExists(P("OUT.TXT")));
  EXPECT_FALSE(FileExists(P("ERR.TXT")));
  EXPECT_FALSE(FileExists(P("O")));
}

TEST_F(Trellan, InvalidGroupStopsBeforeAnythingIsOpened) {
  struct Case {
    Args args;
    std::string bad;  // the group quoted
  };
  const std::string bytes("-\x01\x7f\x80\xff", 5);
  const Case cases[] = {
      {{"-q"}, "-q"},
      {{"-1"}, "-1"},
      {{"-?"}, "-?"},
      {{"-r?"}, "-r?"},
      {{"-rcq", "A.RWF"}, "-rcq"},
      {{"-h", "-q"}, "-q"},  // the parse fails before help is answered
      {{"-oOUT.TXT", "-eERR.TXT", "-Z"}, "-Z"},
      {{"-d", "-b", "-q"}, "-b"},
      {{bytes}, bytes},
      {{"-" + std::string(5000, 'z')}, "-" + std::string(5000, 'z')},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 2) << Show(c.args);
    EXPECT_EQ(r.out, BadOption("4000", "Invalid command line option " + c.bad + ".")) << Show(c.args);
  }
  EXPECT_FALSE(FileExists(P("OUT.TXT")));
  EXPECT_FALSE(FileExists(P("ERR.TXT")));
}

TEST_F(Trellan, OutputFileTakesAllOutputAsDosTextAndIsAppendedTo) {
  RunResult r = Run({"-oOUT.TXT", "-d"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  std::string once = Crlf(Start() + Usage() + Return(0));
  EXPECT_EQ(ReadFile(P("OUT.TXT")), once);
  // A second run appends; the name matches whatever its case.
  r = Run({"-oout.txt", "-n"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(P("OUT.TXT")), once + once);
  EXPECT_FALSE(FileExists(P("out.txt")));
  // An -o group without a value keeps the name given before it.
  r = Run({"-oOUT.TXT", "-o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(P("OUT.TXT")), once + once + once);
}

TEST_F(Trellan, WarningFileIsOpenedForAppendingAndLeftAsItWas) {
  WriteFile(P("ERR.TXT"), "earlier\r\n");
  RunResult r = Run({"-eERR.TXT", "-d"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Start() + Usage() + Return(0));
  EXPECT_EQ(ReadFile(P("ERR.TXT")), "earlier\r\n");

  r = Run({"-oOUT.TXT", "-eNEW.ERR"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(P("OUT.TXT")), Crlf(Start() + Usage() + Return(0)));
  EXPECT_TRUE(FileExists(P("NEW.ERR")));
  EXPECT_EQ(ReadFile(P("NEW.ERR")), "");
}

TEST_F(Trellan, FilesFollowDrivesSeparatorsAndCase) {
  TempDir x;
  ASSERT_EQ(mkdir((x / "Logs").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(P("Sub").c_str(), 0755), 0);
  const std::vector<std::string> env = {"RW_DRIVE_X=" + x.path};
  RunResult r = Run({"-oX:\\LOGS\\Run.Txt", "-eSUB/Warn.Txt", "-d"}, "", env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(x / "Logs/Run.Txt"), Crlf(Start() + Usage() + Return(0)));
  EXPECT_TRUE(FileExists(P("Sub/Warn.Txt")));
}

TEST_F(Trellan, UnopenableOutputFileIsReportedOnTheScreen) {
  ASSERT_EQ(mkdir(P("SUB").c_str(), 0755), 0);
  struct Case {
    Args args;
    std::string name;
  };
  const Case cases[] = {
      {{"-oNODIR\\OUT.TXT"}, "NODIR\\OUT.TXT"},
      {{"-oNODIR/OUT.TXT", "-d"}, "NODIR/OUT.TXT"},
      {{"-oSUB"}, "SUB"},
      {{"-o"}, ""},
      {{"-o", "-d"}, ""},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 2) << Show(c.args);
    EXPECT_EQ(r.out, BadOption("4001", "Unable to open output file " + c.name + ".")) << Show(c.args);
  }
  EXPECT_FALSE(FileExists(P("NODIR")));
}

TEST_F(Trellan, UnopenableWarningFileIsReportedWhereOutputGoes) {
  const std::string msg = "Error RWF4002 : Unable to open error file NODIR\\E.TXT.\n";
  RunResult r = Run({"-eNODIR\\E.TXT", "-d"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, msg);  // no banner
  r = Run({"-e"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "Error RWF4002 : Unable to open error file .\n");
  // With an output file the message goes into it.
  WriteFile(P("OUT.TXT"), "before\r\n");
  r = Run({"-oOUT.TXT", "-eNODIR\\E.TXT"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(P("OUT.TXT")), "before\r\n" + Crlf(msg));
}

TEST_F(Trellan, OutputFileThatCannotBeWrittenFailsTheRun) {
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  RunResult r = Run({"-o/dev/full", "-d"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "Error RWF4004 : Unable to write output file /dev/full.\n");
}

// The output file was opened before the warning file failed: it is still
// closed and checked, so a write it lost is told on the screen.
TEST_F(Trellan, OutputFileIsCheckedWhenTheWarningFileCannotBeOpened) {
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  RunResult r = Run({"-o/dev/full", "-eNODIR\\E.TXT"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "Error RWF4004 : Unable to write output file /dev/full.\n");
}

TEST_F(Trellan, ValueLongerThan143CharactersIsRefused) {
  for (char letter : std::string("dDeilostxj")) {
    std::string group = std::string("-") + letter + std::string(144, 'N');
    RunResult r = Run({group});
    EXPECT_EQ(r.status, 2) << letter;
    EXPECT_EQ(r.out, BadOption("4003", "Command line option " + group + " has a value longer than 143 characters."))
        << letter;
  }
  // 143 characters still fit; the run goes on as an option-only run.
  RunResult r = Run({"-d" + std::string(143, 'N')});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Start() + Usage() + Return(0));
  // The output file of a refused name is not created under a cut name.
  r = Run({"-o" + std::string(144, 'F'), "-d"});
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(FileExists(P(std::string(143, 'F'))));
  EXPECT_FALSE(FileExists(P(std::string(144, 'F'))));
}

TEST_F(Trellan, ArgumentsOfAnyBytesAndLengthAreSafe) {
  std::string all;
  for (int c = 1; c < 256; c++) all += static_cast<char>(c);
  const std::string huge(100000, 'A');
  // Filespecs of any kind: an option-only run shows the usage.
  Args specs = {all, huge, "A:" + huge, std::string(1, '\xff')};
  for (int i = 0; i < 2000; i++) specs.push_back(std::string("F").append(std::to_string(i)));
  RunResult r = Run(specs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Start() + Usage() + Return(0));
  // Values of any bytes that fit are taken as they are.
  r = Run({"-d" + all.substr(0, 143)});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Start() + Usage() + Return(0));
  // A huge value is refused, a huge bad group quoted whole.
  r = Run({"-d" + huge});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, BadOption("4003", "Command line option -d" + huge + " has a value longer than 143 characters."));
  const std::string bad = "-r" + std::string(100000, 'q');
  r = Run({bad});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, BadOption("4000", "Invalid command line option " + bad + "."));
  // Names of any bytes that cannot be opened are reported, not fatal.
  r = Run({"-o" + all.substr(0, 143)});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, BadOption("4001", "Unable to open output file " + all.substr(0, 143) + "."));
}

}  // namespace
