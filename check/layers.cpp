// The layer check; see layers.h.
#include "check/layers.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const char kMarker[] = "<!-- layer order -->";
const char kMapMarker[] = "<!-- map of units -->";

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// How well `item` matches `unit`: the item's length, or 0 for no match.
size_t match(const std::string& item, const std::string& unit) {
  if (item.empty()) return 0;
  if (item.back() == '/' || item.back() == '*') {
    std::string prefix = item.back() == '*' ? item.substr(0, item.size() - 1) : item;
    return starts_with(unit, prefix) ? item.size() : 0;
  }
  return unit == item ? item.size() : 0;
}

// One #include "..." of a file.
struct Include {
  int line;
  std::string target;  // the included file, relative to the root
};

struct SourceFile {
  std::string path;  // relative to the root, '/' separators
  std::string unit;
  std::vector<Include> includes;
};

bool skipped_folder(const std::string& name) {
  return name.empty() || name[0] == '.' || starts_with(name, "build") || name == "samples";
}

// The quoted name of an #include line, or empty.
std::string quoted_include(const std::string& line) {
  std::string t = trim(line);
  if (t.empty() || t[0] != '#') return "";
  t = trim(t.substr(1));
  if (!starts_with(t, "include")) return "";
  t = trim(t.substr(7));
  if (t.size() < 2 || t[0] != '"') return "";
  size_t end = t.find('"', 1);
  return end == std::string::npos ? "" : t.substr(1, end - 1);
}

std::string unit_of(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

// The file an include names, relative to the root: first from the root
// (the tree's own form), then beside the including file.  Empty when the
// tree holds no such file.
std::string resolve(const fs::path& root, const std::string& from, const std::string& name) {
  std::error_code ec;
  if (fs::is_regular_file(root / name, ec)) return fs::path(name).lexically_normal().generic_string();
  fs::path beside = fs::path(from).parent_path() / name;
  if (fs::is_regular_file(root / beside, ec)) return beside.lexically_normal().generic_string();
  return "";
}

std::vector<SourceFile> scan(const fs::path& root) {
  std::vector<SourceFile> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    std::string name = p.filename().string();
    if (it->is_directory(ec)) {
      if (skipped_folder(name)) it.disable_recursion_pending();
      continue;
    }
    std::string ext = p.extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    SourceFile f;
    f.path = fs::relative(p, root, ec).generic_string();
    f.unit = unit_of(f.path);
    std::ifstream in(p);
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
      std::string inc = quoted_include(line);
      if (inc.empty()) continue;
      std::string target = resolve(root, f.path, inc);
      if (!target.empty()) f.includes.push_back({n, target});
    }
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  return files;
}

std::string where(const SourceFile& f, const Include& inc) { return f.path + ":" + std::to_string(inc.line) + ": "; }

// The units that lie on an include cycle, each mapped to the members of
// its cycle (strongly connected components of more than one unit).
std::map<std::string, std::set<std::string>> cycles(const std::map<std::string, std::set<std::string>>& graph) {
  std::map<std::string, int> index, low;
  std::set<std::string> onStack;
  std::vector<std::string> stack;
  std::map<std::string, std::set<std::string>> out;
  int next = 0;
  std::function<void(const std::string&)> visit = [&](const std::string& u) {
    index[u] = low[u] = next++;
    stack.push_back(u);
    onStack.insert(u);
    auto edges = graph.find(u);
    if (edges != graph.end()) {
      for (const std::string& v : edges->second) {
        if (!index.count(v)) {
          visit(v);
          low[u] = std::min(low[u], low[v]);
        } else if (onStack.count(v)) {
          low[u] = std::min(low[u], index[v]);
        }
      }
    }
    if (low[u] != index[u]) return;
    std::set<std::string> members;
    std::string v;
    do {
      v = stack.back();
      stack.pop_back();
      onStack.erase(v);
      members.insert(v);
    } while (v != u);
    if (members.size() > 1)
      for (const std::string& m : members) out[m] = members;
  };
  for (const auto& [u, edges] : graph)
    if (!index.count(u)) visit(u);
  return out;
}

std::string joined(const std::set<std::string>& s) {
  std::string out;
  for (const std::string& x : s) out += (out.empty() ? "" : ", ") + x;
  return out;
}

// The text of the development notes, or false when they cannot be read.
bool notes_of(const fs::path& root, std::string* text) {
  std::ifstream in(root / kLayerNotes, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  *text = all.str();
  return static_cast<bool>(in);
}

// Reads the notes' order; false with a breach line when it has none.
bool order_of(const fs::path& root, LayerOrder* order, std::vector<std::string>* breaches) {
  std::string text, why;
  bool readable = notes_of(root, &text);
  if (readable && ReadLayerOrder(text, order, &why)) return true;
  breaches->push_back(std::string(kLayerNotes) + ": no layer order: " + (readable ? why : std::string("cannot be read")));
  return false;
}

// The names of a map row's first cell: every text in backquotes, a header
// (.h) or source (.cpp) name standing for its unit.
std::vector<std::string> row_units(const std::string& cell) {
  std::vector<std::string> out;
  for (size_t at = cell.find('`'); at != std::string::npos; at = cell.find('`', at)) {
    size_t end = cell.find('`', at + 1);
    if (end == std::string::npos) break;
    std::string name = cell.substr(at + 1, end - at - 1);
    for (const char* ext : {".cpp", ".h"}) {
      std::string e(ext);
      if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
        name.erase(name.size() - e.size());
    }
    if (!name.empty()) out.push_back(name);
    at = end + 1;
  }
  return out;
}

// The symbols of an object file as `nm -P` lists them: the names it
// defines strongly and the names it leaves undefined.  False when nm
// cannot be run or fails.
bool object_symbols(const std::string& object, std::set<std::string>* defined, std::set<std::string>* used) {
  std::string quoted = "'";
  for (char c : object) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  FILE* p = popen(("nm -P " + quoted + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return false;
  char line[4096];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::istringstream words(line);
    std::string name, type;
    if (!(words >> name >> type) || type.size() != 1) continue;
    char t = type[0];
    if (t == 'U')
      used->insert(name);
    else if (t == 'T' || t == 'D' || t == 'B' || t == 'R' || t == 'C' || t == 'G' || t == 'S')
      defined->insert(name);
  }
  return pclose(p) == 0;
}

// A symbol as a reader knows it: demangled when c++filt can, else as is.
std::string shown_symbol(const std::string& name) {
  FILE* p = popen(("c++filt '" + name + "' 2>/dev/null").c_str(), "r");
  if (p == nullptr) return name;
  char line[4096];
  std::string out = std::fgets(line, sizeof line, p) ? trim(line) : name;
  pclose(p);
  return out.empty() ? name : out;
}

}  // namespace

bool ReadLayerOrder(const std::string& readme, LayerOrder* order, std::string* why) {
  order->layers.clear();
  std::istringstream in(readme);
  std::string line;
  bool marked = false;
  while (std::getline(in, line))
    if (trim(line) == kMarker) {
      marked = true;
      break;
    }
  if (!marked) {
    *why = std::string("no line \"") + kMarker + "\"";
    return false;
  }
  bool open = false, closed = false;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (starts_with(t, "```")) {
      if (open) {
        closed = true;
        break;
      }
      open = true;
      continue;
    }
    if (!open) {
      if (!t.empty()) break;  // the block must follow the marker
      continue;
    }
    std::istringstream words(t);
    std::vector<std::string> items;
    for (std::string w; words >> w;) items.push_back(w);
    if (!items.empty()) order->layers.push_back(items);
  }
  if (!closed) {
    *why = "no fenced block of layers after the marker line";
    return false;
  }
  if (order->layers.empty()) {
    *why = "the block of layers is empty";
    return false;
  }
  return true;
}

// The layer of a unit and the item that placed it (empty for none).
static int place(const LayerOrder& order, const std::string& unit, std::string* by) {
  int layer = -1;
  size_t best = 0;
  by->clear();
  for (size_t i = 0; i < order.layers.size(); i++)
    for (const std::string& item : order.layers[i]) {
      size_t m = match(item, unit);
      if (m > best) {
        best = m;
        layer = static_cast<int>(i);
        *by = item;
      }
    }
  return layer;
}

bool ReadUnitMap(const std::string& notes, UnitMap* map, std::string* why) {
  map->rows.clear();
  std::istringstream in(notes);
  std::string line;
  int n = 0;
  bool marked = false;
  while (!marked && std::getline(in, line)) {
    ++n;
    marked = trim(line) == kMapMarker;
  }
  if (!marked) {
    *why = std::string("no line \"") + kMapMarker + "\"";
    return false;
  }
  bool inTable = false;
  int seen = 0;  // rows of the table so far, the heading and its rule included
  while (std::getline(in, line)) {
    ++n;
    std::string t = trim(line);
    if (t.empty() || t[0] != '|') {
      if (inTable) break;
      continue;
    }
    inTable = true;
    if (++seen <= 2) continue;  // the heading and the rule under it
    std::vector<std::string> cells;
    std::istringstream parts(t.substr(1));
    for (std::string c; std::getline(parts, c, '|');) cells.push_back(trim(c));
    int layer = cells.size() >= 2 ? std::atoi(cells[1].c_str()) : 0;
    for (const std::string& u : row_units(cells.empty() ? "" : cells[0])) map->rows.push_back({u, layer, n});
  }
  if (map->rows.empty()) {
    *why = "no table of units after the marker line";
    return false;
  }
  return true;
}

int LayerOf(const LayerOrder& order, const std::string& unit) {
  std::string by;
  return place(order, unit, &by);
}

std::string ComponentOf(const LayerOrder& order, const std::string& unit) {
  std::string by;
  place(order, unit, &by);
  return !by.empty() && by.back() == '*' ? by : unit;
}

// The row of the map that places `unit`: the longest matching name, as an
// item of the order places it; null for none.
static const UnitMap::Row* row_of(const UnitMap& map, const std::string& unit) {
  const UnitMap::Row* best = nullptr;
  size_t len = 0;
  for (const UnitMap::Row& r : map.rows) {
    size_t m = match(r.unit, unit);
    if (m > len) {
      len = m;
      best = &r;
    }
  }
  return best;
}

// Every unit below the last layer has a row with its layer, and every row
// that names one unit names a unit of the tree.
static void check_map(const fs::path& root, const LayerOrder& order, const std::vector<SourceFile>& files,
                      std::vector<std::string>* breaches) {
  std::string text, why;
  UnitMap map;
  const std::string notes = kLayerNotes;
  if (!notes_of(root, &text) || !ReadUnitMap(text, &map, &why)) {
    breaches->push_back(notes + ": no map of units: " + why);
    return;
  }
  std::set<std::string> units;
  for (const SourceFile& f : files) units.insert(f.unit);
  const int last = static_cast<int>(order.layers.size()) - 1;
  for (const std::string& u : units) {
    int layer = LayerOf(order, u);
    if (layer < 0 || layer == last) continue;
    const UnitMap::Row* r = row_of(map, u);
    if (!r)
      breaches->push_back(u + ": no row in the map of units (" + notes + ")");
    else if (r->layer != layer + 1)
      breaches->push_back(notes + ":" + std::to_string(r->line) + ": the map puts " + u + " in layer " +
                          std::to_string(r->layer) + ", the order in layer " + std::to_string(layer + 1));
  }
  for (const UnitMap::Row& r : map.rows) {
    char end = r.unit.back();
    if (end != '/' && end != '*' && !units.count(r.unit))
      breaches->push_back(notes + ":" + std::to_string(r.line) + ": the map names " + r.unit +
                          ", which the tree does not hold");
  }
}

std::vector<std::string> CheckLayers(const std::string& rootName) {
  fs::path root(rootName);
  std::vector<std::string> breaches;
  LayerOrder order;
  if (!order_of(root, &order, &breaches)) return breaches;

  std::vector<SourceFile> files = scan(root);
  std::map<std::string, std::set<std::string>> graph;
  for (const SourceFile& f : files) {
    int mine = LayerOf(order, f.unit);
    if (mine < 0) {
      breaches.push_back(f.path + ": belongs to no layer");
      continue;
    }
    for (const Include& inc : f.includes) {
      std::string unit = unit_of(inc.target);
      std::string from = ComponentOf(order, f.unit), to = ComponentOf(order, unit);
      if (from != to) graph[from].insert(to);
      int theirs = LayerOf(order, unit);
      if (theirs > mine)
        breaches.push_back(where(f, inc) + "includes " + inc.target + " of layer " + std::to_string(theirs + 1) +
                           ", above its own layer " + std::to_string(mine + 1));
    }
  }

  std::map<std::string, std::set<std::string>> cyclic = cycles(graph);
  for (const SourceFile& f : files) {
    std::string from = ComponentOf(order, f.unit);
    auto c = cyclic.find(from);
    if (c == cyclic.end()) continue;
    for (const Include& inc : f.includes) {
      std::string to = ComponentOf(order, unit_of(inc.target));
      if (to != from && c->second.count(to))
        breaches.push_back(where(f, inc) + "includes " + inc.target + ": include cycle among " + joined(c->second));
    }
  }
  check_map(root, order, files, &breaches);
  return breaches;
}

std::string UnitOfObject(const std::string& object) {
  std::string path = fs::path(object).generic_string();
  size_t at = path.rfind(".dir/");
  const std::string tail = ".cpp.o";
  if (at == std::string::npos || path.size() < tail.size() ||
      path.compare(path.size() - tail.size(), tail.size(), tail) != 0)
    return "";
  at += 5;
  if (path.size() - tail.size() <= at) return "";
  return path.substr(at, path.size() - tail.size() - at);
}

std::vector<std::string> CheckLinks(const std::string& rootName, const std::vector<std::string>& objects) {
  std::vector<std::string> breaches;
  LayerOrder order;
  if (!order_of(fs::path(rootName), &order, &breaches)) return breaches;
  struct Object {
    std::string path, unit;
    int layer;
    std::set<std::string> defined, used;
  };
  std::vector<Object> objs;
  std::map<std::string, size_t> definer;  // symbol -> index in objs
  for (const std::string& path : objects) {
    Object o{path, UnitOfObject(path), -1, {}, {}};
    if (o.unit.empty()) {
      breaches.push_back(path + ": not an object file of a unit");
      continue;
    }
    o.layer = LayerOf(order, o.unit);
    if (o.layer < 0) breaches.push_back(o.unit + ".cpp.o: belongs to no layer");
    if (!object_symbols(path, &o.defined, &o.used)) {
      breaches.push_back(o.unit + ".cpp.o: its symbols cannot be read");
      continue;
    }
    objs.push_back(std::move(o));
  }
  for (size_t i = 0; i < objs.size(); i++)
    for (const std::string& name : objs[i].defined) definer.emplace(name, i);
  for (const Object& o : objs) {
    if (o.layer < 0) continue;
    for (const std::string& name : o.used) {
      auto d = definer.find(name);
      if (d == definer.end()) continue;
      const Object& from = objs[d->second];
      if (from.layer > o.layer)
        breaches.push_back(o.unit + ".cpp.o: uses " + shown_symbol(name) + " of " + from.unit + ", layer " +
                           std::to_string(from.layer + 1) + ", above its own layer " + std::to_string(o.layer + 1));
    }
  }
  return breaches;
}
