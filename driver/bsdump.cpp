// The structure dumps; see bsdump.h.
#include "driver/bsdump.h"

#include "driver/bosk.h"

const char* UnitText(uint8_t unit) {
  switch (unit) {
    case BS_UNIT_NONE: return " ";
    case BS_UNIT_DAYS: return "D ";
    case BS_UNIT_MONTHS: return "M ";
    case BS_UNIT_YEARS: return "Y ";
    case BS_UNIT_MMDDYYYY: return "MM/DD/YYYY ";
    case BS_UNIT_MMDDYY: return "MM/DD/YY ";
    case BS_UNIT_YM: return "Y,M ";
    case BS_UNIT_YMD: return "Y,M,D ";
    case BS_UNIT_TEXT: return "";
    default: return "? ";
  }
}

const char* CompareText(uint8_t kind) {
  switch (kind) {
    case BS_CMP_EQ: return " = ";
    case BS_CMP_GT: return " > ";
    case BS_CMP_LT: return " < ";
    case BS_CMP_NE: return " <> ";
    case BS_CMP_GE: return " >= ";
    case BS_CMP_LE: return " <= ";
    case BS_CMP_CURRENT: return " Current ";
    case BS_CMP_PRIOR1: return " 1st Prior ";
    case BS_CMP_PRIOR2: return " 2nd Prior ";
    default: return "";
  }
}

namespace {
const char* op_text(uint8_t op) {
  switch (op) {
    case BS_OP_ADD: return "+ ";
    case BS_OP_SUB: return "- ";
    case BS_OP_DIV: return "/ ";
    case BS_OP_MUL: return "* ";
    case BS_OP_POW: return "** ";
    default: return "???? ";
  }
}

void print_criterion(const BsCriterion* c) {
  PrintExpr(c->left);
  DebugPrint("%s", CompareText(c->kind));
  PrintExpr(c->right);
}
}  // namespace

void PrintExpr(const BsExpr* e) {
  if (!e) return;
  switch (e->kind) {
    case BS_NODE_CONST:
      if (e->unit == BS_UNIT_TEXT) {
        DebugPrint("'%s'", e->text);
      } else {
        DebugPrint("%s ", e->text);
      }
      break;
    case BS_NODE_VAR: DebugPrint("%s ", e->text); break;
    case BS_NODE_OP:
      if (e->left) {
        DebugPrint("( ");
        PrintExpr(e->left);
      }
      DebugPrint("%s", op_text(e->op));
      if (e->right) {
        PrintExpr(e->right);
        DebugPrint(") ");
      }
      break;
    default: return;
  }
  DebugPrint("%s", UnitText(e->unit));
}

void DumpVariables() {
  DebugPrint("\n\n\nVariable Information\n\n");
  DebugPrint("Variable  Record    Type  Storetype Criteria\n");
  for (const BsVariable* v = variableList; v; v = v->next) {
    char rec[BS_NAMEBUF];
    DebugPrint("%-8.8s  %-8.8s  %1d   %1c  ", v->name, bs_record_name(v->recIndex, rec), v->type,
               v->storeType ? v->storeType : '0');
    for (const BsCriterion* c = v->criteria; c; c = c->next) {
      if (c != v->criteria) DebugPrint(" AND ");
      if (c->kind == BS_CMP_EQ) {
        print_criterion(c);
      } else {
        DebugPrint("%s", CompareText(c->kind));
      }
    }
    DebugPrint("\n");
  }
}

void DumpColumns() {
  DebugPrint("\n\n\nColumn Information\n\n");
  DebugPrint("Column  Type  Calculation\n");
  for (const BsColumn* c = columnList; c; c = c->next) {
    DebugPrint("%-8.8s  %c     ", c->name, c->type);
    PrintExpr(c->expr);
    DebugPrint("\n");
  }
}

void DumpPaths() {
  DebugPrint("\n\n\nPath information\n\n");
  DebugPrint("Fromrec   Torec         Set       Lvl  References\n");
  for (const BsPathStep* p = pathList; p; p = p->nextPath) {
    for (const BsPathStep* s = p; s; s = s->next) {
      char from[BS_NAMEBUF], to[BS_NAMEBUF], set[12];
      DebugPrint("%-8.8s  %-8.8s      %-8.8s  %3d  ", bs_record_name(s->fromRec, from), bs_record_name(s->toRec, to),
                 bs_set_name(s->setIndex, set), s->level);
      DebugPrint("  /  ");
      DebugPrint("\n");
    }
    DebugPrint("\n");
  }
}

void DumpPrintLines() {
  DebugPrint("\n\n\nPrint Line Information\n\n");
  DebugPrint("Lineno  Columns\n");
  for (const BsPrintLine* l = printLineList; l; l = l->next) {
    DebugPrint("PL%02d ", l->lineNo);
    for (const BsColRef* r = l->columns; r; r = r->next) DebugPrint("%s, ", r->column ? r->column->name : "");
    DebugPrint("\n");
  }
}

void DumpSelections() {
  DebugPrint("\n\n\nSelection Criteria Information\n\n");
  for (const BsSelGroup* g = selectionList; g; g = g->next) {
    DebugPrint("S%02d  =>    ", g->groupNo);
    for (const BsCriterion* c = &g->first; c; c = c->next) {
      if (c != &g->first) DebugPrint("         AND    ");
      print_criterion(c);
      DebugPrint("\n");
    }
    DebugPrint("\n");
    if (g->next) DebugPrint("        OR \n");
  }
}

void DumpValues() {
  DebugPrint("\n\n\nCurrent Variable Data\n\n");
  DebugPrint("Variable    Value\n");
  for (const BsVariable* v = variableList; v; v = v->next) {
    DebugPrint("%-10.10s: ", v->name);
    if (!v->values) {
      DebugPrint("No Data\n");
      continue;
    }
    for (const BsValue* x = v->values; x; x = x->next) {
      DebugPrint("%s", x == v->current ? "***" : "   ");
      if (x->isNull) {
        DebugPrint("NULL Flag\n");
      } else if (bs_type_is_text(v->type)) {
        DebugPrint("%s\n", x->text);
      } else if (bs_type_is_number(v->type)) {
        DebugPrint("%lf\n", x->number);
      }
    }
  }
}
