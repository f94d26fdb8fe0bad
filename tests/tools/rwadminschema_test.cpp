// `rwadmin schema`: the record types, sets and CSV columns, and the items of
// the package's dictionaries with the record and field each reads, in text
// and as JSON; the items checked against the text lists the dictionaries
// are built from (samples/dict).
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

// The items of a dictionary's item list: name, type, length, record, field
// (columns 1-8, 11, 13-15, 62-69, 71-78).
struct ListItem {
  std::string name, type, record, field;
  int length;
};
std::vector<ListItem> ItemList(const std::string& path) {
  std::vector<ListItem> out;
  std::ifstream in(path);
  auto col = [](const std::string& l, size_t from, size_t to) {
    std::string s = l.size() >= from ? l.substr(from - 1, to - from + 1) : "";
    s.erase(s.find_last_not_of(' ') + 1);
    return s.substr(s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
  };
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) out.push_back({col(l, 1, 8), col(l, 11, 11), col(l, 62, 69), col(l, 71, 78), std::stoi(col(l, 13, 15))});
  return out;
}

TEST(Schema, TypesSetsCsvColumnsAndThePackagesDictionaryItems) {
  TempDir dir;
  RunResult r = RunProgram("rwadmin", {"schema"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"  PAYHIST, 108 bytes\n", "    GROSS      18   9 number 2\n", "    PAYDATE    12   6 date\n",
                           "    HRATE      16   7 number 4\n", "    NAME       15  25 text\n",
                           "    kelcount   12   2 16-bit\n", "  SEMPHIST  PAYHIST   EMPLOYEE  bytes 0..11\n",
                           "  sscnt     syscnt    system    creation order\n",
                           "  PAYHIST.csv EMPNO*,CHECKNO*,PAYDATE,GROSS,GROSSERN,REGEARN,OVTPAY,FWT,FICA,MEDI,SWT,DEDUCT,NET\n",
                           "  LABELS.csv ITEM*,VALUE*,LABEL*\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  // Every item of the payroll list, with what the driver reads for it.
  std::vector<ListItem> items = ItemList(std::string(RW_SOURCE_DIR) + "/samples/dict/NEWA.ITM");
  ASSERT_GT(items.size(), 40u);
  for (const ListItem& it : items) {
    char line[128];
    std::snprintf(line, sizeof line, "\n  %-8s %s %3d %s.%s ", it.name.c_str(), it.type.c_str(), it.length,
                  it.record.c_str(), it.field.c_str());
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  EXPECT_NE(r.out.find("\n  GROSS    N   9 PAYHIST.GROSSERN Gross Earnings\n"), std::string::npos);

  r = RunProgram("rwadmin", {"schema", "--json", "--dict=" + std::string(RW_SOURCE_DIR) + "/samples/SALDRIMO.RWB"},
                 dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json j = nlohmann::json::parse(r.out);
  bool gross = false;
  for (const auto& rec : j["records"])
    for (const auto& f : rec["fields"])
      if (rec["name"] == "PAYHIST" && f["name"] == "GROSS")
        gross = f["offset"] == 18 && f["width"] == 9 && f["form"] == "number" && f["decimals"] == 2;
  EXPECT_TRUE(gross) << r.out;
  ASSERT_EQ(j["dictionaries"].size(), 1u);
  std::vector<ListItem> b = ItemList(std::string(RW_SOURCE_DIR) + "/samples/dict/NEWB.ITM");
  ASSERT_EQ(j["dictionaries"][0]["items"].size(), b.size());
  for (size_t i = 0; i < b.size(); ++i) {
    const auto& it = j["dictionaries"][0]["items"][i];
    EXPECT_EQ(it["item"], b[i].name);
    EXPECT_EQ(it["record"], b[i].record) << b[i].name;
    EXPECT_EQ(it["field"], b[i].field) << b[i].name;
    EXPECT_EQ(it["length"], b[i].length) << b[i].name;
  }
  const auto& payline = j["csv"][3];
  EXPECT_EQ(payline["file"], "PAYLINE.csv");
  EXPECT_EQ(payline["columns"], nlohmann::json({"EMPNO", "CHECKNO", "AMOUNT"}));
  EXPECT_EQ(payline["required"], nlohmann::json({"EMPNO", "CHECKNO"}));

  // A dictionary that cannot be read is named, nothing is printed.
  r = RunProgram("rwadmin", {"schema", "--dict=nosuch.RWA"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("rwadmin: schema: cannot read the dictionary nosuch.RWA"), std::string::npos) << r.err;
}

}  // namespace
