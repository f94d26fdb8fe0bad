// The shared driver state; see bsstate.h.
#include "driver/bsstate.h"

#include <cstdlib>
#include <cstring>

#include "platform/field.h"

char homeDrive = '\0';
char dbDrive = '\0';
char workDrive = '\0';
char loginKey[9] = "";
char userSuffix[5] = "";
char runClass = 'A';
int16_t runFlag = 1;
int16_t debugOn = 0;
char redirectName[80] = "";
DosFile* redirectFile = nullptr;
char loginId[16] = {};
int16_t loginSource = 0;

BsVariable* variableList = nullptr;
BsColumn* columnList = nullptr;
BsPathStep* pathList = nullptr;
BsSelGroup* selectionList = nullptr;
BsPrintLine* printLineList = nullptr;
BsRecordEntry recordTable[BS_MAXRECORDS];
int16_t nRecords = 0;
BsSetEntry setTable[BS_MAXSETS];
int16_t nSets = 0;

const char* bs_record_name(int16_t i, char (&out)[BS_NAMEBUF]) {
  out[0] = '\0';
  if (i < 0 || i >= nRecords) return out;
  fld_get(recordTable[i].name, sizeof recordTable[i].name, out, sizeof out);
  size_t n = std::strlen(out);
  while (n > 0 && out[n - 1] == ' ') out[--n] = '\0';
  return out;
}

const char* bs_set_name(int16_t i, char (&out)[12]) {
  out[0] = '\0';
  if (i < 0 || i >= nSets) return out;
  fld_get(setTable[i].name, sizeof setTable[i].name, out, sizeof out);
  return out;
}

void bs_free_expr(BsExpr* e) {
  if (!e) return;
  bs_free_expr(e->left);
  bs_free_expr(e->right);
  std::free(e);
}

namespace {

void free_criteria(BsCriterion* c) {
  while (c) {
    BsCriterion* n = c->next;
    bs_free_expr(c->left);
    bs_free_expr(c->right);
    std::free(c);
    c = n;
  }
}
}  // namespace

void bs_release_state() {
  while (variableList) {
    BsVariable* n = variableList->next;
    free_criteria(variableList->criteria);
    for (BsValue* v = variableList->values; v;) {
      BsValue* nv = v->next;
      std::free(v);
      v = nv;
    }
    std::free(variableList);
    variableList = n;
  }
  while (columnList) {
    BsColumn* n = columnList->next;
    bs_free_expr(columnList->expr);
    std::free(columnList);
    columnList = n;
  }
  while (pathList) {
    BsPathStep* np = pathList->nextPath;
    for (BsPathStep* s = pathList; s;) {
      BsPathStep* ns = s->next;
      std::free(s);
      s = ns;
    }
    pathList = np;
  }
  while (selectionList) {
    BsSelGroup* n = selectionList->next;
    bs_free_expr(selectionList->first.left);
    bs_free_expr(selectionList->first.right);
    free_criteria(selectionList->first.next);
    std::free(selectionList);
    selectionList = n;
  }
  while (printLineList) {
    BsPrintLine* n = printLineList->next;
    for (BsColRef* r = printLineList->columns; r;) {
      BsColRef* nr = r->next;
      std::free(r);
      r = nr;
    }
    std::free(printLineList);
    printLineList = n;
  }
  std::memset(recordTable, 0, sizeof recordTable);
  std::memset(setTable, 0, sizeof setTable);
  nRecords = nSets = 0;
}

void bs_reset_settings() {
  homeDrive = dbDrive = workDrive = '\0';
  std::memset(loginKey, 0, sizeof loginKey);
  std::memset(userSuffix, 0, sizeof userSuffix);
  runClass = 'A';
  runFlag = 1;
  debugOn = 0;
  std::memset(redirectName, 0, sizeof redirectName);
  redirectFile = nullptr;
  std::memset(loginId, 0, sizeof loginId);
  loginSource = 0;
}
