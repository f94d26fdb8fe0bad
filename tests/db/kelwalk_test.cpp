// The walk over the keltbl entries of one kind: which entries it visits
// and what each step leaves in the table.
#include <string>
#include <vector>

#include "db/dmskelwalk.h"
#include "tests/support/dbtest.h"

namespace {

class KelWalkTest : public DbTest {
 protected:
  // Opens `db` with kinds on both sides of 'F' and one name stored twice.
  void Fill(const TestDb& db) {
    ASSERT_EQ(db.Open(), 0);
    for (auto [kind, name] : std::vector<std::pair<char, const char*>>{
             {'C', "NETPAY"}, {'F', "ALPHA"}, {'F', "BETA"}, {'F', "BETA"}, {'F', "GAMMA"}, {'S', "DEPT"}}) {
      std::vector<char> img = Kel(kind, name, name);
      ASSERT_EQ(CRS("keltbl", img.data()), 0);
      ASSERT_EQ(IMS("sskeld", nullptr), 0);
    }
  }
  std::vector<std::string> Entries() {
    std::vector<std::string> out;
    for (const std::vector<char>& b : SetImages("sskelen")) out.push_back(Entry(b));
    return out;
  }
};

enum class Step { Next, Remove, PastKeyAfterAMove };

TEST_F(KelWalkTest, VisitsTheEntriesOfItsKindAndLeavesWhatEachStepSays) {
  struct Case {
    const char* what;
    char kind;
    Step step;
    std::vector<std::string> visited, left;
  };
  const std::vector<std::string> all = {"CNETPAY  ", "FALPHA   ", "FBETA    ", "FBETA    ",
                                        "FGAMMA   ", "SDEPT    "};
  const Case cases[] = {
      {"next visits every entry, a key stored twice twice", 'F', Step::Next,
       {"FALPHA   ", "FBETA    ", "FBETA    ", "FGAMMA   "}, all},
      {"remove deletes each entry and reads the one in its place", 'F', Step::Remove,
       {"FALPHA   ", "FBETA    ", "FBETA    ", "FGAMMA   "}, {"CNETPAY  ", "SDEPT    "}},
      {"past the key after a move: each key once", 'F', Step::PastKeyAfterAMove,
       {"FALPHA   ", "FBETA    ", "FGAMMA   "}, all},
      {"the first kind of the table", 'C', Step::Next, {"CNETPAY  "}, all},
      {"the last kind of the table", 'S', Step::Remove, {"SDEPT    "},
       {"CNETPAY  ", "FALPHA   ", "FBETA    ", "FBETA    ", "FGAMMA   "}},
      {"a kind with no entries", 'R', Step::Next, {}, all},
      {"a kind after the last entry", 'Z', Step::Next, {}, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDb db;
    ASSERT_NO_FATAL_FAILURE(Fill(db));
    std::vector<std::string> visited;
    KelWalk w;
    ASSERT_EQ(kel_walk_start(&w, c.kind), 0);
    while (kel_walk_at(w) && visited.size() < 10) {
      visited.push_back(std::string(w.image, KEL_ENTRY_LEN));
      if (c.step == Step::Next) kel_walk_next(&w);
      if (c.step == Step::Remove) kel_walk_remove(&w);
      if (c.step == Step::PastKeyAfterAMove) {
        std::vector<char> b(KEL_SIZE);
        ASSERT_EQ(OFM("sskelen", b.data()), 0);  // the set now stands elsewhere
        kel_walk_past_key(&w);
      }
    }
    EXPECT_EQ(visited, c.visited);
    EXPECT_TRUE(kel_walk_ended_well(w)) << w.rc;
    EXPECT_EQ(Entries(), c.left);
    ASSERT_EQ(DBCLS(nullptr, nullptr), 0);
  }
}

TEST_F(KelWalkTest, AFindThatFailsIsTheStartsAnswer) {
  KelWalk w;
  EXPECT_EQ(kel_walk_start(&w, 'F'), DMS_NOTOPEN);
  EXPECT_FALSE(kel_walk_at(w));
  EXPECT_FALSE(kel_walk_ended_well(w));
}

}  // namespace
