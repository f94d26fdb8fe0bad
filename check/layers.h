// The layer check of the source tree: includes run one way, downward.
//
// The order of the layers is read from the project's development notes
// (kLayerNotes), from the fenced block that follows the line "<!-- layer order -->": one layer a
// line, lowest first, each a list of items separated by blanks.  An item is
//   folder/        every unit of the folder;
//   folder/name    one unit (the .h and .cpp of that name);
//   folder/name*   every unit whose name begins so, as one component (the
//                  files of one program part split along its seams, such
//                  as the engine with its inner header).
// A unit belongs to the layer of its longest matching item.
//
// Every .h and .cpp under the root is checked (build folders, hidden
// folders and samples/ excepted).  A file breaks the order when
//   - it belongs to no layer (a new folder must be placed first);
//   - it includes, with #include "...", a file of a higher layer;
//   - its unit is part of an include cycle among units (a unit includes a
//     unit that, through any chain, includes it back), even within a layer;
//     the units of one component count as one unit here.
// An include that names no file of the tree (a system header written in
// quotes) is not the tree's concern and is passed over.
//
// The notes' map of units (the table after the line "<!-- map of units -->":
// a row per unit or group of units, its first cell naming them in
// backquotes, its second their layer, counted from 1) must hold every unit
// of every layer but the last (the tests, benchmarks, fuzz targets and the
// check itself), each at the layer the order gives it; a row that names a
// single unit must name one of the tree.  Names ending in '/' or '*' are
// matched as the order's items are, the longest match deciding.
//
// The same order holds at link time (CheckLinks): an object file that uses
// a routine or a global defined by an object of a higher layer breaks it,
// even when the unit declared the name itself instead of including the
// header above it.
#ifndef RW_CHECK_LAYERS_H
#define RW_CHECK_LAYERS_H

#include <string>
#include <vector>

// Where the order and the map are written, relative to the root.
inline constexpr const char kLayerNotes[] = "docs/development.md";

// The layers as read from the notes: layers[i] holds the items of layer i.
struct LayerOrder {
  std::vector<std::vector<std::string>> layers;
};

// Reads the layer order from the notes' text.  False, with the reason in
// *why, when the block is missing, unterminated or empty.
bool ReadLayerOrder(const std::string& readme, LayerOrder* order, std::string* why);

// The layer of a unit (a path below the root without its extension, with
// '/' separators: "front/msg"), or -1 when no item matches it.
int LayerOf(const LayerOrder& order, const std::string& unit);

// The component a unit belongs to for the cycle check: the item that placed
// it when that item ends in '*', otherwise the unit itself.
std::string ComponentOf(const LayerOrder& order, const std::string& unit);

// The map of units as read from the notes: a row per unit name.
struct UnitMap {
  struct Row {
    std::string unit;  // "driver/bosk", "programs/*"
    int layer;         // as written, counted from 1
    int line;          // of the notes
  };
  std::vector<Row> rows;
};

// Reads the map of units from the notes' text.  False, with the reason in
// *why, when the marker or the table is missing.
bool ReadUnitMap(const std::string& notes, UnitMap* map, std::string* why);

// Checks the tree under `root` against the order and the map in its notes.
// Returns one line per breach, each beginning with the offending file or
// unit ("rwf/rwfrec.cpp:11: ..."); empty when both hold.  Notes without a
// usable order are one breach.
std::vector<std::string> CheckLayers(const std::string& root);

// The unit an object file was built from: the part of its path after the
// last ".dir/" of the build tree, without ".cpp.o" ("front/msg" for
// build/CMakeFiles/rwcore.dir/front/msg.cpp.o); empty when the path has no
// such form.
std::string UnitOfObject(const std::string& object);

// Checks the object files `objects` against the order in the notes,
// reading their symbols with `nm`: every symbol an object uses and another
// object of the list defines (strong definitions only; inline and template
// copies are everyone's) must come from the same or a lower layer.  One
// line per breach ("rwf/rwfrec.cpp.o: uses ReadRwf(char const*) of
// model/rwfread, layer 5, above its own layer 4"); empty when it holds.
std::vector<std::string> CheckLinks(const std::string& root, const std::vector<std::string>& objects);

#endif
