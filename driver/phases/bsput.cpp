// The phases after link: selection criteria, print lines and paths, the
// compile listing, and the table of entry points; see phases.h.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/bosk.h"
#include "driver/bsschema.h"
#include "driver/phases/bspogo.h"
#include "driver/phases/phases.h"
#include "model/rptblk.h"
#include "platform/field.h"

namespace {
const BsSchemaRecord* schema_of(int16_t recIndex) {
  const BsRecordEntry& e = recordTable[recIndex];
  int idx = static_cast<uint8_t>(e.schemaIndex[0]) | (static_cast<uint8_t>(e.schemaIndex[1]) << 8);
  return bs_schema_record_at(idx);
}

// The schema's chain of sets from the entry down to `rec`, entry first.
std::vector<int> set_chain(const BsSchemaRecord* rec) {
  std::vector<int> chain;
  const char* name = rec->name;
  for (int guard = 0; guard < 16; ++guard) {
    int s = bs_schema_set_of(name);
    if (s < 0) break;
    chain.insert(chain.begin(), s);
    if (!kPersonnelSets[s].owner) break;
    name = kPersonnelSets[s].owner;
  }
  return chain;
}

int16_t set_entry(int schemaSet) {
  const char* name = kPersonnelSets[schemaSet].name;
  for (int16_t i = 0; i < nSets; ++i)
    if (std::strcmp(setTable[i].name, name) == 0) return i;
  if (nSets >= BS_MAXSETS) return -1;
  fld_put_zero(setTable[nSets].name, sizeof setTable[nSets].name, name);
  return nSets++;
}

// True when needed record `a` lies on the way to needed record `b`.
bool on_way_to(const BsSchemaRecord* a, const BsSchemaRecord* b) {
  for (int s : set_chain(b))
    if (kPersonnelSets[s].owner && std::strcmp(kPersonnelSets[s].owner, a->name) == 0) return true;
  return false;
}

int16_t record_index_of(const char* name) {
  const BsSchemaRecord* r = bs_schema_record(name);
  return r ? bs_record_entry(r) : -1;
}
}  // namespace

bool bs_make_path_heads() {
  BsPathStep** tail = &pathList;
  int16_t n = nRecords;
  for (int16_t i = 0; i < n; ++i) {
    if (recordTable[i].needed != '1') continue;
    const BsSchemaRecord* r = schema_of(i);
    bool inner = false;
    for (int16_t j = 0; j < n && !inner; ++j)
      if (j != i && recordTable[j].needed == '1' && on_way_to(r, schema_of(j))) inner = true;
    if (inner) continue;
    std::vector<int> chain = set_chain(r);
    if (chain.empty()) continue;
    BsPathStep* head = bs_new<BsPathStep>();
    head->level = 1;
    head->setIndex = set_entry(chain[0]);
    head->fromRec = -1;  // the entry set is owned by the system
    head->toRec = record_index_of(kPersonnelSets[chain[0]].member);
    head->target = i;
    if (head->setIndex < 0 || head->toRec < 0) {
      std::free(head);
      return false;
    }
    *tail = head;
    tail = &head->nextPath;
  }
  return true;
}

int16_t BsPutCrit() {
  const sel* g = Rptblk.pSel;
  for (BsSelGroup* bg = selectionList; bg; bg = bg->next, g = g ? g->pNextGroup : nullptr) {
    const sel* c = g;
    for (BsCriterion* bc = &bg->first; bc; bc = bc->next, c = c ? c->pNextAnd : nullptr) {
      char op[sizeof c->szOp + 1] = "";
      if (c) fld_get(c->szOp, sizeof c->szOp, op, sizeof op);
      static const char* const kOps[] = {"=", ">", "<", "<>", ">=", "<="};
      bc->kind = 0;
      for (int k = 0; k < 6; ++k)
        if (std::strcmp(op, kOps[k]) == 0) bc->kind = static_cast<uint8_t>(BS_CMP_EQ + k);
      if (!bc->kind) {
        DebugPrint("Unknown comparison \"%s\" in selection group %d\n", op, bg->groupNo);
        bs_listing_problem("Unknown comparison \"%s\" in selection group %d", op, bg->groupNo);
        bs_write_listing();
        return 1;
      }
    }
  }
  return 0;
}

namespace {
bool add_steps(BsPathStep* head) {
  const BsSchemaRecord* target = schema_of(head->target);
  std::vector<int> chain = set_chain(target);
  BsPathStep* last = head;
  for (size_t k = 1; k < chain.size(); ++k) {
    BsPathStep* s = bs_new<BsPathStep>();
    s->level = static_cast<int16_t>(k + 1);
    s->setIndex = set_entry(chain[k]);
    s->fromRec = record_index_of(kPersonnelSets[chain[k]].owner);
    s->toRec = record_index_of(kPersonnelSets[chain[k]].member);
    last->next = s;
    last = s;
    if (s->setIndex < 0 || s->fromRec < 0 || s->toRec < 0) return false;
  }
  return true;
}

void lay_out_lines() {
  BsPrintLine** tail = &printLineList;
  BsPrintLine* line = nullptr;
  BsColRef** ref = nullptr;
  int pos = 0;
  for (BsColumn* c = columnList; c; c = c->next) {
    if (c->hidden == '1') continue;
    int need = (pos ? 1 : 0) + c->width;
    if (!line || (pos > 0 && pos + need > bsRequest.pageWidth)) {
      BsPrintLine* l = bs_new<BsPrintLine>();
      l->lineNo = static_cast<int16_t>(line ? line->lineNo + 1 : 1);
      *tail = l;
      tail = &l->next;
      line = l;
      ref = &l->columns;
      pos = 0;
      need = c->width;
    }
    c->position = static_cast<int16_t>(pos + need - c->width);
    pos += need;
    BsColRef* r = bs_new<BsColRef>();
    r->column = c;
    *ref = r;
    ref = &r->next;
  }
}
}  // namespace

int16_t BsPutPrint() {
  for (BsPathStep* p = pathList; p; p = p->nextPath) {
    if (!add_steps(p)) {
      DebugPrint("Too many records or sets on the paths\n");
      bs_listing_problem("Too many records or sets on the paths");
      bs_write_listing();
      return 1;
    }
  }
  lay_out_lines();
  return 0;
}

int16_t BsAfterPrint() {
  bsListing.text += "\nPaths:\n";
  for (const BsPathStep* p = pathList; p; p = p->nextPath) {
    std::string line = " ";
    for (const BsPathStep* s = p; s; s = s->next) {
      char set[12], to[BS_NAMEBUF];
      line += std::string(" ") + bs_set_name(s->setIndex, set) + " -> " + bs_record_name(s->toRec, to);
    }
    bsListing.text += line + "\n";
  }
  bsListing.text += "\nPrint lines:\n";
  for (const BsPrintLine* l = printLineList; l; l = l->next) {
    char head[16];
    std::snprintf(head, sizeof head, "  %d:", l->lineNo);
    std::string line = head;
    for (const BsColRef* r = l->columns; r; r = r->next)
      line += std::string(" ") + r->column->name + "@" + std::to_string(r->column->position + 1);
    bsListing.text += line + "\n";
  }
  return bs_write_listing() ? 0 : 1;
}

namespace {
// Steps with nothing to do: every report has a path from the entry set,
// so the run without paths never has employees to print.
int16_t nothing() { return 0; }
int16_t no_prep(int32_t* count) {
  *count = 0;
  return 0;
}
int16_t no_run(int32_t, int16_t, int16_t) { return 0; }
}  // namespace

const BsPhaseTable kBoskPhases = {
    BsLoad, BsLink, BsPutCrit, BsPutPrint, nothing, nothing, nothing, BsAfterPrint, BsPogo, no_prep, no_run,
    nothing,
};
