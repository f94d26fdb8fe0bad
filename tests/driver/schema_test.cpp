// The personnel schema: the record types and sets every database holds,
// the owner's key at the start of each member, and a scan of one owner's
// members in a database made by the admin tool.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/dmsengine.h"
#include "db/schema_personnel.h"
#include "driver/bsschema.h"
#include "tests/driver/boskfix.h"

namespace {

TEST(PersonnelSchema, EverySetLeadsToItsRecordUnderTheOwnersKey) {
  for (int i = 0; i < DMS_PERSONNEL_NSETS; ++i) {
    const DmsOwnedSet& o = kPersonnelSets[i];
    SCOPED_TRACE(o.name);
    const DmsSetInfo* set = DmsFindSet(o.name);
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->member->name, o.member);
    EXPECT_EQ(bs_schema_record_at(i), set->member);
    EXPECT_TRUE(set->automatic);
    EXPECT_EQ(set->keyOffset, 0);
    EXPECT_LE(set->keyWidth, set->member->size);
    EXPECT_LT(std::strlen(o.name), 11u);  // a setTable entry holds it
    if (!o.owner) continue;
    // The owner's key, field by field, begins the member.
    const DmsSetInfo* ownerSet = DmsFindSet(kPersonnelSets[bs_schema_set_of(o.owner)].name);
    ASSERT_NE(ownerSet, nullptr);
    EXPECT_LE(ownerSet->keyWidth, set->keyWidth);  // equal: one owner's members in creation order
    const DmsRecInfo* owner = ownerSet->member;
    for (int f = 0; f < owner->nfields && owner->fields[f].offset < ownerSet->keyWidth; ++f) {
      ASSERT_LT(f, set->member->nfields);
      EXPECT_STREQ(set->member->fields[f].name, owner->fields[f].name);
      EXPECT_EQ(set->member->fields[f].offset, owner->fields[f].offset);
      EXPECT_EQ(set->member->fields[f].width, owner->fields[f].width);
    }
  }
  EXPECT_EQ(bs_schema_record("keltbl"), nullptr);  // not a personnel record
  EXPECT_EQ(bs_schema_record_at(DMS_PERSONNEL_NSETS), nullptr);
}

// A record image: blanks with texts at offsets.
std::string Image(const char* type, std::vector<std::pair<int, std::string>> fields) {
  std::string img(static_cast<size_t>(DmsFindRec(type)->size), ' ');
  for (auto& [at, text] : fields) img.replace(static_cast<size_t>(at), text.size(), text);
  return img;
}

TEST(PersonnelSchema, ANewDatabaseHoldsThemAndScansOneOwnersMembers) {
  BoskSite site;
  site.MakeDb("");
  DmsSetHostPaths(true);
  (void)DBINIT(nullptr, nullptr);
  for (int k = 1; k <= DMS_AREAS; ++k) {
    DmsAreaBlock a = {};
    a.area = static_cast<int16_t>(k);
    std::snprintf(a.file, sizeof a.file, "%s", site.Velmar('C', "VELMAR" + std::string(k + 1 < 10 ? "0" : "") +
                                                                    std::to_string(k + 1) + ".DB").c_str());
    ASSERT_EQ(DBFILE(&a, nullptr), 0);
  }
  DmsOpenBlock ob = {};
  std::snprintf(ob.user, sizeof ob.user, "user");
  std::snprintf(ob.password, sizeof ob.password, "%s", kBsPassword);
  std::snprintf(ob.mode, sizeof ob.mode, "M");
  std::snprintf(ob.database, sizeof ob.database, "%s", site.Velmar('C', "VELMAR01.DB").c_str());
  ASSERT_EQ(DBOPN(&ob, nullptr), 0);
  // Two employees; pay history created out of order.
  std::string e1 = Image("EMPLOYEE", {{0, "000100"}, {40, "SMITH"}});
  std::string e2 = Image("EMPLOYEE", {{0, "000200"}, {40, "JONES"}});
  ASSERT_EQ(CRS("EMPLOYEE", e1.data()), 0);
  ASSERT_EQ(CRS("EMPLOYEE", e2.data()), 0);
  for (const char* k : {"000200000007", "000100000002", "000100000001"}) {
    std::string h = Image("PAYHIST", {{0, k}});
    ASSERT_EQ(CRS("PAYHIST", h.data()), 0) << k;
  }
  // The members of employee 000100, in check number order.
  char key[120] = "000100";
  EXPECT_EQ(FMSK("SEMPHIST", key), DMS_NOTFOUND);
  std::vector<std::string> seen;
  char buf[120];
  for (int16_t rc = GETM("SEMPHIST", buf); rc == 0 && std::memcmp(buf, "000100", 6) == 0;
       rc = ONM("SEMPHIST", buf))
    seen.push_back(std::string(buf, 12));
  EXPECT_EQ(seen, (std::vector<std::string>{"000100000001", "000100000002"}));
  EXPECT_EQ(DBCLS(nullptr, nullptr), 0);
  (void)DBINIT(nullptr, nullptr);
  DmsSetHostPaths(false);
}

}  // namespace
