// The bash completion of rwadmin and rwrun (completions/): what a Tab
// offers at each place of the command line, and that it offers every
// command, set and option the programs take.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using Words = std::vector<std::string>;

// What the completion of `program` offers for the command line `words`
// (the last one the word being completed), run in `dir`, sorted.
Words Complete(const std::string& program, const Words& words, const std::string& dir) {
  std::string script = "source '" + std::string(RW_SOURCE_DIR) + "/completions/" + program + "'\n" +
                       "COMP_WORDS=(";
  for (const std::string& w : words) script += "'" + w + "' ";
  script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) + "\n_" + program +
            "\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  WriteFile(dir + "/complete.sh", script);
  std::string cmd = "cd '" + dir + "' && bash complete.sh >complete.out 2>complete.err";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(ReadFile(dir + "/complete.err"), "");
  std::set<std::string> found;
  std::istringstream in(ReadFile(dir + "/complete.out"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) found.insert(line);
  return Words(found.begin(), found.end());
}

// The long options a help text names: "--name", or "--name=" for one
// shown with a value ("--name=VALUE") anywhere.
std::set<std::string> HelpOptions(const std::string& help) {
  std::map<std::string, bool> valued;
  std::regex option("--([a-z][a-z-]*)(=?)");
  for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it)
    valued[(*it)[1].str()] |= (*it)[2].length() > 0;
  std::set<std::string> out;
  for (const auto& [name, value] : valued) out.insert("--" + name + (value ? "=" : ""));
  return out;
}

TEST(Completion, OffersWhatEachPlaceTakes) {
  TempDir d;
  ::mkdir((d / "work").c_str(), 0755);
  ::mkdir((d / "work/site").c_str(), 0755);
  for (const char* f : {"PAY.RWF", "pay2.rwf", "notes.txt", "X.DB"}) WriteFile(d / ("work/" + std::string(f)), "");
  struct Case {
    std::string program;
    Words words;
    Words offered;
  } const cases[] = {
      {"rwadmin", {"rwadmin", "c"}, {"check", "create"}},
      {"rwadmin", {"rwadmin", "list", "X.DB", "SEMPL"}, {"SEMPLEAV", "SEMPLOY"}},
      {"rwadmin", {"rwadmin", "list", "X.DB", "ss"}, {"sscnt", "sskeld", "sskelen"}},
      {"rwadmin", {"rwadmin", "--raw", "list", "X", "sf"}, {"sfull1", "sfull2"}},
      {"rwadmin", {"rwadmin", "--reserve", "3", "li"}, {"list"}},
      {"rwadmin", {"rwadmin", "--reserve", "=", "3", "li"}, {"list"}},
      {"rwadmin", {"rwadmin", "create", "--user", ""}, {}},
      {"rwadmin", {"rwadmin", "check", "X."}, {"X.DB"}},
      {"rwadmin", {"rwadmin", "--s"}, {"--sample=", "--server="}},
      {"rwadmin", {"rwadmin", "--se"}, {"--server="}},
      {"rwadmin", {"rwadmin", "site", "--login", "=", ""}, {}},
      {"rwadmin", {"rwadmin", "s"}, {"schema", "site"}},
      {"rwadmin", {"rwadmin", "help", ""}, {"load"}},
      {"rwrun", {"rwrun", "--o"}, {"--output="}},
      {"rwrun", {"rwrun", "--site", "=", ""}, {"site"}},
      {"rwrun", {"rwrun", "--output", "=", "no"}, {"notes.txt"}},
      {"rwrun", {"rwrun", "--login", "=", ""}, {}},
      {"rwrun", {"rwrun", "--debug", ""}, {"PAY.RWF", "pay2.rwf", "site"}},
      {"rwrun", {"rwrun", "P"}, {"PAY.RWF"}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    EXPECT_EQ(Complete(c.program, c.words, d / "work"), c.offered) << line;
  }
}

// Every command, set and long option of the programs' own help and
// messages is offered, and nothing else.
TEST(Completion, KnowsEveryCommandSetAndOption) {
  TempDir d;
  RunResult help = RunProgram("rwadmin", {"--help"}, d.path);
  ASSERT_EQ(help.status, 0);
  // The commands: the first word of each line of the "commands:" part.
  std::set<std::string> commands = {"help"};
  size_t at = help.out.find("commands:\n");
  ASSERT_NE(at, std::string::npos);
  std::istringstream part(help.out.substr(at + 10, help.out.find("\n\n", at) - at - 10));
  std::regex command("^  ([a-z]+) ");
  for (std::string line; std::getline(part, line);) {
    std::smatch m;
    if (std::regex_search(line, m, command)) commands.insert(m[1].str());
  }
  Words offered = Complete("rwadmin", {"rwadmin", ""}, d.path);
  EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), commands);
  // The sets: those the unknown-set message lists.
  RunResult bad = RunProgram("rwadmin", {"list", "X.DB", "nosuch"}, d.path);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(bad.err, m, std::regex("\\(sets: ([^)]*)\\)"))) << bad.err;
  std::set<std::string> sets;
  std::istringstream names(m[1].str());
  for (std::string s; names >> s;) sets.insert(s);
  offered = Complete("rwadmin", {"rwadmin", "list", "X.DB", ""}, d.path);
  EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), sets);
  // The long options: every one the help names ("--opt" is its word for
  // any option).
  std::set<std::string> options = HelpOptions(help.out);
  options.erase("--opt=");
  offered = Complete("rwadmin", {"rwadmin", "-"}, d.path);
  EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), options);
  RunResult rwrun = RunProgram("rwrun", {"--help"}, d.path);
  ASSERT_EQ(rwrun.status, 0);
  offered = Complete("rwrun", {"rwrun", "-"}, d.path);
  EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), HelpOptions(rwrun.out));
}

}  // namespace
