// The layer check over small planted trees, and over the project's own
// order with a backward include planted into copies of real units.
#include "check/layers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "tests/support/harness.h"

namespace {

const std::string kOrder =
    "# Tree\n\ntext\n\n<!-- layer order -->\n```text\nlow/\nmid/one mid/two\nengine/dms* engine/calc\nhigh/ "
    "engine/\n```\n\nmore text\n";
// A map that places every unit the planted trees hold below the last layer.
const std::string kMap =
    "\n<!-- map of units -->\n\n| Unit | Layer | What |\n|---|---|---|\n| `low/` | 1 | |\n"
    "| `mid/` | 2 | |\n| `engine/dms*`, `engine/calc*` | 3 | |\n\ntail\n";
const std::string kReadme = kOrder + kMap;

using Tree = std::map<std::string, std::string>;

std::vector<std::string> Check(const Tree& files, const std::string& readme = kReadme) {
  TempDir dir;
  std::filesystem::create_directories(dir / "docs");
  WriteFile(dir / kLayerNotes, readme);
  for (const auto& [path, text] : files) {
    std::filesystem::create_directories(std::filesystem::path(dir / path).parent_path());
    WriteFile(dir / path, text);
  }
  return CheckLayers(dir.path);
}

TEST(LayerCheck, PlantedTrees) {
  struct Case {
    const char* what;
    Tree files;
    std::vector<std::string> breaches;
  };
  const Case cases[] = {
      {"downward and same-layer includes hold",
       {{"low/a.h", "#include <cstdio>\n"},
        {"low/a.cpp", "#include \"low/a.h\"\n"},
        {"mid/one.h", "#include \"low/a.h\"\n"},
        {"mid/two.cpp", "#include \"mid/one.h\"\n#include \"low/a.h\"\n"},
        {"high/x.cpp", "  #  include \"mid/two.h\"\n#include \"engine/dmsopen.h\"\n"},
        {"mid/two.h", ""},
        {"engine/dmsopen.h", ""}},
       {}},
      {"a backward include is named with its line",
       {{"low/a.h", "// head\n#include \"mid/one.h\"\n"}, {"mid/one.h", ""}},
       {"low/a.h:2: includes mid/one.h of layer 2, above its own layer 1"}},
      {"a unit item places a unit above its folder's item",
       {{"engine/calc.cpp", "#include \"engine/rest.h\"\n"}, {"engine/rest.h", ""}},
       {"engine/calc.cpp:1: includes engine/rest.h of layer 4, above its own layer 3"}},
      {"a prefix item places every unit that begins with it",
       {{"engine/dmsone.cpp", "#include \"engine/opts.h\"\n"}, {"engine/opts.h", ""},
        {"engine/dmsone.h", ""}},
       {"engine/dmsone.cpp:1: includes engine/opts.h of layer 4, above its own layer 3"}},
      {"an include cycle within one layer is named at each of its includes",
       {{"high/p.cpp", "#include \"high/q.h\"\n"},
        {"high/p.h", ""},
        {"high/q.cpp", "#include \"high/r.h\"\n"},
        {"high/q.h", ""},
        {"high/r.cpp", "\n#include \"high/p.h\"\n"},
        {"high/r.h", ""}},
       {"high/p.cpp:1: includes high/q.h: include cycle among high/p, high/q, high/r",
        "high/q.cpp:1: includes high/r.h: include cycle among high/p, high/q, high/r",
        "high/r.cpp:2: includes high/p.h: include cycle among high/p, high/q, high/r"}},
      {"the units of a prefix item are one component: an inner header may include their interface",
       {{"engine/dmsone.cpp", "#include \"engine/dmsint.h\"\n"},
        {"engine/dmsint.h", "#include \"engine/dmsone.h\"\n"},
        {"engine/dmsone.h", ""}},
       {}},
      {"a cycle between a component and another unit is still one",
       {{"engine/calc.cpp", "#include \"engine/dmsone.h\"\n"},
        {"engine/dmsone.cpp", "#include \"engine/calc.h\"\n"},
        {"engine/dmsone.h", ""},
        {"engine/calc.h", ""}},
       {"engine/calc.cpp:1: includes engine/dmsone.h: include cycle among engine/calc, engine/dms*",
        "engine/dmsone.cpp:1: includes engine/calc.h: include cycle among engine/calc, engine/dms*"}},
      {"a file of a folder that has no layer",
       {{"newer/n.cpp", "#include \"low/a.h\"\n"}, {"low/a.h", ""}},
       {"newer/n.cpp: belongs to no layer"}},
      {"an include beside the file is found there",
       {{"low/a.cpp", "#include \"b.h\"\n"}, {"low/b.h", "#include \"mid/one.h\"\n"}, {"mid/one.h", ""}},
       {"low/b.h:1: includes mid/one.h of layer 2, above its own layer 1"}},
      {"includes of files the tree does not hold, build and hidden folders are passed over",
       {{"low/a.cpp", "#include \"sqlite3.h\"\n#include <mid/one.h>\n"},
        {"mid/one.h", ""},
        {"build/gen.cpp", "#include \"mid/one.h\"\n"},
        {".git/x.h", ""},
        {"samples/s.h", ""}},
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.files), c.breaches) << c.what;
}

TEST(LayerCheck, ReadmeWithoutAUsableOrder) {
  struct Case {
    const char* what;
    std::string readme;
    std::string breach;
  };
  const Case cases[] = {
      {"no marker", "# Tree\n```text\nlow/\n```\n", "docs/development.md: no layer order: no line \"<!-- layer order -->\""},
      {"marker but no block", "<!-- layer order -->\nlow/\n",
       "docs/development.md: no layer order: no fenced block of layers after the marker line"},
      {"unterminated block", "<!-- layer order -->\n```text\nlow/\n",
       "docs/development.md: no layer order: no fenced block of layers after the marker line"},
      {"empty block", "<!-- layer order -->\n\n```\n\n```\n", "docs/development.md: no layer order: the block of layers is empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(Check({{"low/a.h", ""}}, c.readme), std::vector<std::string>{c.breach}) << c.what;
  TempDir empty;
  EXPECT_EQ(CheckLayers(empty.path), std::vector<std::string>{"docs/development.md: no layer order: cannot be read"});
}

// The project's own order: a host routine that reached up into the
// message routines, and a layout reader that reached up into format
// recognition, are refused; the same units without the planted lines pass.
TEST(LayerCheck, ProjectOrderRefusesAPlantedBackwardInclude) {
  // The project's order, with a map of just the planted units.
  std::string notes = ReadFile(std::string(RW_SOURCE_DIR) + "/" + kLayerNotes);
  std::string readme = notes.substr(0, notes.find("<!-- map of units -->")) +
                       "<!-- map of units -->\n| Unit | Layer |\n|---|---|\n| `platform/field.h` | 1 |\n"
                       "| `front/msg` | 2 |\n| `rwf/rwfrec` | 4 |\n| `model/rwfread` | 5 |\n";
  const Tree clean = {{"platform/field.h", ReadFile(std::string(RW_SOURCE_DIR) + "/platform/field.h")},
                      {"front/msg.h", ReadFile(std::string(RW_SOURCE_DIR) + "/front/msg.h")},
                      {"model/rwfread.h", ReadFile(std::string(RW_SOURCE_DIR) + "/model/rwfread.h")},
                      {"rwf/rwfrec.h", ReadFile(std::string(RW_SOURCE_DIR) + "/rwf/rwfrec.h")}};
  EXPECT_EQ(Check(clean, readme), std::vector<std::string>{});

  Tree planted = clean;
  planted["platform/field.h"] = "#include \"front/msg.h\"\n" + planted["platform/field.h"];
  planted["rwf/rwfrec.h"] += "#include \"model/rwfread.h\"\n";
  size_t recLines = std::count(clean.at("rwf/rwfrec.h").begin(), clean.at("rwf/rwfrec.h").end(), '\n');
  std::vector<std::string> got = Check(planted, readme);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].rfind("platform/field.h:1: includes front/msg.h of layer 2, above its own layer 1", 0), 0u) << got[0];
  EXPECT_EQ(got[1].rfind("rwf/rwfrec.h:" + std::to_string(recLines + 1) + ": includes model/rwfread.h of layer", 0), 0u)
      << got[1];
}

// The map of units: a unit without a row, a row at the wrong layer and a
// row naming a unit the tree does not hold are each named; the last layer
// needs no rows.
TEST(LayerCheck, MapOfUnits) {
  struct Case {
    const char* what;
    std::string map;
    std::vector<std::string> breaches;
  };
  const Tree tree = {{"low/a.h", ""}, {"mid/one.h", ""}, {"engine/calc.cpp", ""}, {"high/x.cpp", ""}};
  const std::string head = "<!-- map of units -->\n| Unit | Layer |\n|---|---|\n";
  const Case cases[] = {
      {"every unit placed", head + "| `low/a.h` | 1 |\n| `mid/one` | 2 |\n| `engine/calc.cpp` | 3 |\n", {}},
      {"a unit without a row",
       head + "| `low/a` | 1 |\n| `engine/calc` | 3 |\n",
       {"mid/one: no row in the map of units (docs/development.md)"}},
      {"a row at another layer than the order's",
       head + "| `low/`, `mid/one` | 1 |\n| `engine/calc` | 3 |\n",
       {"docs/development.md:17: the map puts mid/one in layer 1, the order in layer 2"}},
      {"a row naming a unit the tree does not hold",
       head + "| `low/a` | 1 |\n| `mid/one`, `mid/gone` | 2 |\n| `engine/calc` | 3 |\n",
       {"docs/development.md:18: the map names mid/gone, which the tree does not hold"}},
      {"no map", "no map here\n",
       {"docs/development.md: no map of units: no line \"<!-- map of units -->\""}},
      {"a marker without a table", "<!-- map of units -->\ntext\n",
       {"docs/development.md: no map of units: no table of units after the marker line"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(tree, kOrder + c.map), c.breaches) << c.what;
}

TEST(LayerCheck, LayerOfTakesTheLongestItem) {
  LayerOrder order;
  std::string why;
  ASSERT_TRUE(ReadLayerOrder(kReadme, &order, &why)) << why;
  ASSERT_EQ(order.layers.size(), 4u);
  const std::pair<const char*, int> cases[] = {{"low/a", 0},      {"mid/one", 1},   {"mid/three", -1},
                                               {"engine/dmsx", 2}, {"engine/calc", 2}, {"engine/calcx", 3},
                                               {"high/z", 3},     {"lowx/a", -1}};
  for (const auto& [unit, layer] : cases) EXPECT_EQ(LayerOf(order, unit), layer) << unit;
}

// The link check over objects compiled from planted units: a low unit that
// declares a higher unit's routine itself, instead of including its header,
// still breaks the order; downward uses, inline copies and a unit's own
// statics do not.
TEST(LayerCheck, LinkCheckFindsAnUpwardCallThatNoIncludeShows) {
  TempDir dir;
  std::filesystem::create_directories(dir / "docs");
  WriteFile(dir / kLayerNotes, "<!-- layer order -->\n```\nlow/\nhigh/\n```\n");
  const Tree sources = {
      {"low/a.cpp",
       "int UpperRoutine();\n"
       "inline int Shared() { return 2; }\n"
       "static int Own() { return 3; }\n"
       "int LowRoutine() { return UpperRoutine() + Shared() + Own(); }\n"},
      {"high/b.cpp",
       "int LowRoutine();\n"
       "inline int Shared() { return 2; }\n"
       "static int Own() { return 4; }\n"
       "int UpperRoutine() { return LowRoutine() + Shared() + Own(); }\n"},
  };
  std::vector<std::string> objects;
  for (const auto& [path, text] : sources) {
    std::string src = dir / path;
    std::filesystem::create_directories(std::filesystem::path(src).parent_path());
    WriteFile(src, text);
    std::string obj = dir / ("lib.dir/" + path + ".o");
    std::filesystem::create_directories(std::filesystem::path(obj).parent_path());
    std::string cmd = std::string(RW_CXX_COMPILER) + " -O0 -c '" + src + "' -o '" + obj + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    objects.push_back(obj);
  }
  EXPECT_EQ(CheckLinks(dir.path, objects),
            std::vector<std::string>{"low/a.cpp.o: uses UpperRoutine() of high/b, layer 2, above its own layer 1"});
  // Without the upward object the low unit's call has no definer here.
  EXPECT_EQ(CheckLinks(dir.path, {objects[1]}), std::vector<std::string>{});
  // A path that is no unit's object, and an object that cannot be read.
  WriteFile(dir / "lib.dir/low/junk.cpp.o", "not an object");
  EXPECT_EQ(CheckLinks(dir.path, {dir / "stray.o", dir / "lib.dir/low/junk.cpp.o"}),
            (std::vector<std::string>{dir / "stray.o" + ": not an object file of a unit",
                                      "low/junk.cpp.o: its symbols cannot be read"}));
}

TEST(LayerCheck, UnitOfObject) {
  const std::pair<const char*, const char*> cases[] = {
      {"build/CMakeFiles/rwcore.dir/front/msg.cpp.o", "front/msg"},
      {"/x/a.dir/b.dir/rwf/rwfrec.cpp.o", "rwf/rwfrec"},
      {"build/CMakeFiles/rwcore.dir/.cpp.o", ""},
      {"front/msg.cpp.o", ""},
      {"build/rwcore.dir/front/msg.o", ""},
  };
  for (const auto& [object, unit] : cases) EXPECT_EQ(UnitOfObject(object), unit) << object;
}

}  // namespace
