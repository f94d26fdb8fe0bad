// `rwadmin site`: a site made from the package's files (the build tree
// keeps them where the install does), its records and files, the password
// from the settings or the terminal, and the rwrun command it prints
// running a sample report there.
#include "tools/rwadminsite.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/dbtest.h"

namespace {

class Site : public ::testing::Test {
 protected:
  std::vector<std::string> Env(const std::string& pw = "sitepw") const {
    return {"RW_DB_CONFIG=" + dir.path + "/no.conf", "RW_DB_PASSWORD=" + pw, "RW_DB_USER="};
  }
  std::string Velmar() const { return dir / "site/VELMAR"; }
  // The members of a set of the site's database, opened with `pw`.
  std::vector<std::string> Members(const char* set, const char* pw = "sitepw") const {
    std::string main = Velmar() + "/VELMAR01.DB";
    std::vector<std::string> out;
    if (AdminOpenDb(main, "R", "user", pw) != 0) {
      ADD_FAILURE() << "cannot open " << main;
      return out;
    }
    std::vector<char> buf(static_cast<size_t>(DmsFindSet(set)->member->size));
    for (int16_t rc = OFM(set, buf.data()); rc == 0; rc = ONM(set, buf.data())) out.emplace_back(buf.begin(), buf.end());
    (void)DBCLS(nullptr, nullptr);  // read-only
    return out;
  }
  TempDir dir;
};

TEST_F(Site, ACompleteSiteWhoseRwrunCommandRunsASampleReport) {
  RunResult r = RunProgram("rwadmin", {"site", "site", "--login=abcdef", "--sample=3"}, dir.path, "", Env());
  ASSERT_EQ(r.status, 0) << r.err;
  std::string site = dir / "site";
  std::string cmd = "rwrun --site=" + site + " --login=ABCDEF0000000000 " + Velmar() + "/PAYLIST.RWF";
  EXPECT_NE(r.out.find("\n  " + cmd + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("sitepw"), std::string::npos);
  EXPECT_EQ(ReadFile(Velmar() + "/VELMAR.ENV"), "CCC   ");
  for (const char* f : {"SALDRIMO.RWA", "SALDRIMO.RWB", "PAYLIST.RWF", "STAFF.RWF"})
    EXPECT_EQ(ReadFile(Velmar() + "/" + f), ReadFile(std::string(RW_SOURCE_DIR) + "/samples/" + f)) << f;
  EXPECT_FALSE(FileExists(Velmar() + "/OLD30B.RWF"));  // an earlier release's format: the driver does not run it
  // The login's record: suffix its characters 4-6, profile MASTER MASTER,
  // key "AB CD EF"; the profile holds the driver's defaults.
  EXPECT_EQ(Members("slst"), std::vector<std::string>{"DEF     MASTERMASTERAB CD EF  "});
  std::vector<std::string> pro = Members("spro");
  ASSERT_EQ(pro.size(), 1u);
  EXPECT_EQ(pro[0].substr(0, 12), "MASTERMASTER");
  const int defaults[][2] = {{50, 15}, {52, 1}, {58, 4}, {60, 1}, {63, 7}, {65, 0}, {69, 10}, {71, 1}, {73, 7}};
  for (const auto& d : defaults)
    EXPECT_EQ(std::string(&pro[0][static_cast<size_t>(d[0])], 2), std::string({static_cast<char>(d[1]), '\0'})) << d[0];
  EXPECT_EQ(pro[0][54], ' ');
  EXPECT_EQ(Members("SEMPLOY").size(), 3u);
  EXPECT_EQ(Members("sskelen").size(), 3u);  // the sample's labels: DEPT, DEPTNO, STATUS

  // The printed command, run as it stands (the build's rwrun for "rwrun").
  std::vector<std::string> words;
  for (size_t at = 0, sp; at < cmd.size(); at = sp + 1) {
    sp = cmd.find(' ', at);
    if (sp == std::string::npos) sp = cmd.size();
    words.push_back(cmd.substr(at, sp - at));
  }
  RunResult run = RunProgram("rwrun", std::vector<std::string>(words.begin() + 1, words.end()), dir.path, "", Env());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("result 0: report written"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("EMPLOYEE PAY LIST"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\r\nCOUNT                                           3\r\n"), std::string::npos) << run.out;

  // Never a site over another: the first stays as it was.
  r = RunProgram("rwadmin", {"site", "site"}, dir.path, "", Env("other"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("rwadmin: site: " + Velmar() + " exists"), std::string::npos) << r.err;
  EXPECT_EQ(Members("SEMPLOY").size(), 3u);
}

// Cents of a DIF number cell's value ("1225.08", "-3.50"), which shows
// the column's two decimals; any other form is a failure (and 0).
long long Cents(const std::string& v) {
  bool minus = !v.empty() && v[0] == '-';
  size_t dot = v.find('.');
  size_t from = minus ? 1 : 0;
  bool ok = dot != std::string::npos && dot > from && v.size() - dot == 3 &&
            v.find_first_not_of("0123456789", from) == dot && v.find_first_not_of("0123456789", dot + 1) == std::string::npos;
  EXPECT_TRUE(ok) << "not a figure with two decimals: " << v;
  if (!ok) return 0;
  long long cents = std::stoll(v.substr(from, dot - from)) * 100 + std::stoll(v.substr(dot + 1));
  return minus ? -cents : cents;
}

// The sample report in DIF form, run at a site: a DIF table of its four
// columns whose detail rows add up to its TOTAL row.
TEST_F(Site, TheDifSampleWritesATableWhoseRowsAddUp) {
  ASSERT_EQ(RunProgram("rwadmin", {"site", "site", "--sample=6"}, dir.path, "", Env()).status, 0);
  RunResult run = RunProgram("rwrun",
                             {"--site=" + dir / "site", "--login=RWUSER0000000000", "--output=" + dir / "pay.dif",
                              Velmar() + "/PAYDIF.RWF"},
                             dir.path, "", Env());
  ASSERT_EQ(run.status, 0) << run.err;
  std::string dif = ReadFile(dir / "pay.dif");
  EXPECT_EQ(dif.rfind("TABLE\r\n0,1\r\n\"PAY BY DEPARTMENT\"\r\nVECTORS\r\n0,4\r\n", 0), 0u) << dif;
  ASSERT_GE(dif.size(), 5u);
  EXPECT_EQ(dif.substr(dif.size() - 5), "EOD\r\n");
  // The tuples: the cells between each BOT and the next -1,0.
  std::vector<std::vector<std::string>> rows;
  for (size_t at = dif.find("BOT\r\n"); at != std::string::npos; at = dif.find("BOT\r\n", at + 1)) {
    std::vector<std::string> cells;
    size_t end = dif.find("-1,0\r\n", at);
    std::string body = dif.substr(at + 5, end - at - 5);
    for (size_t p = 0; p < body.size();) {
      size_t nl = body.find("\r\n", p), nl2 = body.find("\r\n", nl + 2);
      std::string head = body.substr(p, nl - p), value = body.substr(nl + 2, nl2 - nl - 2);
      cells.push_back(head.rfind("0,", 0) == 0 ? head.substr(2) : value);  // a number or a text
      p = nl2 + 2;
    }
    rows.push_back(cells);
  }
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"\"DEPT\"", "\"EMPLOYEE\"", "\"LAST NAME\"", "\"GROSS PAY\""}));
  long long details = 0, total = -1;
  int people = 0;
  for (size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 4u);
    if (rows[i][0] == "\"TOTAL\"") total = Cents(rows[i][3]);
    if (rows[i][1] == "\"\"" || rows[i][1][0] == '"') continue;  // headings, subtotals, total
    details += Cents(rows[i][3]);
    ++people;
  }
  EXPECT_EQ(people, 6);
  EXPECT_EQ(total, details);
}

TEST_F(Site, WithoutAPasswordAndATerminalNothingIsMade) {
  RunResult r = RunProgram("rwadmin", {"site", "site"}, dir.path, "", Env(""));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("rwadmin: site: no password for the new database"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(Velmar()));
}

bool poll_in(int fd, int ms) {
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

// Runs `rwadmin site site` on a terminal of its own, typing `typed`; the
// status and what the terminal showed.
std::pair<int, std::string> SiteOnATerminal(const TempDir& dir, const std::string& typed) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(dir.path.c_str()) != 0) _exit(127);
    std::string conf = "RW_DB_CONFIG=" + dir.path + "/no.conf", prog = ProgramPath("rwadmin");
    char* argv[] = {prog.data(), const_cast<char*>("site"), const_cast<char*>("site"), nullptr};
    char* envp[] = {conf.data(), const_cast<char*>("RW_DB_USER="), nullptr};
    execve(prog.c_str(), argv, envp);
    _exit(127);
  }
  std::string seen;
  char buf[512];
  size_t sent = 0;
  // A program that waits for more than it was given is ended after 30 s.
  for (ssize_t n; poll_in(master, 30000) && (n = read(master, buf, sizeof buf)) > 0;) {
    seen.append(buf, static_cast<size_t>(n));
    // One line at each prompt, as a user types.
    if (sent < typed.size() && seen.size() >= 2 && seen.compare(seen.size() - 2, 2, ": ") == 0) {
      size_t nl = typed.find('\n', sent);
      if (write(master, typed.data() + sent, nl + 1 - sent) < 0) break;
      sent = nl + 1;
    }
  }
  close(master);
  kill(pid, SIGKILL);  // gone already, unless it hung
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, seen};
}

TEST_F(Site, ThePasswordIsAskedOnTheTerminalTwiceWithoutEcho) {
  auto [status, seen] = SiteOnATerminal(dir, "typed1\ntyped2\n");
  EXPECT_EQ(status, 1) << seen;
  EXPECT_NE(seen.find("the two passwords differ"), std::string::npos) << seen;
  EXPECT_FALSE(FileExists(Velmar()));
  std::tie(status, seen) = SiteOnATerminal(dir, "typed1\ntyped1\n");
  ASSERT_EQ(status, 0) << seen;
  EXPECT_NE(seen.find("Password for the new database: "), std::string::npos) << seen;
  EXPECT_NE(seen.find("The same again: "), std::string::npos) << seen;
  EXPECT_EQ(seen.find("typed1"), std::string::npos) << seen;  // not echoed, not printed
  EXPECT_EQ(Members("slst", "typed1").size(), 1u);
}

}  // namespace
