// rwrun as a user runs it: a site with a database of three employees, the
// sample report, the result shown and the report on standard output.
#include "tools/rwrun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

const char* const kPassword = "RWRUNPW";

struct Site {
  TempDir dir;
  std::string c = dir / "c", velmar = dir / "c/VELMAR";
  std::vector<std::string> env = {"RW_DB_PASSWORD=" + std::string(kPassword), "RW_DB_USER=",
                                  "RW_DB_CONFIG=" + dir.path + "/no.conf", "IACA=", "DEBUG=", "LGN=", "RW_DRIVE_C="};
  Site() {
    ::mkdir(c.c_str(), 0755);
    ::mkdir(velmar.c_str(), 0755);
    WriteFile(velmar + "/VELMAR.ENV", "CCC   ");
    std::string db = velmar + "/VELMAR01.DB";
    EXPECT_EQ(RunProgram("rwadmin", {"create", db}, dir.path, "", env).status, 0);
    WriteFile(dir / "users.txt", "lastuser|ABC|MASTER|MASTER|AB CD EF\n");
    EXPECT_EQ(RunProgram("rwadmin", {"load", db, dir / "users.txt"}, dir.path, "", env).status, 0);
    std::string data = dir / "data";
    ::mkdir(data.c_str(), 0755);
    WriteFile(data + "/EMPLOYEE.csv", "EMPNO,LNAME\n1,Garcia\n2,Lee\n");
    WriteFile(data + "/PAYHIST.csv", "EMPNO,CHECKNO,GROSSERN\n1,1,12.50\n2,2,7\n");
    EXPECT_EQ(RunProgram("rwadmin", {"load", db, data}, dir.path, "", env).status, 0);
    for (const char* f : {"SALDRIMO.RWA", "SALDRIMO.RWB", "PAYLIST.RWF"})
      WriteFile(velmar + "/" + f, ReadFile(std::string(RW_SOURCE_DIR) + "/samples/" + f));
  }
  RunResult Run(std::vector<std::string> args) const {
    return RunProgram("rwrun", args, dir.path, "", env);
  }
};

TEST(Rwrun, ShowsTheReportAndTellsTheResult) {
  Site s;
  RunResult r = s.Run({"--site=" + s.c, "--login=ABCDEF0000000000", s.velmar + "/PAYLIST.RWF"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "rwrun: result 0: report written\n");
  EXPECT_EQ(r.out, ReadFile(s.velmar + "/boskdat.ABC"));
  EXPECT_NE(r.out.find("       1 Garcia                             12.50\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TOTAL                                       19.50\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(s.velmar + "/boskin.ABC"), "; written by rwrun\r\nREPORT=R:\\PAYLIST.RWF\r\n");
  // --output copies it; standard output stays empty.
  r = s.Run({"--site=" + s.c, "--login=ABCDEF0000000000", "--output=" + (s.dir / "pay.txt"), s.velmar + "/PAYLIST.RWF"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(s.dir / "pay.txt"), ReadFile(s.velmar + "/boskdat.ABC"));
  // A copy that cannot be made (no such directory) fails and leaves nothing.
  r = s.Run({"--site=" + s.c, "--login=ABCDEF0000000000", "--output=" + (s.dir / "none/pay.txt"),
             s.velmar + "/PAYLIST.RWF"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("rwrun: cannot write " + (s.dir / "none/pay.txt")), std::string::npos) << r.err;
}

TEST(Rwrun, FailuresEndWithTheirStatusAndMeaning) {
  Site s;
  WriteFile(s.dir / "BAD.RWF", "not a report format\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // what standard error says (after what the driver said)
  } const cases[] = {
      // A file that is no report format: the driver's load fails.
      {{"--login=ABCDEF0000000000", "BAD"}, 1, "rwrun: result 3: VELMAR.ENV, the request file, the report format"},
      // Another suffix than the login's: the driver read another request file.
      {{"--login=ABCDEF0000000000", "--suffix=XYZ", "PAYLIST"}, 1, "rwrun: the driver did not read boskin.XYZ"},
      {{"--login=SHORT", "PAYLIST"}, 2, "rwrun: --login takes 16 characters"},
      {{"--suffix=../", "PAYLIST"}, 2, "rwrun: --suffix takes 1 to 3 characters"},
      {{"--page-width=19", "PAYLIST"}, 2, "rwrun: --page-width takes 20 to 255"},
      {{}, 2, "rwrun: no report format file given"},
      {{"--bogus", "PAYLIST"}, 2, "rwrun: unknown option"},
      {{"--login=ABCDEF0000000000", "NONE.RWF"}, 2, "rwrun: cannot read"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--site=" + s.c};
    for (const std::string& a : c.args) args.push_back(a == "PAYLIST" ? s.velmar + "/PAYLIST.RWF" : a == "BAD" ? s.dir / "BAD.RWF" : a);
    RunResult r = s.Run(args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  RunResult r = s.Run({"--version"});
  EXPECT_EQ(r.out, std::string("rwrun ") + RW_VERSION + "\n");
}

}  // namespace
