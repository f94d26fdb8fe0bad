// BOSK run as its caller runs it: the start-up paths, their messages and
// the result character left in the communication area file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/driver/boskfix.h"

namespace {
// Records for "rwadmin load": suffix ABC for login key "AB CD EF".
const char* const kUsers = "lastuser|ABC|MASTER|MASTER|AB CD EF\nprofile|MASTER|MASTER|50=15\n";
const char* const kId = "/I=ABCDEF0123456789";  // 16 characters after /I=

struct Site : BoskSite {
  explicit Site(const char* users = kUsers) {
    WriteEnv("CCC   ");
    MakeDb(users);
    CopySample("PAYLIST.RWF");
    CopySample("SALDRIMO.RWA");
    CopySample("SALDRIMO.RWB");
  }
};

TEST(BoskStartup, VersionPrintsTheRevisionAndTouchesNothing) {
  BoskSite s;  // no VELMAR.ENV, no database
  RunResult r = s.Run({"-s", "/version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\n Report Writer (BOSK) --> Revision Nbr. 04.02.32Z\n");
  EXPECT_FALSE(FileExists(s.ica));
}

TEST(BoskStartup, HelpNamesTheStandInsAndTouchesNothing) {
  BoskSite s;
  RunResult r = s.Run({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* part : {"usage: BOSK", "RW_ICA", "VELMAR.ENV", "boskin.<suffix>", "REPORT=path", "USER", "lock wait"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  EXPECT_FALSE(FileExists(s.ica));
}

TEST(BoskStartup, ToolsPrintsTheToolsVersionAndGoesOn) {
  BoskSite s;
  RunResult r = s.Run({"/tools"});
  EXPECT_EQ(r.out, "\nTOOLS VERSION = 04.02.04\nUnable to read VELMAR.ENV file.\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(s.Result(), '3');
}

TEST(BoskStartup, FailuresLeaveTheirResultCharacter) {
  struct Case {
    const char* what;
    std::string env;  // VELMAR.ENV
    std::vector<std::string> args, vars;
    const char* out;
    char result;
  };
  const Case cases[] = {
      {"VELMAR.ENV of 5 bytes", "CCC  ", {kId}, {}, "Unable to read VELMAR.ENV file.\n", '3'},
      {"wrong password", "CCC   ", {kId}, {"RW_DB_PASSWORD=WRONG"}, "DMS Error 15 - opening database.\n", 'B'},
      {"unknown logical name", "CCC   ", {kId, "/LGN=NOSUCH"}, {}, "DMS Error 13 - opening database.\n", 'B'},
      {"unknown logical name from LGN", "CCC   ", {kId}, {"LGN=NOSUCH"}, "DMS Error 13 - opening database.\n", 'B'},
      {"database on a drive without one", "CDC   ", {kId}, {}, "DMS Error 13 - opening database.\n", 'B'},
      {"login from the communication area without a record", "CCC   ", {}, {}, "Error Could not find Last User.\n",
       'B'},
      {"wrong-length /I= ends the search, IACA unused", "CCC   ", {"/I=ABCDEF"}, {"IACA=ABCDEF0123456789"},
       "Error Could not find Last User.\n", 'B'},
      {"redirection file on a missing directory", "CCE   ", {kId, "/D"}, {"RW_DRIVE_E=/nonexistent/e"},
       "Could not open Redirection File\n", 'B'},
  };
  Site s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.WriteEnv(c.env);
    std::remove(s.ica.c_str());
    RunResult r = s.Run(c.args, c.vars);
    // With /D and no redirection file, the exit's memory line goes to the
    // screen after the message.
    EXPECT_EQ(r.out.substr(0, std::strlen(c.out)), c.out);
    EXPECT_EQ(r.out.substr(std::strlen(c.out)).rfind("MEM_LOG [BOSK end]: max = ", 0) == 0,
              std::find(c.args.begin(), c.args.end(), "/D") != c.args.end())
        << r.out;
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(s.Result(), c.result);
  }
}

// A refused open gets its reason on standard error after the driver's own
// message; the no-password hint follows only when no password is configured
// (none set, or the settings file ignored because others may read it).
TEST(BoskStartup, RefusedOpenGetsTheReasonAndNoPasswordTheHint) {
  Site s;
  const std::string reason = "BOSK: cannot open the database " + s.c + "/VELMAR/VELMAR01.DB: unknown user or wrong password\n";
  const std::string hint = "BOSK: No database password is configured: set RW_DB_PASSWORD or put password=... into ";
  RunResult r = s.Run({kId}, {"RW_DB_PASSWORD="});
  EXPECT_EQ(r.out, "DMS Error 15 - opening database.\n");
  EXPECT_EQ(r.err, reason + hint + s.dir.path + "/no.conf.\n");
  EXPECT_EQ(s.Result(), 'B');
  r = s.Run({kId}, {"RW_DB_PASSWORD=WRONG"});
  EXPECT_EQ(r.out, "DMS Error 15 - opening database.\n");
  EXPECT_EQ(r.err, reason);
  const std::string conf = s.dir / "open.conf";
  WriteFile(conf, "password=WRONG\n");
  ASSERT_EQ(chmod(conf.c_str(), 0644), 0);
  r = s.Run({kId}, {"RW_DB_PASSWORD=", "RW_DB_CONFIG=" + conf});
  EXPECT_EQ(r.err, "BOSK: database settings file " + conf + " is not private to its owner (chmod 600); ignored\n" +
                       reason + hint + conf + ".\n");
}

TEST(BoskStartup, ResultGoesIntoByteTenAndTheOtherBytesStay) {
  Site s;
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\PAYLIST.RWF\n");
  WriteFile(s.ica, "abcdefghijklmnopqr");  // 18 bytes, login id from it is unknown
  RunResult r = s.Run({kId});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(s.ica), "abcdefghij0lmnopqr");
  std::remove(s.ica.c_str());
  s.Run({kId});
  EXPECT_EQ(ReadFile(s.ica), std::string(10, '\0') + "0" + std::string(5, '\0'));
}

TEST(BoskStartup, StarsStandForTheCurrentDrive) {
  // Current drive D: the database is on D, the work files on C.
  BoskSite s;
  s.WriteEnv("**C   ", 'D');
  s.MakeDb(kUsers, 'D');
  s.CopySample("PAYLIST.RWF");
  s.CopySample("SALDRIMO.RWA");
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\PAYLIST.RWF\nDICTIONARY=C:\\VELMAR\n");
  RunResult r = s.Run({kId, "/D"}, {"RW_CURDRIVE=D", "RW_ICA="});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(FileExists(s.Velmar('C', "boskjnk.ABC")));
  EXPECT_TRUE(FileExists(s.Velmar('D', "VELMAR.LOG")));
  // Without RW_ICA the communication area lies in \VELMAR on the current drive.
  EXPECT_EQ(ReadFile(s.Velmar('D', "VELMAR.ICA")).substr(10, 1), "0");
}

TEST(BoskStartup, LoginSourcesInTheirOrder) {
  // ABC for login AB CD EF, XYZ for QR ST UV; no zero-key record.
  Site s("lastuser|ABC|MASTER|MASTER|AB CD EF\nlastuser|XYZ|MASTER|MASTER|QR ST UV\n");
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\PAYLIST.RWF\n");
  s.WriteRequest("XYZ", "REPORT=C:\\VELMAR\\PAYLIST.RWF\n");
  struct Case {
    const char* what;
    std::vector<std::string> args, vars;
    std::string ica;
    const char* suffix;
  };
  const Case cases[] = {
      {"/I= wins over IACA", {"/d", "/i=abcdef0123456789"}, {"IACA=QRSTUV0123456789"}, "", "ABC"},
      {"IACA, upper-cased", {"/D"}, {"IACA=qrstuv0123456789"}, "ABCDEF0123456789", "XYZ"},
      {"the communication area", {"/D"}, {}, "QRSTUV0123456789", "XYZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(s.Velmar('C', "boskjnk.ABC").c_str());
    std::remove(s.Velmar('C', "boskjnk.XYZ").c_str());
    if (c.ica.empty()) std::remove(s.ica.c_str()); else WriteFile(s.ica, c.ica);
    RunResult r = s.Run(c.args, c.vars);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(FileExists(s.Velmar('C', std::string("boskjnk.") + c.suffix)));
  }
}

TEST(BoskStartup, FindLastUserTriesKeyThenZeroKeyThenMaster) {
  // With a zero-key record (ZZZ) and without one.
  Site with("lastuser|ABC|MASTER|MASTER|AB CD EF\nlastuser|ZZZ|MASTER|MASTER|\n");
  struct Case {
    const char* what;
    bool zeroKey;
    std::string id;
    const char* suffix;
  };
  const Case cases[] = {
      {"the login's own record", true, "/I=ABCDEF0000000000", "ABC"},
      {"the zero-key record", true, "/I=QRSTUV0000000000", "ZZZ"},
      {"the master record: 4th to 6th characters", false, "/I=QRSTUV0000000000", "TUV"},
  };
  Site without;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Site& s = c.zeroKey ? with : without;
    s.WriteRequest(c.suffix, "REPORT=C:\\VELMAR\\PAYLIST.RWF\n");
    RunResult r = s.Run({c.id, "/D"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(FileExists(s.Velmar('C', std::string("boskjnk.") + c.suffix)));
  }
}

TEST(BoskStartup, EachLoginSourceAgainstAZeroKeyRecord) {
  // The zero-key record ZZZ stands in for a login without a record of its
  // own from /I= or IACA only; a login from the communication area, and an
  // empty login (a wrong-length /I=, or a communication area of zero
  // bytes), whose key "\0\0 \0\0 \0\0" is not the zero key, find none.
  Site s("lastuser|ABC|MASTER|MASTER|AB CD EF\nlastuser|ZZZ|MASTER|MASTER|\n");
  s.WriteRequest("ZZZ", "REPORT=C:\\VELMAR\\PAYLIST.RWF\n");
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\PAYLIST.RWF\n");
  struct Case {
    const char* what;
    std::vector<std::string> args, vars;
    std::string ica;  // the communication area's login bytes ("" none)
    char result;
    const char* suffix;  // the redirection file's suffix, or null
  };
  const Case cases[] = {
      {"/I= of an unknown login", {"/D", "/I=QRSTUV0123456789"}, {}, "", '0', "ZZZ"},
      {"IACA of an unknown login", {"/D"}, {"IACA=QRSTUV0123456789"}, "", '0', "ZZZ"},
      {"the communication area, an unknown login", {"/D"}, {}, "QRSTUV0123456789", 'B', nullptr},
      {"the communication area, a known login", {"/D"}, {}, "ABCDEF0123456789", '0', "ABC"},
      {"an empty login: /I= of the wrong length", {"/D", "/I=QRSTUV"}, {}, "", 'B', nullptr},
      {"an empty login: zero bytes in the communication area", {"/D"}, {}, std::string(16, '\0'), 'B', nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(s.Velmar('C', "boskjnk.ABC").c_str());
    std::remove(s.Velmar('C', "boskjnk.ZZZ").c_str());
    if (c.ica.empty()) std::remove(s.ica.c_str()); else WriteFile(s.ica, c.ica);
    RunResult r = s.Run(c.args, c.vars);
    EXPECT_EQ(s.Result(), c.result) << r.out;
    EXPECT_EQ(r.status, c.result == '0' ? 0 : 255) << r.out;
    if (c.result == 'B') {
      EXPECT_EQ(r.out.rfind("Error Could not find Last User.\n", 0), 0u) << r.out;
    }
    EXPECT_EQ(FileExists(s.Velmar('C', "boskjnk.ZZZ")), c.suffix && std::string(c.suffix) == "ZZZ");
    EXPECT_EQ(FileExists(s.Velmar('C', "boskjnk.ABC")), c.suffix && std::string(c.suffix) == "ABC");
  }
}

TEST(BoskStartup, LoginFFFFFFOpensByPathAndIgnoresTheLogicalName) {
  Site s("lastuser|FFF|MASTER|MASTER|FF FF FF\n");
  s.WriteRequest("FFF", "REPORT=C:\\VELMAR\\PAYLIST.RWF\n");
  RunResult r = s.Run({"/I=FFFFFF0000000000", "/LGN=NOSUCH"}, {"LGN=NOSUCH"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(s.Result(), '0');
  // Any other login takes the name, and fails on it.
  r = s.Run({"/I=FFFFFE0000000000", "/LGN=NOSUCH"});
  EXPECT_EQ(r.out, "DMS Error 13 - opening database.\n");
}

TEST(BoskStartup, LogicalNameOfOneToEightCharactersOnly) {
  Site s;
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\PAYLIST.RWF\n");
  // Too long and empty values are skipped, LGN is not needed: VELMAR01.
  RunResult r = s.Run({kId, "/LGN=", "/LGN=VELMAR01X"});
  EXPECT_EQ(r.status, 0) << r.out;
  r = s.Run({kId, "/LGN=velmar01"}, {"LGN=NOSUCH"});
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST(BoskStartup, SuffixThatWouldLeaveTheWorkDirectoryIsRefused) {
  struct Case {
    const char* what;
    const char* suffix;
  };
  const Case cases[] = {{"a separator", "A\\B"}, {"a slash", "../"}, {"a colon", "A:B"},
                        {"a wildcard", "A*B"},   {"a dot", "A.B"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site s((std::string("lastuser|") + c.suffix + "|MASTER|MASTER|AB CD EF\n").c_str());
    RunResult r = s.Run({kId, "/D"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(s.Result(), 'B');
    EXPECT_NE(r.err.find("cannot be part of a file name"), std::string::npos) << r.err;
    for (const auto& e : std::filesystem::recursive_directory_iterator(s.dir.path))
      EXPECT_EQ(e.path().filename().string().rfind("boskjnk", 0), std::string::npos) << e.path();
  }
}

TEST(BoskStartup, ReadOnlyRunLeavesTheDatabaseAsItWas) {
  Site s;
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\PAYLIST.RWF\n");
  std::string before = ReadFile(s.Velmar('C', "VELMAR01.DB"));
  RunResult r = s.Run({kId});
  EXPECT_EQ(r.status, 0) << r.out;
  RunResult list = RunProgram("rwadmin", {"list", s.Velmar('C', "VELMAR01.DB"), "slst"}, s.dir.path, "", s.Env());
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("ABC"), std::string::npos);
  EXPECT_EQ(ReadFile(s.Velmar('C', "VELMAR01.DB")), before);
}

TEST(BoskStartup, LoadFailuresEndWithThree) {
  struct Case {
    const char* what;
    const char* request;  // null: no request file
    const char* message;
  };
  const Case cases[] = {
      {"no request file", nullptr, "Cannot read the request file C:\\velmar\\boskin.ABC"},
      {"no report named", "DICTIONARY=C:\\VELMAR\n", "no REPORT named"},
      {"unknown keyword", "REPORT=C:\\VELMAR\\PAYLIST.RWF\nCOLOUR=red\n", "line 2: unknown keyword COLOUR"},
      {"unknown form", "REPORT=C:\\VELMAR\\PAYLIST.RWF\nFORM=ods\n", "line 2: FORM must be CSV, XLSX, HTML or PDF"},
      {"missing report format", "REPORT=C:\\VELMAR\\NONE.RWF\n", "Cannot load the report format C:\\VELMAR\\NONE.RWF"},
      {"not a report format", "REPORT=C:\\VELMAR\\SALDRIMO.RWA\n", "(not a report format)"},
      {"no dictionary", "REPORT=C:\\VELMAR\\PAYLIST.RWF\nDICTIONARY=C:\\ELSEWHERE\n",
       "Cannot load the dictionary C:\\ELSEWHERE\\SALDRIMO.RWA"},
      {"output that cannot be created", "REPORT=C:\\VELMAR\\PAYLIST.RWF\nOUTPUT=C:\\NODIR\\OUT.TXT\n",
       "Cannot create the report output C:\\NODIR\\OUT.TXT"},
  };
  Site s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(s.Velmar('C', "boskin.ABC").c_str());
    if (c.request) s.WriteRequest("ABC", c.request);
    RunResult r = s.Run({kId, "/D"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(s.Result(), '3');
    std::string junk = ReadFile(s.Velmar('C', "boskjnk.ABC"));
    EXPECT_NE(junk.find(c.message), std::string::npos) << junk;
    EXPECT_NE(junk.find("Error from boskload: "), std::string::npos) << junk;
    EXPECT_NE(ReadFile(s.Velmar('C', "rwcmplst.ABC")).find(c.message), std::string::npos);
  }
}

TEST(BoskStartup, UnknownLabelFailsTheLinkQuietlyWithoutDiagnostics) {
  Site s;
  s.CopySample("OLD40X.RWF");  // uses [Regular Earnings], which the new dictionary lacks
  s.WriteRequest("ABC", "REPORT=C:\\VELMAR\\OLD40X.RWF\n");
  RunResult r = s.Run({kId});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(s.Result(), '4');
  EXPECT_NE(ReadFile(s.Velmar('C', "rwcmplst.ABC")).find("[Regular Earnings]"), std::string::npos);
}

}  // namespace
