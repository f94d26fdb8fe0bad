// The option grammar: ParseOption over groups, from cleared settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/settings.h"
#include "front/trellan.h"

namespace {

// Every setting an option group can touch, as plain values.
struct Settings {
  int report = 0, convert = 0, upgrade = 0, add = 0, purge = 0, exportf = 0, importf = 0, importall = 0;
  int personnel = 0, help = 0, database = 0, logfile = 0, errorfile = 0, outputfile = 0, indir = 0, outdir = 0;
  std::string db, log, err, out, exp, imp, src, dst;
  bool operator==(const Settings&) const = default;
};

void PrintTo(const Settings& s, std::ostream* os) {
  *os << "r" << s.report << " c" << s.convert << " u" << s.upgrade << " a" << s.add << " p" << s.purge << " x"
      << s.exportf << " i" << s.importf << " j" << s.importall << " y" << s.personnel << " h" << s.help << " d"
      << s.database << " l" << s.logfile << " e" << s.errorfile << " o" << s.outputfile << " s" << s.indir << " t"
      << s.outdir << " db='" << s.db << "' log='" << s.log << "' err='" << s.err << "' out='" << s.out << "' exp='"
      << s.exp << "' imp='" << s.imp << "' src='" << s.src << "' dst='" << s.dst << "'";
}

Settings Current() {
  Settings s;
  s.report = bReport, s.convert = bConvert, s.upgrade = bUpgrade, s.add = bAddRwf, s.purge = bPurge;
  s.exportf = bExportFile, s.importf = bImportFile, s.importall = bImportAll, s.personnel = bPersonnel;
  s.help = bHelp, s.database = bDatabase, s.logfile = bLogfile, s.errorfile = bErrorFile;
  s.outputfile = bOutputFile, s.indir = bInputRwfDir, s.outdir = bOutputRwfDir;
  s.db = szDBFilename, s.log = szLogFilename, s.err = szErrorFilename, s.out = szOutputFilename;
  s.exp = szExportFilename, s.imp = szImportFilename, s.src = szInputRwfDir, s.dst = szOutputRwfDir;
  return s;
}

// Parses the groups in order from cleared settings; the result of each.
std::vector<int> ParseAll(const std::vector<std::string>& groups) {
  ClearSettings();
  std::vector<int> rc;
  for (const std::string& g : groups) rc.push_back(ParseOption(g.c_str()));
  return rc;
}

struct GrammarCase {
  std::vector<std::string> groups;
  Settings want;  // every group must be accepted
};

Settings With(void (*edit)(Settings&)) {
  Settings s;
  edit(s);
  return s;
}

TEST(ParseOption, AcceptedGroupsSetTheirFlagsAndValues) {
  const GrammarCase cases[] = {
      {{"-r"}, With([](Settings& s) { s.report = 1; })},
      {{"-R"}, With([](Settings& s) { s.report = 1; })},
      {{"-rc"}, With([](Settings& s) { s.report = s.convert = 1; })},
      {{"-r-c"}, With([](Settings& s) { s.report = s.convert = 1; })},
      {{"--r"}, With([](Settings& s) { s.report = 1; })},
      {{"-"}, Settings{}},
      {{"---"}, Settings{}},
      {{"-n"}, Settings{}},
      {{"-N"}, Settings{}},
      {{"-AUPH"}, With([](Settings& s) { s.add = s.upgrade = s.purge = s.help = 1; })},
      {{"-y"}, With([](Settings& s) { s.personnel = 1; })},
      {{"-yn"}, With([](Settings& s) { s.personnel = 1; })},
      {{"-ny"}, With([](Settings& s) { s.personnel = 1; })},
      {{"-y", "-n"}, With([](Settings& s) { s.personnel = 1; })},
      {{"-dC:\\DB\\X.DB"}, With([](Settings& s) { s.database = 1, s.db = "C:\\DB\\X.DB"; })},
      {{"-DmiXed.Db"}, With([](Settings& s) { s.database = 1, s.db = "miXed.Db"; })},
      {{"-rdX.DB"}, With([](Settings& s) { s.report = s.database = 1, s.db = "X.DB"; })},
      // The value is the whole rest of the group, option letters included.
      {{"-drc"}, With([](Settings& s) { s.database = 1, s.db = "rc"; })},
      {{"-d-q?"}, With([](Settings& s) { s.database = 1, s.db = "-q?"; })},
      {{"-d"}, With([](Settings& s) { s.database = 1; })},
      {{"-dA", "-d"}, With([](Settings& s) { s.database = 1, s.db = "A"; })},
      {{"-dA", "-dB"}, With([](Settings& s) { s.database = 1, s.db = "B"; })},
      {{"-r", "-c", "-r"}, With([](Settings& s) { s.report = s.convert = 1; })},
      {{"-lLOG.TXT"}, With([](Settings& s) { s.logfile = 1, s.log = "LOG.TXT"; })},
      {{"-eERR.TXT"}, With([](Settings& s) { s.errorfile = 1, s.err = "ERR.TXT"; })},
      {{"-oOUT.TXT"}, With([](Settings& s) { s.outputfile = 1, s.out = "OUT.TXT"; })},
      {{"-o"}, With([](Settings& s) { s.outputfile = 1; })},
      {{"-e"}, With([](Settings& s) { s.errorfile = 1; })},
      {{"-xEXP.DAT"}, With([](Settings& s) { s.exportf = 1, s.exp = "EXP.DAT"; })},
      {{"-iIMP.DAT"}, With([](Settings& s) { s.importf = 1, s.imp = "IMP.DAT"; })},
      {{"-jIMP.DAT"}, With([](Settings& s) { s.importf = s.importall = 1, s.imp = "IMP.DAT"; })},
      {{"-iA", "-jB"}, With([](Settings& s) { s.importf = s.importall = 1, s.imp = "B"; })},
      {{"-J"}, With([](Settings& s) { s.importf = s.importall = 1; })},
      {{"-sOLD\\"}, With([](Settings& s) { s.indir = 1, s.src = "OLD\\"; })},
      {{"-Tnew/dir"}, With([](Settings& s) { s.outdir = 1, s.dst = "new/dir"; })},
      {{"-rs", "-tX"}, With([](Settings& s) { s.report = s.indir = s.outdir = 1, s.dst = "X"; })},
      // 143 characters is the longest value a buffer holds.
      {{"-d" + std::string(143, 'V')}, With([](Settings& s) { s.database = 1, s.db = std::string(143, 'V'); })},
      {{"-rx" + std::string(143, 'v')}, With([](Settings& s) {
         s.report = s.exportf = 1;
         s.exp = std::string(143, 'v');
       })},
  };
  for (const GrammarCase& c : cases) {
    std::vector<int> rc = ParseAll(c.groups);
    std::string label = c.groups[0] + (c.groups.size() > 1 ? " ..." : "");
    EXPECT_EQ(rc, std::vector<int>(c.groups.size(), 0)) << label;
    EXPECT_EQ(Current(), c.want) << label;
  }
}

TEST(ParseOption, FirstUnknownCharacterRefusesTheGroup) {
  // Letters before the bad character keep their effect; nothing after it is
  // looked at.
  struct Case {
    std::string group;
    Settings before_bad;
  };
  const Case cases[] = {
      {"-q", Settings{}},
      {"-1", Settings{}},
      {"-?", Settings{}},
      {"-b", Settings{}},
      {"-z", Settings{}},
      {"-Q", Settings{}},
      {"- ", Settings{}},
      {"-r?c", With([](Settings& s) { s.report = 1; })},
      {"-rqdX", With([](Settings& s) { s.report = 1; })},
      {std::string("-\xe9"), Settings{}},
      {std::string("-r\x81"), With([](Settings& s) { s.report = 1; })},
      {std::string("-r\x7f"), With([](Settings& s) { s.report = 1; })},
  };
  for (const Case& c : cases) {
    ClearSettings();
    EXPECT_EQ(ParseOption(c.group.c_str()), -1) << c.group;
    EXPECT_EQ(Current(), c.before_bad) << c.group;
  }
}

TEST(ParseOption, ValueLongerThanTheBufferIsRefusedNotCut) {
  // A cut name could name another file, so the group is refused and the
  // buffer keeps its earlier content.
  for (char letter : std::string("deilostxjDEILOSTXJ")) {
    ClearSettings();
    ASSERT_EQ(ParseOption((std::string("-") + letter + "KEEP").c_str()), 0) << letter;
    Settings kept = Current();
    std::string group = std::string("-") + letter + std::string(144, 'L');
    EXPECT_EQ(ParseOption(group.c_str()), -2) << letter;
    EXPECT_EQ(Current(), kept) << letter;
  }
  ClearSettings();
  std::string huge = "-rd" + std::string(1 << 20, 'H');
  EXPECT_EQ(ParseOption(huge.c_str()), -2);
  EXPECT_EQ(std::string(szDBFilename), "");
}

TEST(ClearSettings, ResetsEveryFlagBufferAndTheWarningState) {
  for (const char* g : {"-rcuapyhn", "-dD", "-lL", "-eE", "-oO", "-xX", "-jJ", "-sS", "-tT"})
    ASSERT_EQ(ParseOption(g), 0) << g;
  nPgmRtn = 1;
  ClearSettings();
  EXPECT_EQ(Current(), Settings{});
  EXPECT_EQ(nPgmRtn, 0);
  EXPECT_EQ(fpMsg, nullptr);
  EXPECT_EQ(fpErr, nullptr);
}

}  // namespace
