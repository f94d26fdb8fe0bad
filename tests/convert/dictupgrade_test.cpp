// The customer's release-4 dictionaries: labels of the release-3
// dictionary applied to the shipped one (UpgradeRwaRwb, ApplyLabels).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "convert/rwfrwab.h"
#include "front/settings.h"
#include "tests/convert/convsupport.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The shipped release-4 dictionary of most cases: four items whose labels
// sort in the same order as the items.
const Pairs kShipped = {{"A LABEL", "ITEMA"}, {"B LABEL", "ITEMB"}, {"C LABEL", "ITEMC"}, {"D LABEL", "ITEMD"}};

std::string Warn(const std::string& label) {
  std::string l = label;
  l.resize(20, ' ');
  return "Warning data label " + l + " cannot be applied to new dictionary.\n";
}

struct DictUpgrade : ::testing::Test {
  TempDir in, out;
  void SetUp() override {
    ClearSettings();
    std::snprintf(szInputRwfDir, sizeof szInputRwfDir, "%s", in.path.c_str());
    std::snprintf(szOutputRwfDir, sizeof szOutputRwfDir, "%s", out.path.c_str());
  }
  void TearDown() override {
    FreeDict(&nOldItems, &pOldItems, &pOldLabels, &nOldFormats, &pOldFormats);
    FreeDict(&nNewItems, &pNewItems, &pNewLabels, &nNewFormats, &pNewFormats);
    ClearSettings();
  }
};

struct LabelCase {
  const char* what;
  Pairs customer;       // CLIENT3.RWA
  Pairs expected;       // what CLIENT4.RWA must hold
  std::string warnings;
};

TEST_F(DictUpgrade, CustomerLabelsGoWhereTheyStayUniqueAndSorted) {
  const std::vector<LabelCase> cases = {
      {"labels equal to the shipped ones", {{"A LABEL", "ITEMA"}, {"C LABEL", "ITEMC"}}, kShipped, ""},
      {"a label moving to the end: the labels between move one place down",
       {{"Z LABEL", "ITEMA"}},
       {{"Z LABEL", "ITEMA"}, {"B LABEL", "ITEMB"}, {"C LABEL", "ITEMC"}, {"D LABEL", "ITEMD"}},
       ""},
      {"a label moving to the front: the labels between move one place up",
       {{"0 FIRST", "ITEMD"}},
       {{"A LABEL", "ITEMA"}, {"B LABEL", "ITEMB"}, {"C LABEL", "ITEMC"}, {"0 FIRST", "ITEMD"}},
       ""},
      {"swapped labels are both refused",
       {{"B LABEL", "ITEMA"}, {"A LABEL", "ITEMB"}},
       kShipped,
       Warn("B LABEL") + Warn("A LABEL")},
      {"a customer label that is another item's shipped label",
       {{"C LABEL", "ITEMA"}},
       kShipped,
       Warn("C LABEL")},
      {"a label freed later in the table does not help an earlier item",
       {{"B LABEL", "ITEMA"}, {"Q LABEL", "ITEMB"}},
       {{"A LABEL", "ITEMA"}, {"Q LABEL", "ITEMB"}, {"C LABEL", "ITEMC"}, {"D LABEL", "ITEMD"}},
       Warn("B LABEL")},
      {"items release 4 dropped are ignored", {{"GONE LABEL", "GONE"}}, kShipped, ""},
      {"an empty customer dictionary", {}, kShipped, ""},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(in / "CLIENT3.RWA", BuildDict(c.customer, 1));
    WriteFile(in / "KORB4.RWA", BuildDict(kShipped, 3));
    MsgCapture msg;
    ASSERT_EQ(UpgradeRwaRwb("RWA", 0), 0);
    EXPECT_EQ(ReadFile(out / "CLIENT4.RWA"), BuildDict(c.expected, 3));
    EXPECT_EQ(msg.Text(), c.warnings);
    EXPECT_EQ(nPgmRtn, c.warnings.empty() ? 0 : 1);
    EXPECT_EQ(pNewLabels, nullptr) << "keep 0 releases the tables";
  }
}

TEST_F(DictUpgrade, ApplyingTwoLabelsInTurnKeepsEveryItemLinked) {
  // Two moves in one run: the second works on the table the first left.
  WriteFile(in / "CLIENT3.RWA", BuildDict({{"E LABEL", "ITEMA"}, {"AA LABEL", "ITEMD"}}));
  WriteFile(in / "KORB4.RWA", BuildDict(kShipped));
  MsgCapture msg;
  ASSERT_EQ(UpgradeRwaRwb("RWA", 1), 0);
  EXPECT_EQ(ReadFile(out / "CLIENT4.RWA"),
            BuildDict({{"E LABEL", "ITEMA"}, {"B LABEL", "ITEMB"}, {"C LABEL", "ITEMC"}, {"AA LABEL", "ITEMD"}}));
  char why[120];
  EXPECT_EQ(CheckDict(nNewItems, pNewItems, pNewLabels, why, sizeof why), 0) << why;
  char label[DICT_LBLTEXT_LEN + 1];
  ASSERT_TRUE(LookupItem("ITEMA", label)) << "keep 1 leaves the tables loaded";
  EXPECT_STREQ(label, "E LABEL");
  EXPECT_EQ(msg.Text(), "");
}

TEST_F(DictUpgrade, PersonnelModeTakesTheCustomerLabelsOfThePersonnelDictionaryForBothKinds) {
  bPersonnel = 1;
  WriteFile(in / "CLIENT3.RWA", BuildDict({{"PAYROLL NAME", "ITEMA"}}));
  WriteFile(in / "CLIENT3.RWB", BuildDict({{"PERSONNEL NAME", "ITEMA"}}));
  WriteFile(in / "KORB4.RWA", BuildDict(kShipped));
  WriteFile(in / "KORB4.RWB", BuildDict({{"A LABEL", "ITEMA"}, {"HIRE DATE", "HIREDT"}}));
  MsgCapture msg;
  ASSERT_EQ(UpgradeRwaRwb("RWA", 0), 0);
  ASSERT_EQ(UpgradeRwaRwb("RWB", 1), 0);
  EXPECT_EQ(ReadFile(out / "CLIENT4.RWA"),
            BuildDict({{"PERSONNEL NAME", "ITEMA"}, {"B LABEL", "ITEMB"}, {"C LABEL", "ITEMC"}, {"D LABEL", "ITEMD"}}));
  EXPECT_EQ(ReadFile(out / "CLIENT4.RWB"), BuildDict({{"PERSONNEL NAME", "ITEMA"}, {"HIRE DATE", "HIREDT"}}));
  char item[DICT_ITMNAME_LEN + 1];
  EXPECT_TRUE(LookupLabel("PERSONNEL NAME", item));
  EXPECT_EQ(nNewItems, 2) << "the personnel tables stay loaded";
}

TEST_F(DictUpgrade, MissingInputStopsWithItsPathAndWritesNothing) {
  struct Case {
    bool client3, korb4;
    const char* file;
  };
  for (const Case& c : {Case{false, true, "CLIENT3.RWA"}, Case{true, false, "KORB4.RWA"}}) {
    TempDir src, dst;
    std::snprintf(szInputRwfDir, sizeof szInputRwfDir, "%s", src.path.c_str());
    std::snprintf(szOutputRwfDir, sizeof szOutputRwfDir, "%s", dst.path.c_str());
    if (c.client3) WriteFile(src / "CLIENT3.RWA", BuildDict(kShipped));
    if (c.korb4) WriteFile(src / "KORB4.RWA", BuildDict(kShipped));
    MsgCapture msg;
    EXPECT_EQ(UpgradeRwaRwb("RWA", 0), -1);
    EXPECT_EQ(msg.Text(), "Error RWF2003 - Unable to open dictionary file " + src.path + "/" + c.file + ".\n");
    EXPECT_FALSE(FileExists(dst / "CLIENT4.RWA"));
  }
}

TEST_F(DictUpgrade, ResultThatCannotBeCreatedStopsWithTheWritersMessage) {
  WriteFile(in / "CLIENT3.RWA", BuildDict(kShipped));
  WriteFile(in / "KORB4.RWA", BuildDict(kShipped));
  std::string missing = out / "no-such-dir";
  std::snprintf(szOutputRwfDir, sizeof szOutputRwfDir, "%s", missing.c_str());
  MsgCapture msg;
  EXPECT_EQ(UpgradeRwaRwb("RWA", 0), -1);
  EXPECT_EQ(msg.Text(), "Error RWF2007 - Unable to open new dictionary " + missing + "/CLIENT4.RWA.\n");
}

TEST(DictPath, SeparatorFollowsTheDirectoryAsTyped) {
  const struct {
    const char *dir, *want;
  } cases[] = {{"", "KORB4.RWA"},
               {"OLD", "OLD\\KORB4.RWA"},
               {"C:\\RW\\OLD", "C:\\RW\\OLD\\KORB4.RWA"},
               {"old/dicts", "old/dicts/KORB4.RWA"},
               {"old/", "old/KORB4.RWA"}};
  for (const auto& c : cases) {
    char out[200];
    DictPath(c.dir, "KORB4.RWA", out, sizeof out);
    EXPECT_STREQ(out, c.want) << c.dir;
  }
}

}  // namespace
