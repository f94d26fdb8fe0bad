// Trailing-blank removal, the tokenizer and the path-name routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "front/settings.h"
#include "front/text.h"

namespace {

TEST(Strip, RemovesTrailingSpacesOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"ABC   ", "ABC"}, {"   ", ""},         {"", ""},         {"ABC\t", "ABC\t"}, {"ABC \t ", "ABC \t"},
      {" A B ", " A B"}, {"ABC", "ABC"},       {"A\n ", "A\n"},  {"X\xa0", "X\xa0"},
  };
  for (const Case& c : cases) {
    for (void (*fn)(char*) : {strip, strpblnk}) {
      std::vector<char> buf(c.in, c.in + std::strlen(c.in) + 1);
      fn(buf.data());
      EXPECT_STREQ(buf.data(), c.out) << '"' << c.in << '"';
    }
  }
}

// All the tokens of a text, up to and including the first empty one.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> out;
  const char* p = text.c_str();
  for (;;) {
    char tok[512];
    const char* next = GetToken(p, tok, sizeof tok);
    out.push_back(tok);
    EXPECT_EQ(static_cast<size_t>(next - p), std::strlen(tok));
    if (tok[0] == '\0') {
      EXPECT_EQ(next, p);  // the end: the position does not move
      break;
    }
    p = next;
  }
  return out;
}

TEST(GetToken, SplitsTextIntoWordsBracketsMarkersAndOtherRuns) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V tokens;
  };
  const Case cases[] = {
      {"AMT+[GROSS PAY]*2", V{"AMT", "+", "[GROSS PAY]", "*", "2", ""}},
      {"A B", V{"A", " ", "B", ""}},
      {"", V{""}},
      {"\x81" "ABC", V{"\x81", "ABC", ""}},
      {"\x81\x81", V{"\x81", "\x81", ""}},
      // 0x81 inside a run of other characters stays in the run.
      {"A+\x81" "B", V{"A", "+\x81", "B", ""}},
      {"A  <= 10", V{"A", "  <= ", "10", ""}},
      {"[NO END", V{"[NO END", ""}},
      {"X[A]]Y", V{"X", "[A]", "]", "Y", ""}},
      {"[]", V{"[]", ""}},
      {"[A[B]C", V{"[A[B]", "C", ""}},
      {"+[A]", V{"+", "[A]", ""}},
      {"ab12CD_x", V{"ab12CD", "_", "x", ""}},
      {"\xe9t\xe9", V{"\xe9", "t", "\xe9", ""}},
      {"(\x82\xff)", V{"(\x82\xff)", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
  }
}

TEST(GetToken, SmallBufferCutsTheCopyButNotTheWalk) {
  const std::string text = std::string(600, 'A') + "+B";
  char tok[16];
  std::memset(tok, '#', sizeof tok);
  const char* next = GetToken(text.c_str(), tok, sizeof tok);
  EXPECT_EQ(next, text.c_str() + 600);
  EXPECT_EQ(std::string(tok), std::string(15, 'A'));
  char one[1];
  EXPECT_EQ(GetToken(next, one, sizeof one), next + 1);
  EXPECT_EQ(one[0], '\0');
}

struct Pieces {
  char drive;
  std::string dir, name, ext;
  bool operator==(const Pieces&) const = default;
};

void PrintTo(const Pieces& p, std::ostream* os) {
  *os << "drive=" << (p.drive ? std::string(1, p.drive) : "NUL") << " dir='" << p.dir << "' name='" << p.name
      << "' ext='" << p.ext << "'";
}

Pieces Parse(const std::string& path) {
  char drive = '?';
  char dir[RW_NAMEBUF], name[RW_NAMEBUF], ext[RW_NAMEBUF];
  ParseName(path.c_str(), &drive, dir, name, ext);
  return {drive, dir, name, ext};
}

std::string Build(const Pieces& p) {
  char out[RW_NAMEBUF];
  EXPECT_EQ(BuildName(&p.drive, p.dir.c_str(), p.name.c_str(), p.ext.c_str(), out), 0);
  return out;
}

TEST(ParseName, SplitsDriveDirectoryNameAndExtension) {
  struct Case {
    std::string path;
    Pieces want;
  };
  const Case cases[] = {
      {"C:\\RW\\PAY.RWF", {'C', "\\RW", "PAY", "RWF"}},
      {"PAY.RWF", {'\0', "", "PAY", "RWF"}},
      {"C:\\X.RWF", {'C', "\\", "X", "RWF"}},
      {"\\X.RWF", {'\0', "\\", "X", "RWF"}},
      {"README", {'\0', "", "README", ""}},
      {"A.B.C", {'\0', "", "A", "B.C"}},
      {"c:PAY.RWF", {'c', "", "PAY", "RWF"}},
      {"RW\\SUB\\A.RWF", {'\0', "RW\\SUB", "A", "RWF"}},
      {"D:RW\\A", {'D', "RW", "A", ""}},
      {"A.", {'\0', "", "A", ""}},
      {".RWF", {'\0', "", "", "RWF"}},
      {"DIR\\", {'\0', "DIR", "", ""}},
      {"", {'\0', "", "", ""}},
      {"C:", {'C', "", "", ""}},
      // Dots in a directory do not make an extension.
      {"V1.2\\PAY", {'\0', "V1.2", "PAY", ""}},
      // The drive is the first character, whatever stands before the ':'.
      {"XY:A.B", {'X', "", "A", "B"}},
      // '/' separates as '\' does.
      {"reports/PAY.RWF", {'\0', "reports/", "PAY", "RWF"}},
      {"/X.RWF", {'\0', "/", "X", "RWF"}},
      {"C:/rw/sub/pay.rwf", {'C', "/rw/sub/", "pay", "rwf"}},
      {"dir/", {'\0', "dir/", "", ""}},
      {"a\\b/c.x", {'\0', "a\\b/", "c", "x"}},
      {"a/b\\c.x", {'\0', "a/b", "c", "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.path), c.want) << c.path;
}

TEST(ParseName, AbsentOutputsAreNotWrittenAndThePathIsKept) {
  char path[] = "C:\\RW\\PAY.RWF";
  char name[RW_NAMEBUF] = "untouched", ext[RW_NAMEBUF];
  ParseName(path, nullptr, nullptr, nullptr, ext);
  EXPECT_STREQ(ext, "RWF");
  EXPECT_STREQ(name, "untouched");
  ParseName(path, nullptr, nullptr, name, nullptr);
  EXPECT_STREQ(name, "PAY");
  EXPECT_STREQ(path, "C:\\RW\\PAY.RWF");
}

TEST(ParseName, OverlongPathIsCutToTheBuffers) {
  std::string path = std::string(300, 'D') + "\\" + std::string(300, 'N') + "." + std::string(300, 'E');
  Pieces p = Parse(path);
  EXPECT_EQ(p.dir, std::string(RW_NAMELEN, 'D'));
  EXPECT_EQ(p.name, std::string(RW_NAMELEN, 'N'));
  EXPECT_EQ(p.ext, std::string(RW_NAMELEN, 'E'));
}

TEST(BuildName, RebuildsWithAReplacedExtension) {
  struct Case {
    std::string path, ext, want;
  };
  const Case cases[] = {
      {"C:\\RW\\PAY.RWF", "RWR", "C:\\RW\\PAY.RWR"},
      {"PAY.RWF", "RWN", "PAY.RWN"},
      {"C:\\X.RWF", "RWR", "C:\\X.RWR"},
      {"c:PAY.RWF", "RWR", "c:PAY.RWR"},
      {"README", "RWR", "README.RWR"},
      {"RW\\SUB\\A.B.C", "RWN", "RW\\SUB\\A.RWN"},
      {"reports/PAY.RWF", "RWR", "reports/PAY.RWR"},
      {"/PAY.RWF", "RWR", "/PAY.RWR"},
      {"C:/rw/sub/pay.rwf", "RWR", "C:/rw/sub/pay.RWR"},
      {"a\\b/c.x", "RWR", "a\\b/c.RWR"},
  };
  for (const Case& c : cases) {
    Pieces p = Parse(c.path);
    p.ext = c.ext;
    EXPECT_EQ(Build(p), c.want) << c.path;
  }
}

TEST(BuildName, SplitAndRebuildGiveThePathBack) {
  for (const char* path : {"C:\\RW\\PAY.RWF", "PAY.RWF", "C:\\X.RWF", "\\X.RWF", "README", "A.B.C", "c:PAY.RWF",
                           "D:RW\\SUB\\A.RWF", "reports/PAY.RWF", "/X", "C:/a/b/c.d", "a\\b/c", "NEW\\", "new/", ""})
    EXPECT_EQ(Build(Parse(path)), path);
  // A bare final dot is lost.
  EXPECT_EQ(Build(Parse("A.")), "A");
}

TEST(BuildName, AbsentAndEmptyPiecesAreLeftOut) {
  char out[RW_NAMEBUF] = "old text";
  const char nul = '\0', drive = 'E';
  EXPECT_EQ(BuildName(nullptr, nullptr, nullptr, nullptr, out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(BuildName(&nul, "", "", "", out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(BuildName(&drive, nullptr, nullptr, nullptr, out), 0);
  EXPECT_STREQ(out, "E:");
  EXPECT_EQ(BuildName(nullptr, "NEW", "A", "RWN", out), 0);
  EXPECT_STREQ(out, "NEW\\A.RWN");
  // A backslash directory always gets one backslash more; a '/' directory
  // that ends with '/' is complete.
  EXPECT_EQ(BuildName(nullptr, "NEW\\", "A", "RWN", out), 0);
  EXPECT_STREQ(out, "NEW\\\\A.RWN");
  EXPECT_EQ(BuildName(nullptr, "new/", "A", "RWN", out), 0);
  EXPECT_STREQ(out, "new/A.RWN");
  EXPECT_EQ(BuildName(nullptr, "new/dir", "A", "RWN", out), 0);
  EXPECT_STREQ(out, "new/dir/A.RWN");
  EXPECT_EQ(BuildName(nullptr, "\\", nullptr, "RWF", out), 0);
  EXPECT_STREQ(out, "\\.RWF");
  EXPECT_EQ(BuildName(nullptr, nullptr, "SALDRIMO", "RWA", out), 0);
  EXPECT_STREQ(out, "SALDRIMO.RWA");
}

TEST(BuildName, RefusesAPathLongerThanTheBuffer) {
  char out[RW_NAMEBUF];
  std::string dir(139, 'D');
  EXPECT_EQ(BuildName(nullptr, dir.c_str(), "A", "B", out), 0);  // 139 + 1 + 1 + 2 = 143
  EXPECT_EQ(std::strlen(out), 143u);
  EXPECT_EQ(BuildName(nullptr, dir.c_str(), "AB", "C", out), -1);
  EXPECT_EQ(std::strlen(out), 143u);
  std::string huge(5000, 'H');
  EXPECT_EQ(BuildName(nullptr, huge.c_str(), huge.c_str(), huge.c_str(), out), -1);
  EXPECT_EQ(std::strlen(out), 143u);
}

TEST(PathSep, FollowsTheLastSeparatorOfTheDirectory) {
  struct Case {
    const char* dir;
    char sep;
  };
  const Case cases[] = {{"", '\\'},     {"RW", '\\'},    {"\\RW", '\\'},  {"reports", '\\'}, {"a/b", '/'},
                        {"/", '/'},     {"\\", '\\'},    {"a\\b/c", '/'}, {"a/b\\c", '\\'},  {"C:", '\\'}};
  for (const Case& c : cases) EXPECT_EQ(PathSep(c.dir), c.sep) << c.dir;
}

TEST(ParseDir, KeepsTheWholeRestAfterTheDrive) {
  struct Case {
    const char* path;
    char drive;
    const char* dir;
  };
  const Case cases[] = {{"C:\\RW\\", 'C', "\\RW\\"}, {"NEW", '\0', "NEW"},   {"d:OLD", 'd', "OLD"},
                        {"C:", 'C', ""},             {"", '\0', ""},         {"old/dir/", '\0', "old/dir/"},
                        {"X:\\", 'X', "\\"},         {"A.B\\C.D", '\0', "A.B\\C.D"}};
  for (const Case& c : cases) {
    char drive = '?', dir[RW_NAMEBUF];
    ParseDir(c.path, &drive, dir);
    EXPECT_EQ(drive, c.drive) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
  }
  // Absent outputs are not written.
  char drive = '?';
  ParseDir("C:\\RW", nullptr, nullptr);
  ParseDir("C:\\RW", &drive, nullptr);
  EXPECT_EQ(drive, 'C');
  char dir[RW_NAMEBUF] = "kept";
  ParseDir("D:OLD", nullptr, dir);
  EXPECT_STREQ(dir, "OLD");
}

}  // namespace
