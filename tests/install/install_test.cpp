// The installed tree: `cmake --install` into a fresh prefix puts the
// programs users run, their manual pages, the README, the samples and the
// bash completions there, and the installed TRELLAN lists an installed
// sample.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/harness.h"

namespace {

// Runs a shell command; its exit status, or -1.
int Shell(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new TempDir;
    std::string cmd = std::string("'") + RW_CMAKE_COMMAND + "' --install '" + RW_BUILD_DIR + "' --prefix '" +
                      prefix_->path + "' >'" + prefix_->path + "/install.log' 2>&1";
    status_ = Shell(cmd);
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(status_, 0) << ReadFile(*prefix_ / "install.log"); }
  static std::string P(const std::string& rel) { return *prefix_ / rel; }
  static TempDir* prefix_;
  static int status_;
};
TempDir* Installed::prefix_ = nullptr;
int Installed::status_ = -1;

TEST_F(Installed, ProgramsPagesReadmeAndSamplesAndNothingElse) {
  for (const char* f : {"bin/TRELLAN", "bin/BOSK", "bin/palvern", "bin/tessik", "bin/rwadmin", "bin/rwview",
                        "share/man/man1/rwview.1.gz", "share/man/man1/TRELLAN.1.gz", "share/man/man1/BOSK.1.gz", "share/man/man1/palvern.1.gz",
                        "share/man/man1/tessik.1.gz", "share/man/man1/rwadmin.1.gz", "share/man/man5/rwf.5.gz",
                        "share/man/man5/rwdict.5.gz", "share/man/man5/rwexport.5.gz",
                        "share/man/man5/rwrequest.5.gz", "share/man/man5/rwreport.5.gz",
                        "share/doc/reportwriter/README.md", "share/doc/reportwriter/guarantees.md",
                        "share/reportwriter/samples/PAYLIST.RWF", "share/reportwriter/samples/SALDRIMO.RWA",
                        "share/reportwriter/samples/old/SALDRIMO.RWB", "bin/rwrun", "share/man/man1/rwrun.1.gz",
                        "share/bash-completion/completions/rwadmin", "share/bash-completion/completions/rwrun",
                        "share/man/man5/rwcsv.5.gz", "share/doc/reportwriter/copyright",
                        "share/doc/reportwriter/changelog.gz"})
    EXPECT_TRUE(FileExists(P(f))) << f;
  // The sample builders and the test programs stay in the build tree.
  for (const char* f : {"bin/mksamples", "bin/mkoldsamples", "bin/test_front"}) EXPECT_FALSE(FileExists(P(f))) << f;
}

TEST_F(Installed, InstalledTrellanListsAnInstalledSample) {
  // Both copies carry one time stamp: the listing's banner shows the file's
  // date and time, which would differ when the two were written a minute
  // apart.
  const auto stamp = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  TempDir work;
  WriteFile(work / "PAYLIST.RWF", ReadFile(P("share/reportwriter/samples/PAYLIST.RWF")));
  std::filesystem::last_write_time(work / "PAYLIST.RWF", stamp);
  ASSERT_EQ(Shell("cd '" + work.path + "' && '" + P("bin/TRELLAN") + "' -r PAYLIST.RWF >out.txt 2>err.txt"), 0);
  EXPECT_EQ(ReadFile(work / "out.txt"),
            "\nReport Writer Format Utility (TRELLAN) v4.12.18\n\n\n   reporting PAYLIST.RWF -> PAYLIST.RWR\n\nRETURN = 0");
  EXPECT_EQ(ReadFile(work / "err.txt"), "");
  // The listing is the one the built program writes from the same file.
  TempDir built;
  WriteFile(built / "PAYLIST.RWF", ReadFile(P("share/reportwriter/samples/PAYLIST.RWF")));
  std::filesystem::last_write_time(built / "PAYLIST.RWF", stamp);
  ASSERT_EQ(RunProgram("TRELLAN", {"-r", "PAYLIST.RWF"}, built.path).status, 0);
  std::string listing = ReadFile(work / "PAYLIST.RWR");
  EXPECT_NE(listing.find("\r\n"), std::string::npos);
  EXPECT_EQ(listing, ReadFile(built / "PAYLIST.RWR"));
}

// bash loads the installed completions: each binds its program.
TEST_F(Installed, CompletionsBindTheirPrograms) {
  for (const char* prog : {"rwadmin", "rwrun"}) {
    std::string file = P(std::string("share/bash-completion/completions/") + prog);
    std::string cmd = "bash -c \"source '" + file + "' && complete -p " + prog + "\" >'" + P("complete.out") + "' 2>&1";
    EXPECT_EQ(Shell(cmd), 0) << prog << ": " << ReadFile(P("complete.out"));
    EXPECT_EQ(ReadFile(P("complete.out")), std::string("complete -o filenames -F _") + prog + " " + prog + "\n");
  }
}

// `rwadmin site` of the installed package makes a site from the
// installed samples alone, and the rwrun command it prints, run by the
// shell with the installed programs first on PATH, writes the report.
TEST_F(Installed, SiteFromThePackageRunsTheCommandItPrints) {
  TempDir work;
  std::string env = "env -i PATH='" + P("bin") + ":/usr/bin:/bin' HOME='" + work.path +
                    "' RW_DB_PASSWORD=install1 RW_DB_CONFIG=/nonexistent ";
  ASSERT_EQ(Shell("cd '" + work.path + "' && " + env + "rwadmin site site --login=pqrstu --sample=4 >site.out 2>site.err"),
            0)
      << ReadFile(work / "site.err");
  std::string out = ReadFile(work / "site.out");
  std::string want = "rwrun --site=" + work.path + "/site --login=PQRSTU0000000000 " + work.path +
                     "/site/VELMAR/PAYLIST.RWF";
  ASSERT_NE(out.find("\n  " + want + "\n"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(work / "site/VELMAR/SALDRIMO.RWB"), ReadFile(P("share/reportwriter/samples/SALDRIMO.RWB")));
  ASSERT_EQ(Shell("cd '" + work.path + "' && " + env + want + " >report.txt 2>run.err"), 0) << ReadFile(work / "run.err");
  EXPECT_NE(ReadFile(work / "run.err").find("result 0: report written"), std::string::npos) << ReadFile(work / "run.err");
  std::string report = ReadFile(work / "report.txt");
  EXPECT_NE(report.find("EMPLOYEE PAY LIST"), std::string::npos) << report;
  EXPECT_NE(report.find("\r\nCOUNT                                           4\r\n"), std::string::npos) << report;
}

// The Debian package made from this build: lintian --pedantic, info tags
// included, finds nothing, and each program carries the hardening (bound
// at start-up with read-only relocations, stack protector, fortified libc
// calls), checked in the ELF files themselves.  A sanitizer build is not
// hardened (its own instrumentation checks the same faults): skipped there.
TEST(Package, LintianPedanticFindsNothingAndTheProgramsAreHardened) {
  if (!RW_HARDENED) GTEST_SKIP() << "a sanitizer or debug build is not hardened";
  TempDir out;
  std::string cmd = std::string("cd '") + RW_BUILD_DIR + "' && '" + RW_CPACK_COMMAND + "' -G DEB -B '" + out.path +
                    "/work' -D CPACK_OUTPUT_FILE_PREFIX='" + out.path + "' >'" + out.path + "/cpack.log' 2>&1";
  ASSERT_EQ(Shell(cmd), 0) << ReadFile(out / "cpack.log");
  std::string deb = out.path + "/reportwriter_*.deb";
  ASSERT_EQ(Shell("lintian --pedantic -I --tag-display-limit 0 " + deb + " >'" + out.path + "/lintian.out' 2>/dev/null"), 0)
      << ReadFile(out / "lintian.out");
  EXPECT_EQ(ReadFile(out / "lintian.out"), "");
  ASSERT_EQ(Shell("dpkg-deb -c " + deb + " >'" + out.path + "/files' && dpkg-deb -f " + deb +
                  " Maintainer Description >'" + out.path + "/fields'"),
            0);
  std::string files = ReadFile(out / "files"), fields = ReadFile(out / "fields");
  for (const char* f : {"./usr/share/doc/reportwriter/copyright", "./usr/share/doc/reportwriter/changelog.gz"})
    EXPECT_NE(files.find(f), std::string::npos) << f;
  EXPECT_EQ(fields.find("localhost"), std::string::npos) << fields;
  ASSERT_EQ(Shell("cd '" + out.path + "' && dpkg-deb -x " + deb + " root"), 0);
  for (const char* prog : {"TRELLAN", "BOSK", "palvern", "tessik", "rwadmin", "rwview", "rwrun"}) {
    std::string elf = out.path + "/root/usr/bin/" + prog, info = out.path + "/elf.txt";
    ASSERT_EQ(Shell("readelf -d -l --dyn-syms -W '" + elf + "' >'" + info + "'"), 0) << prog;
    std::string text = ReadFile(info);
    EXPECT_NE(text.find("GNU_RELRO"), std::string::npos) << prog;
    EXPECT_NE(text.find("BIND_NOW"), std::string::npos) << prog;
    EXPECT_NE(text.find("__stack_chk_fail"), std::string::npos) << prog;
    EXPECT_NE(text.find("_chk@"), std::string::npos) << prog;  // a fortified call such as __memcpy_chk
  }
}

// man finds the installed pages by name under the prefix.
TEST_F(Installed, ManFindsEveryPage) {
  for (const char* page : {"1 TRELLAN", "1 BOSK", "1 palvern", "1 tessik", "1 rwadmin", "1 rwview", "1 rwrun", "5 rwf", "5 rwdict",
                           "5 rwexport", "5 rwrequest", "5 rwreport", "5 rwcsv"}) {
    std::string cmd = "MANPATH='" + P("share/man") + "' MANWIDTH=80 man --warnings " + page +
                      " 2>'" + P("man.err") + "' | grep -q '^NAME'";
    EXPECT_EQ(Shell(cmd), 0) << page;
    EXPECT_EQ(ReadFile(P("man.err")), "") << page;
  }
}

}  // namespace
