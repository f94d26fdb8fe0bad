// Occurrences and the line walk of the report run; see bsocc.h.
#include "driver/phases/bsocc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "db/dmscall.h"
#include "driver/bsfetch.h"

namespace pogo {
namespace {

// The members of each record type under the current employee, in set order
// (index = recordTable index): one list per occurrence of the owner (by the
// owner's key), loaded when first asked for.  The lists stay unchanged
// until the next employee, so an image's address stays valid meanwhile.
struct Occurrences {
  std::map<std::string, std::vector<std::string>> byOwner;
  const std::string* lastOwner = nullptr;  // the owner image last asked for
  const std::vector<std::string>* last = nullptr;
};
std::vector<Occurrences> gOcc;
std::string gEmployee;  // the current employee's image
char gEmpNo[16];        // its key, for the debug channel
const std::vector<std::string> kNoMembers;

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

// Loads the members of `recIndex`'s set under the line's occurrence of its
// owner: FMSK with the owner's key, then GETM/ONM while the members' keys
// begin with it.
const std::vector<std::string>& members_of(int16_t recIndex) {
  const DmsOwnedSet* set = set_of(recIndex);
  if (!set) return kNoMembers;
  Occurrences& o = gOcc[static_cast<size_t>(recIndex)];
  if (!set->owner) {
    if (o.byOwner.empty()) o.byOwner[""].push_back(gEmployee);
    return o.byOwner.begin()->second;
  }
  int16_t ownerIndex = record_index(set->owner);
  const std::string* owner = ownerIndex >= 0 ? line_image(ownerIndex) : nullptr;
  int os = bs_schema_set_of(set->owner);
  if (!owner || os < 0) return kNoMembers;
  if (o.last && o.lastOwner == owner) return *o.last;
  size_t prefix = static_cast<size_t>(kPersonnelSets[os].keyWidth);
  auto [it, fresh] = o.byOwner.try_emplace(owner->substr(0, prefix));
  o.lastOwner = owner;
  o.last = &it->second;
  if (!fresh) return it->second;
  const BsSchemaRecord* rec = record_of(recIndex);
  std::vector<char> key(static_cast<size_t>(rec->size) + 1, '\0');
  std::memcpy(key.data(), owner->data(), prefix);
  std::vector<char> buf(static_cast<size_t>(rec->size) + 1, '\0');
  (void)dmscall2(FMSK, set->name, key.data());  // the loop below checks each member's key
  for (int16_t rc = dmscall2(GETM, set->name, buf.data());
       rc == 0 && std::memcmp(buf.data(), owner->data(), prefix) == 0; rc = dmscall2(ONM, set->name, buf.data()))
    it->second.emplace_back(buf.data(), static_cast<size_t>(rec->size));
  return it->second;
}

// The occurrence of `recIndex` the line stands on: for an ALL record the
// line's own, else the current one (the last).  Members of it are read
// under this occurrence.
const std::string* line_image(int16_t recIndex) {
  const std::vector<std::string>& m = members_of(recIndex);
  int slot = all_slot(recIndex);
  if (slot < 0) return m.empty() ? nullptr : &m.back();
  long k = gLineOcc[static_cast<size_t>(slot)];
  return k >= 0 && static_cast<size_t>(k) < m.size() ? &m[static_cast<size_t>(k)] : nullptr;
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
  const std::vector<std::string>& o = members_of(v.recIndex);
  size_t n = o.size();
  switch (v.occurrence) {
    case '1':
      return n >= 2 ? &o[n - 2] : nullptr;
    case '2':
      return n >= 3 ? &o[n - 3] : nullptr;
    case 'K':
      for (size_t i = n; i-- > 0;)
        if (key_matches(v, o[i])) return &o[i];
      return nullptr;
    default:
      return n ? &o[n - 1] : nullptr;
  }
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
  size_t n = members_of(gAll[static_cast<size_t>(slot)].rec).size();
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
  gOcc.assign(static_cast<size_t>(nRecords), Occurrences());
  set_up_all_records();
}

void occ_employee(const char* image, size_t size) {
  gEmployee.assign(image, size);
  std::snprintf(gEmpNo, sizeof gEmpNo, "%.6s", gEmployee.c_str());
  gOcc.assign(static_cast<size_t>(nRecords), Occurrences());
}

const char* occ_employee_no() { return gEmpNo; }

void occ_end_run() { gOcc.clear(); }

LinePlan occ_lines() { return side_by_side(-1); }

void occ_set_line(const std::vector<long>& line) { gLineOcc = line; }

}  // namespace pogo
