// The shipped samples convert from end to end: every report format in
// samples/ (4.22, 4.0x and 3.xx layouts) goes through TRELLAN -c with the
// old-release dictionaries of samples/old/ and the new ones of samples/, in
// payroll mode and in personnel mode (-y), and every converted file lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;

const std::string kBanner = "\nReport Writer Format Utility (TRELLAN) v4.12.18\n\n\n";

fs::path SamplesDir() { return fs::path(RW_SOURCE_DIR) / "samples"; }

// The report formats shipped in samples/, in the byte order of their names
// (the order in which a wildcard finds them).
std::vector<std::string> SampleFormats() {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(SamplesDir()))
    if (e.is_regular_file() && e.path().extension() == ".RWF") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

// How many columns, shown or not, a listing describes.
int ListedColumns(const std::string& listing) {
  int n = 0;
  for (size_t at = 0; (at = listing.find("\r\nColumn ", at)) != std::string::npos; at++) n++;
  for (size_t at = 0; (at = listing.find("\r\nNon-displayed Column ", at)) != std::string::npos; at++) n++;
  return n;
}

// A copy of samples/ with NEW/ holding the new-release dictionaries, as a
// user sets it up for a conversion.
struct SampleConversion : ::testing::TestWithParam<std::vector<std::string>> {
  TempDir dir;
  // TRELLAN -c in the mode of the test, with the given further arguments.
  RunResult Convert(std::vector<std::string> args) {
    std::vector<std::string> all = GetParam();
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("TRELLAN", all, dir.path);
  }
  void SetUp() override {
    fs::copy(SamplesDir(), dir.path, fs::copy_options::recursive);
    fs::create_directory(dir / "NEW");
    fs::copy_file(SamplesDir() / "SALDRIMO.RWA", dir / "NEW/SALDRIMO.RWA");
    fs::copy_file(SamplesDir() / "SALDRIMO.RWB", dir / "NEW/SALDRIMO.RWB");
  }
};

TEST_P(SampleConversion, EverySampleConvertsAndLists) {
  const std::vector<std::string> names = SampleFormats();
  ASSERT_GE(names.size(), 9u);  // the 4.22 samples and the four old-release ones

  RunResult r = Convert({"-sold", "-tNEW", "*.RWF"});
  std::string want = kBanner;
  for (const std::string& n : names) want += "Converting " + n + " -> NEW\\" + Stem(n) + ".RWN\n";
  want += "\nRETURN = 0";
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");

  // The originals and the converted files list; a conversion keeps every
  // column and writes the current layout.
  RunResult before = RunProgram("TRELLAN", {"-r", "*.RWF"}, dir.path);
  RunResult after = RunProgram("TRELLAN", {"-r", "*.RWN"}, dir / "NEW");
  EXPECT_EQ(before.status, 0) << before.out;
  EXPECT_EQ(after.status, 0) << after.out;
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    std::string rwn = Stem(n) + ".RWN", rwr = Stem(n) + ".RWR";
    ASSERT_TRUE(FileExists(dir / ("NEW/" + rwn)));
    EXPECT_NE(after.out.find("   reporting " + rwn + " -> " + rwr + "\n"), std::string::npos) << after.out;
    std::string oldListing = ReadFile(dir / rwr);
    std::string newListing = ReadFile(dir / ("NEW/" + rwr));
    EXPECT_NE(newListing.find("Version: 4.22"), std::string::npos);
    EXPECT_GT(ListedColumns(newListing), 0);
    EXPECT_EQ(ListedColumns(newListing), ListedColumns(oldListing));
  }
}

// What the releases' lists make of the old-release sample: its accumulator
// column becomes the keyed accumulator item, its calculated column stays on
// its calculation, and the label renamed between the releases ("Regular
// Earnings", now "Regular Pay") is written anew in the calculation.
TEST_P(SampleConversion, OldReleaseItemsAndLabelsAreMapped) {
  RunResult r = Convert({"-sold", "-tNEW", "OLD30C.RWF"});
  ASSERT_EQ(r.status, 0) << r.out;
  RunResult l = RunProgram("TRELLAN", {"-r", "OLD30C.RWN"}, dir / "NEW");
  ASSERT_EQ(l.status, 0) << l.out;
  std::string listing = ReadFile(dir / "NEW/OLD30C.RWR");
  // The calculated column names the calculation TOTPAY, which no
  // dictionary holds: it keeps the calculation's label.
  EXPECT_NE(listing.find("\r\nColumn  4: [GROSS PAY]\r\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("\r\nColumn  5: ACCAMT{ACCNO=01}\r\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("ACCUM01"), std::string::npos);
  EXPECT_NE(listing.find("= [GROSS PAY] = [Regular Pay] + OVTPAY{CURRENT} * 1.5\r\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("Regular Earnings"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(PayrollAndPersonnel, SampleConversion, ::testing::Values(std::vector<std::string>{"-c"},
                                                                                std::vector<std::string>{"-c", "-y"}));

}  // namespace
