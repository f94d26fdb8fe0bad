// Occurrences and the line walk of the report run; see bsocc.h.
#include "driver/phases/bsocc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>

#include "db/dmscall.h"
#include "driver/bsfetch.h"

namespace pogo {
namespace {

// Member images kept for the current employee: a list whose strings stay
// allocated from one employee to the next (clear() only forgets them), so
// that the steady state of a run allocates nothing; a deque, so that an
// image's address stays valid as the list grows.
class Images {
 public:
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const std::string& operator[](size_t i) const { return store_[i]; }
  const std::string& front() const { return store_[0]; }
  const std::string& back() const { return store_[n_ - 1]; }
  // Adds the image of `n` bytes, cut or padded with NULs to `size`.
  void push(const char* image, size_t n, size_t size) {
    if (n_ == store_.size()) store_.emplace_back();
    std::string& s = store_[n_++];
    s.assign(image, std::min(n, size));
    s.resize(size, '\0');
  }
  void clear() { n_ = 0; }

 private:
  std::deque<std::string> store_;
  size_t n_ = 0;
};

// The members of each record type under the current employee
// (index = recordTable index), per occurrence of the owner (by the owner's
// key), read when first asked for and only as far as asked: for a record
// of the report's ALL items every member in set order (`all`); for any
// other the last ones, last first (`tail`), as many as its qualifiers
// reach back (the current one, one or two before it), or back to the one a
// keyed qualifier finds.  The lists only grow until the next employee.
struct Members {
  std::string owner;  // the owner's key
  bool loaded = false;
  Images all;
  Images tail;
  bool complete = false;  // tail holds every member
  void clear() {
    loaded = complete = false;
    all.clear();
    tail.clear();
  }
};
// Per record type, the owners' members read for the current employee; the
// first `used` entries are this employee's (entries are kept for the next
// one, and live in a deque so that a Members stays where it is).
struct Occurrences {
  std::deque<Members> byOwner;
  size_t used = 0;
  const std::string* lastOwner = nullptr;  // the owner image last asked for
  Members* last = nullptr;
  Members& of(const char* key, size_t n) {
    for (size_t i = 0; i < used; ++i)
      if (byOwner[i].owner.size() == n && std::memcmp(byOwner[i].owner.data(), key, n) == 0) return byOwner[i];
    if (used == byOwner.size()) byOwner.emplace_back();
    Members& m = byOwner[used++];
    m.clear();
    m.owner.assign(key, n);
    return m;
  }
  void forget() {
    used = 0;
    lastOwner = nullptr;
    last = nullptr;
  }
};
std::vector<Occurrences> gOcc;
std::string gEmployee;  // the current employee's image
char gEmpNo[16];        // its key, for the debug channel

}  // namespace

const BsSchemaRecord* record_of(int16_t recIndex) {
  if (recIndex < 0 || recIndex >= nRecords) return nullptr;
  const BsRecordEntry& e = recordTable[recIndex];
  return bs_schema_record_at(static_cast<uint8_t>(e.schemaIndex[0]) | (static_cast<uint8_t>(e.schemaIndex[1]) << 8));
}

int16_t record_index(const char* name) {
  for (int16_t i = 0; i < nRecords; ++i) {
    const BsSchemaRecord* r = record_of(i);
    if (r && std::strcmp(r->name, name) == 0) return i;
  }
  return -1;
}

namespace {

// The set that `recIndex` is the member of (null when it has none).
const DmsOwnedSet* set_of(int16_t recIndex) {
  const BsSchemaRecord* rec = record_of(recIndex);
  int s = rec ? bs_schema_set_of(rec->name) : -1;
  return s < 0 ? nullptr : &kPersonnelSets[s];
}

// A record's set, its owner's entry and the owner's set (-1: none), looked
// up by name once a run rather than at every value read.
struct RecLinks {
  const DmsOwnedSet* set = nullptr;
  size_t size = 0;  // the record's image size
  int16_t ownerIndex = -1;
  int ownerSet = -1;
};
std::vector<RecLinks> gLinks;

RecLinks links_for(int16_t recIndex) {
  RecLinks l;
  l.set = set_of(recIndex);
  if (const BsSchemaRecord* rec = record_of(recIndex)) l.size = static_cast<size_t>(rec->size);
  if (l.set && l.set->owner) {
    l.ownerIndex = record_index(l.set->owner);
    l.ownerSet = bs_schema_set_of(l.set->owner);
  }
  return l;
}

RecLinks links_of(int16_t recIndex) {
  if (recIndex >= 0 && static_cast<size_t>(recIndex) < gLinks.size()) return gLinks[static_cast<size_t>(recIndex)];
  return links_for(recIndex);
}

// The records whose every occurrence gets detail lines of its own: those of
// the report's ALL items that have an owner record.  For each, the nearest
// of them above it in the schema (its owner, its owner's owner, ...; -1:
// none), and its occurrence on the line being made (-1: the line holds
// none of it).
struct AllRecord {
  int16_t rec;
  int parent;
};
std::vector<AllRecord> gAll;
std::vector<long> gLineOcc;

int all_slot(int16_t recIndex) {
  for (size_t i = 0; i < gAll.size(); ++i)
    if (gAll[i].rec == recIndex) return static_cast<int>(i);
  return -1;
}

const std::string* line_image(int16_t recIndex);

// The value of a key item read from a candidate member image.
bool key_matches(const BsVariable& v, const std::string& image);

// What one window of members (OMW) hands over: each image whose first
// bytes are the owner's key, after the first `skip` of them, kept until
// `want` are kept or, with `keyed`, one matches its key.
struct Taker {
  const char* owner;
  size_t prefix, size, skip, want;
  const BsVariable* keyed;
  Images* all;
  Images* tail;
  bool stopped = false;
};

bool take_member(void* ctx, const char* image, int size) {
  Taker& t = *static_cast<Taker*>(ctx);
  size_t n = size > 0 ? static_cast<size_t>(size) : 0;
  if (n < t.prefix || std::memcmp(image, t.owner, t.prefix) != 0) return true;
  if (t.skip > 0) {
    --t.skip;
    return true;
  }
  if (t.all) {
    t.all->push(image, n, t.size);
    return true;
  }
  t.tail->push(image, n, t.size);
  if (t.tail->size() >= t.want || (t.keyed && key_matches(*t.keyed, t.tail->back()))) {
    t.stopped = true;
    return false;
  }
  return true;
}

// Reads members of `recIndex` under `owner` (its first `prefix` bytes the
// key) into `m`: every one for an ALL record, else from the last back
// until the tail holds `want` or, with `keyed`, ends on one it matches.
void read_members(int16_t recIndex, const RecLinks& links, const std::string& owner, size_t prefix, Members& m,
                  size_t want, const BsVariable* keyed) {
  bool all = all_slot(recIndex) >= 0;
  if (m.complete || (all && m.loaded)) return;
  Taker t{owner.data(), prefix, links.size, m.tail.size(), want, keyed, all ? &m.all : nullptr, &m.tail};
  DmsMemberWindow w{links.set->name, owner.data(), static_cast<int16_t>(prefix), !all, take_member, &t};
  if (dmscall2(OMW, &w, nullptr) != 0) t.stopped = false;  // read as none further
  m.loaded = true;
  if (!t.stopped) m.complete = true;
}

// The members of `recIndex`'s set under the line's occurrence of its
// owner, read as far as `want` (and `keyed`) ask when not read so far.
Members* members_of(int16_t recIndex, size_t want = 1, const BsVariable* keyed = nullptr) {
  RecLinks links = links_of(recIndex);
  const DmsOwnedSet* set = links.set;
  if (!set) return nullptr;
  Occurrences& o = gOcc[static_cast<size_t>(recIndex)];
  if (!set->owner) {
    Members& m = o.used > 0 ? o.byOwner[0] : o.of("", 0);
    if (!m.loaded) {
      m.all.push(gEmployee.data(), gEmployee.size(), gEmployee.size());
      m.tail.push(gEmployee.data(), gEmployee.size(), gEmployee.size());
      m.loaded = m.complete = true;
    }
    return &m;
  }
  const std::string* owner = links.ownerIndex >= 0 ? line_image(links.ownerIndex) : nullptr;
  int os = links.ownerSet;
  if (!owner || os < 0) return nullptr;
  size_t prefix = static_cast<size_t>(kPersonnelSets[os].keyWidth);
  Members* m = o.last;
  if (!m || o.lastOwner != owner) {
    m = &o.of(owner->data(), std::min(prefix, owner->size()));
    o.lastOwner = owner;
    o.last = m;
  }
  if (!m->loaded || (!m->complete && (m->tail.size() < want || keyed)))
    read_members(recIndex, links, *owner, prefix, *m, want, keyed);
  return m;
}

// The occurrence of `recIndex` the line stands on: for an ALL record the
// line's own, else the current one (the last).  Members of it are read
// under this occurrence.
const std::string* line_image(int16_t recIndex) {
  Members* m = members_of(recIndex);
  if (!m) return nullptr;
  int slot = all_slot(recIndex);
  if (slot < 0) return m->tail.empty() ? nullptr : &m->tail.front();
  long k = gLineOcc[static_cast<size_t>(slot)];
  return k >= 0 && static_cast<size_t>(k) < m->all.size() ? &m->all[static_cast<size_t>(k)] : nullptr;
}

// The value of a key item read from a candidate member image.
bool key_matches(const BsVariable& v, const std::string& image) {
  for (const BsCriterion* c = v.criteria; c; c = c->next) {
    if (c->kind != BS_CMP_EQ || !c->left || !c->left->var || !c->right) continue;
    BsValue got = {};
    bs_fetch_value(*c->left->var, image.data(), got);
    if (got.isNull) return false;
    if (bs_type_is_number(c->left->var->type)) {
      // Exactly: the key value "03" is the stored 3, "1.5" the stored 1.50.
      Decimal want;
      if (dec_parse(c->right->text, want) != DEC_OK || dec_cmp(got.exact, want) != 0) return false;
    } else if (std::strcmp(got.text, c->right->text) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

// True when `v` asks for every occurrence of a record that gets lines of
// its own: its value is the line's occurrence.
bool line_item(const BsVariable& v) { return v.occurrence == 'A' && all_slot(v.recIndex) >= 0; }

// The image that holds `v`'s value: the occurrence its qualifier names.
const std::string* image_for(const BsVariable& v) {
  if (line_item(v)) return line_image(v.recIndex);
  size_t back = v.occurrence == '1' ? 1 : v.occurrence == '2' ? 2 : 0;
  Members* m = members_of(v.recIndex, back + 1);
  if (!m) return nullptr;
  if (all_slot(v.recIndex) >= 0 || !m->all.empty()) {
    // The members read whole: an ALL record's, or the employee.
    const Images& o = m->all;
    size_t n = o.size();
    if (v.occurrence == 'K') {
      for (size_t i = n; i-- > 0;)
        if (key_matches(v, o[i])) return &o[i];
      return nullptr;
    }
    return n > back ? &o[n - 1 - back] : nullptr;
  }
  if (v.occurrence == 'K') {
    for (size_t i = 0; i < m->tail.size(); ++i)
      if (key_matches(v, m->tail[i])) return &m->tail[i];
    if (m->complete) return nullptr;
    int16_t recIndex = v.recIndex;
    m = members_of(recIndex, SIZE_MAX, &v);
    return m && !m->tail.empty() && key_matches(v, m->tail.back()) ? &m->tail.back() : nullptr;
  }
  return m->tail.size() > back ? &m->tail[back] : nullptr;
}

namespace {

// The ALL records of the report, each with the nearest one above it.
void set_up_all_records() {
  gAll.clear();
  for (const BsVariable* v = variableList; v; v = v->next) {
    const DmsOwnedSet* set = set_of(v->recIndex);
    if (v->occurrence == 'A' && set && set->owner && all_slot(v->recIndex) < 0) gAll.push_back({v->recIndex, -1});
  }
  for (AllRecord& a : gAll) {
    const DmsOwnedSet* set = set_of(a.rec);
    for (int guard = 0; set && set->owner && a.parent < 0 && guard < 16; ++guard) {
      a.parent = all_slot(record_index(set->owner));
      int s = bs_schema_set_of(set->owner);
      set = s < 0 ? nullptr : &kPersonnelSets[s];
    }
  }
  gLineOcc.assign(gAll.size(), -1);
}

// The occurrences of the ALL records on each detail line of the current
// employee.  An ALL record's occurrences are lines one after the other;
// under each, the lines of the ALL records that are its members (one line
// when it has none; nested); ALL records side by side (under the same one,
// or under none) share lines: line i holds occurrence i of each, as many
// lines as the longest has, the others' columns empty beyond their own.
LinePlan side_by_side(int parent);

LinePlan lines_of(int slot) {
  Members* m = members_of(gAll[static_cast<size_t>(slot)].rec);
  size_t n = m ? m->all.size() : 0;
  if (n == 0) return LinePlan(1, std::vector<long>(gAll.size(), -1));
  LinePlan out;
  for (size_t k = 0; k < n; ++k) {
    gLineOcc[static_cast<size_t>(slot)] = static_cast<long>(k);
    for (std::vector<long>& line : side_by_side(slot)) {
      line[static_cast<size_t>(slot)] = static_cast<long>(k);
      out.push_back(std::move(line));
    }
  }
  gLineOcc[static_cast<size_t>(slot)] = -1;
  return out;
}

LinePlan side_by_side(int parent) {
  LinePlan out(1, std::vector<long>(gAll.size(), -1));
  for (size_t c = 0; c < gAll.size(); ++c) {
    if (gAll[c].parent != parent) continue;
    LinePlan lines = lines_of(static_cast<int>(c));
    if (lines.size() > out.size()) out.resize(lines.size(), std::vector<long>(gAll.size(), -1));
    for (size_t i = 0; i < lines.size(); ++i)
      for (size_t s = 0; s < gAll.size(); ++s)
        if (lines[i][s] >= 0) out[i][s] = lines[i][s];
  }
  return out;
}


}  // namespace

void occ_begin_run() {
  gLinks.clear();
  for (int16_t i = 0; i < nRecords; ++i) gLinks.push_back(links_for(i));
  gOcc.clear();
  gOcc.resize(static_cast<size_t>(nRecords));
  set_up_all_records();
}

void occ_employee(const char* image, size_t size) {
  gEmployee.assign(image, size);
  if (gOcc.size() != static_cast<size_t>(nRecords)) gOcc.resize(static_cast<size_t>(nRecords));
  for (Occurrences& o : gOcc) o.forget();
}

const char* occ_employee_no() {
  std::snprintf(gEmpNo, sizeof gEmpNo, "%.6s", gEmployee.c_str());
  return gEmpNo;
}

void occ_end_run() {
  gOcc.clear();
  gLinks.clear();
}

LinePlan occ_lines() { return side_by_side(-1); }

void occ_set_line(const std::vector<long>& line) { gLineOcc = line; }

}  // namespace pogo
