// The link phase: data items to variables, texts to expression trees; see
// phases.h.
//
// Expression texts (calculations and selection operands):
//   expr    := term { ("+" | "-") term }
//   term    := power { ("*" | "/") power }
//   power   := unary [ "**" power ]
//   unary   := "-" unary | "+" unary | primary   (a minus with only a right
//                                                operand; a plus is nothing)
//   primary := number [D|M|Y] | text | ITEM | [label] | "(" expr ")"
//   number  := digits [. digits] | . digits     (a point ends it: "7." is 7)
//   text    := 'chars' | "chars"               (a quote of its own kind inside
//                                                is written twice)
// Both quote characters are the system's own: reports keep 'A', the
// conversion's widened code values are written " A".
// An item takes the next qualifier of the text's qualifier list when that
// list's next entry names it (the order the report format stores them);
// a [label] is a calculation of the report, put in its place, or else the
// label of a data item.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/rwfrwab.h"
#include "driver/bosk.h"
#include "driver/bsschema.h"
#include "driver/phases/phases.h"
#include "model/rptblk.h"
#include "platform/field.h"

namespace {
// The item record's attributes as the driver reads them (see phases.h),
// in the dictionary layout of convert/rwfrwab.h: code 1 is the item's
// type, number 1 its length, code 2 its storage class, fields 1 and 2 the
// record and the field it is stored in.
constexpr int ITM_TYPE = DICT_ITMCODE1;
constexpr int ITM_LENGTH = DICT_ITMNUM1;
constexpr int ITM_FORMATNO = DICT_ITMFORMAT;
constexpr int ITM_CLASS = DICT_ITMCODE2;
constexpr int ITM_RECORD = DICT_ITMFIELD1;
constexpr int ITM_FIELD = DICT_ITMFIELD2;
constexpr int ITM_NAMELEN = DICT_ITMNAME_LEN;
static_assert(DICT_ITMFIELD2 - DICT_ITMFIELD1 == ITM_NAMELEN && DICT_ITMFIELD3 - DICT_ITMFIELD2 == ITM_NAMELEN);

int16_t le16(const char* p) {
  return static_cast<int16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}

std::string trimmed(const char* f, size_t w) {
  std::string s(f, fld_len(f, w));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The failure of the phase, with its reason.
struct LinkError {
  int16_t code = 0;
  std::string why;
};
LinkError gErr;

bool fail(int16_t code, const std::string& why) {
  if (gErr.code == 0) {
    gErr.code = code;
    gErr.why = why;
  }
  return false;
}

void append_variable(BsVariable* v) {
  BsVariable** at = &variableList;
  while (*at) at = &(*at)->next;
  *at = v;
}

}  // namespace

int16_t bs_record_entry(const BsSchemaRecord* rec) {
  char padded[8];
  fld_put_blank(padded, sizeof padded, rec->name);
  for (int16_t i = 0; i < nRecords; ++i)
    if (std::memcmp(recordTable[i].name, padded, 8) == 0) return i;
  if (nRecords >= BS_MAXRECORDS) return -1;
  BsRecordEntry& e = recordTable[nRecords];
  std::memset(&e, 0, sizeof e);
  int16_t idx = static_cast<int16_t>(bs_schema_record_index(rec->name));
  e.schemaIndex[0] = static_cast<char>(idx & 0xff);
  e.schemaIndex[1] = static_cast<char>(idx >> 8);
  e.size[0] = static_cast<char>(rec->size & 0xff);
  e.size[1] = static_cast<char>(rec->size >> 8);
  std::memcpy(e.name, padded, 8);
  return nRecords++;
}

namespace {

// The format text of an item, or null when it has none.  The build tool
// packs the texts DICT_FORMAT_TEXT bytes apart from the start of the area
// (which is bsDict.nFormats records of DICT_FORMAT_SIZE bytes), so format f
// lies at f * DICT_FORMAT_TEXT, not at f times the record size.
const char* format_text(const char* item) {
  int16_t f = le16(item + ITM_FORMATNO);
  long slots = static_cast<long>(bsDict.nFormats) * DICT_FORMAT_SIZE / DICT_FORMAT_TEXT;
  if (f < 0 || f >= slots || bsDict.pFormats == nullptr) return nullptr;
  return bsDict.pFormats + static_cast<size_t>(f) * DICT_FORMAT_TEXT;
}

uint8_t unit_of_item(const char* item) {
  if (item[ITM_TYPE] != 'D') return BS_UNIT_NONE;
  const char* text = format_text(item);
  if (text == nullptr) return BS_UNIT_MMDDYY;
  return std::memcmp(text, "MM/DD/YYYY", 10) == 0 ? BS_UNIT_MMDDYYYY : BS_UNIT_MMDDYY;
}

int16_t type_of_item(const char* item) {
  switch (item[ITM_TYPE]) {
    case 'C': return 0;
    case 'D': return 5;
    case 'N': {
      const char* text = format_text(item);
      return text && std::memchr(text, '$', DICT_FORMAT_TEXT) ? 4 : 2;
    }
    default: return 3;
  }
}

BsExpr* var_node(BsVariable* v, uint8_t unit) {
  BsExpr* e = bs_new<BsExpr>();
  e->kind = BS_NODE_VAR;
  str_copy(e->text, v->name);
  e->unit = unit;
  e->var = v;
  return e;
}

BsExpr* const_node(const std::string& text, uint8_t unit) {
  BsExpr* e = bs_new<BsExpr>();
  e->kind = BS_NODE_CONST;
  str_copy(e->text, text.c_str());
  e->unit = unit;
  return e;
}

BsVariable* variable_for(const std::string& name, const skey* q);

// A criterion "key item = value" of a keyed qualifier; an empty value
// (ALL) compares nothing and gives none.
bool add_key_criteria(BsVariable* v, const skey* q) {
  BsCriterion** tail = &v->criteria;
  for (const key* k = q->pKey; k; k = k->pNext) {
    std::string kname = trimmed(k->szKey, sizeof k->szKey);
    BsVariable* kv = variable_for(kname, nullptr);
    if (!kv) return false;
    char value[sizeof k->szValue];
    fld_get(k->szValue, sizeof k->szValue, value, sizeof value);
    if (!value[0]) continue;
    BsCriterion* c = bs_new<BsCriterion>();
    c->kind = BS_CMP_EQ;
    c->left = var_node(kv, BS_UNIT_NONE);
    c->right = const_node(value, BS_UNIT_TEXT);
    *tail = c;
    tail = &c->next;
  }
  return true;
}

bool same_qualifier(const BsVariable* v, char occ, const skey* q) {
  if (v->occurrence != occ) return false;
  if (occ != 'K') return true;
  // Keyed: the same key values in the same order.
  const BsCriterion* c = v->criteria;
  for (const key* k = q->pKey; k; k = k->pNext) {
    char value[sizeof k->szValue];
    fld_get(k->szValue, sizeof k->szValue, value, sizeof value);
    if (!value[0]) continue;
    if (!c || std::strcmp(c->right->text, value) != 0 ||
        std::strncmp(c->left->text, k->szKey, fld_len(k->szKey, sizeof k->szKey)) != 0)
      return false;
    c = c->next;
  }
  return c == nullptr;
}

// The variable of item `name` with qualifier `q` (null: the current
// occurrence), made when new.  Null after a failure (reported in gErr).
BsVariable* variable_for(const std::string& name, const skey* q) {
  char occ = q ? q->cOcc : 'C';
  for (BsVariable* v = variableList; v; v = v->next)
    if (name == v->name && same_qualifier(v, occ, q)) return v;
  const char* item = name.size() <= ITM_NAMELEN ? bs_find_item(name.c_str()) : nullptr;
  if (!item) return fail(1, "Unknown data item " + name), nullptr;
  std::string recName = trimmed(item + ITM_RECORD, ITM_NAMELEN);
  std::string fieldName = trimmed(item + ITM_FIELD, ITM_NAMELEN);
  const BsSchemaRecord* rec = bs_schema_record(recName.c_str());
  const BsSchemaField* fld = bs_schema_field(rec, fieldName.c_str());
  if (!fld) return fail(3, "Data item " + name + " names " + recName + "." + fieldName + ", which the schema has not"), nullptr;
  int16_t ri = bs_record_entry(rec);
  if (ri < 0) return fail(4, "Too many records for data item " + name), nullptr;
  recordTable[ri].needed = '1';
  BsVariable* v = bs_new<BsVariable>();
  str_copy(v->name, name.c_str());
  v->recIndex = ri;
  v->type = type_of_item(item);
  v->storeType = item[ITM_CLASS] == ' ' ? '\0' : item[ITM_CLASS];
  v->fieldOffset = fld->offset;
  v->fieldWidth = fld->width;
  v->occurrence = occ;
  append_variable(v);
  if (occ == 'K') {
    if (!add_key_criteria(v, q)) return nullptr;
  } else if (occ == 'C' && q) {
    BsCriterion* c = bs_new<BsCriterion>();
    c->kind = BS_CMP_CURRENT;
    v->criteria = c;
  } else if (occ == '1' || occ == '2') {
    BsCriterion* c = bs_new<BsCriterion>();
    c->kind = occ == '1' ? BS_CMP_PRIOR1 : BS_CMP_PRIOR2;
    v->criteria = c;
  }
  return v;
}

// ---------------------------------------------------------------------------
// The expression parser.
struct Parser {
  const char* p;
  const skey* sok;  // next qualifier of the text
  std::string text; // for messages
  int depth = 0;    // calculations inside calculations
  int nest = 0;     // open parentheses, minus signs and powers
  int ops = 0;      // operator nodes made
};

// Limits that keep the recursion of the parser, the dumps and the release
// shallow whatever a damaged or hostile text holds.
constexpr int kMaxNest = 32;
constexpr int kMaxOps = 256;

BsExpr* parse_expr(Parser& s);

void skip_blanks(Parser& s) {
  while (*s.p == ' ' || *s.p == '\t' || static_cast<unsigned char>(*s.p) == 0x81) ++s.p;
}

// The text is quoted up to 60 characters, so that the reason stays on a
// line of the listing whatever the text's length.
bool bad(Parser& s, const char* what) {
  std::string shown = s.text.size() > 60 ? s.text.substr(0, 60) + "..." : s.text;
  return fail(2, "Calculation \"" + shown + "\" does not parse: " + what);
}

BsExpr* op_node(uint8_t op, BsExpr* l, BsExpr* r);

// An operator node of the text, within the limit; null (operands freed)
// beyond it.
BsExpr* make_op(Parser& s, uint8_t op, BsExpr* l, BsExpr* r) {
  if (++s.ops > kMaxOps) {
    bs_free_expr(l);
    bs_free_expr(r);
    return bad(s, "more than 256 operators"), nullptr;
  }
  return op_node(op, l, r);
}

// Enters one more level of nesting; false (reported) beyond the limit.
bool enter(Parser& s) {
  if (++s.nest > kMaxNest) return bad(s, "nested more than 32 deep");
  return true;
}

BsExpr* op_node(uint8_t op, BsExpr* l, BsExpr* r) {
  BsExpr* e = bs_new<BsExpr>();
  e->kind = BS_NODE_OP;
  e->op = op;
  e->left = l;
  e->right = r;
  return e;
}

const calc* find_calc(const std::string& label) {
  for (const calc* c = Rptblk.pCalc; c; c = c->pNext) {
    char l[sizeof c->szLabel];
    fld_get(c->szLabel, sizeof c->szLabel, l, sizeof l);
    if (label == l) return c;
  }
  return nullptr;
}

BsExpr* parse_text(const char* text, const skey* sok, int depth);

BsExpr* parse_primary(Parser& s) {
  skip_blanks(s);
  char c = *s.p;
  if (c == '(') {
    ++s.p;
    if (!enter(s)) return nullptr;
    BsExpr* e = parse_expr(s);
    --s.nest;
    if (!e) return nullptr;
    skip_blanks(s);
    if (*s.p != ')') return bs_free_expr(e), bad(s, "missing )"), nullptr;
    ++s.p;
    return e;
  }
  if (c == '\'' || c == '"') {
    std::string t;
    const char* q = s.p + 1;
    for (;; ++q) {
      if (!*q) return bad(s, "unterminated text"), nullptr;
      if (*q == c && q[1] == c) {
        t += c;
        ++q;
      } else if (*q == c) {
        break;
      } else {
        t += *q;
      }
    }
    if (t.size() >= BS_TEXTBUF) return bad(s, "text constant too long"), nullptr;
    s.p = q + 1;
    return const_node(t, BS_UNIT_TEXT);
  }
  if (c == '[') {
    const char* end = std::strchr(s.p, ']');
    if (!end) return bad(s, "missing ]"), nullptr;
    std::string label(s.p + 1, static_cast<size_t>(end - s.p - 1));
    s.p = end + 1;
    const calc* k = find_calc(label);
    if (!k) {
      // The label of a data item.
      const char* item = bs_find_label(label.c_str());
      if (!item) return fail(1, "Unknown calculation or data label [" + label + "]"), nullptr;
      std::string name = trimmed(item + DICT_ITMNAME, ITM_NAMELEN);
      BsVariable* v = variable_for(name, nullptr);
      return v ? var_node(v, unit_of_item(item)) : nullptr;
    }
    if (s.depth > 8) return bad(s, "calculations nest too deep"), nullptr;
    return parse_text(k->pExpr, k->pSok, s.depth + 1);
  }
  if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
    const char* b = s.p;
    while (std::isdigit(static_cast<unsigned char>(*s.p)) || *s.p == '.') ++s.p;
    std::string num(b, static_cast<size_t>(s.p - b));
    uint8_t unit = BS_UNIT_NONE;
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(*s.p)));
    if ((u == 'D' || u == 'M' || u == 'Y') && !std::isalnum(static_cast<unsigned char>(s.p[1]))) {
      unit = u == 'D' ? BS_UNIT_DAYS : u == 'M' ? BS_UNIT_MONTHS : BS_UNIT_YEARS;
      ++s.p;
    }
    return const_node(num, unit);
  }
  if (std::isalpha(static_cast<unsigned char>(c))) {
    const char* b = s.p;
    while (std::isalnum(static_cast<unsigned char>(*s.p))) ++s.p;
    std::string name(b, static_cast<size_t>(s.p - b));
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const skey* q = nullptr;
    if (s.sok && trimmed(s.sok->szItem, sizeof s.sok->szItem) == name) {
      q = s.sok;
      s.sok = s.sok->pNext;
    }
    BsVariable* v = variable_for(name, q);
    if (!v) return nullptr;
    const char* item = bs_find_item(name.c_str());
    return var_node(v, item ? unit_of_item(item) : uint8_t{BS_UNIT_NONE});
  }
  return bad(s, c ? "unexpected character" : "operand missing"), nullptr;
}

BsExpr* parse_unary(Parser& s) {
  skip_blanks(s);
  if (*s.p == '-' || *s.p == '+') {
    bool minus = *s.p == '-';
    ++s.p;
    if (!enter(s)) return nullptr;
    BsExpr* r = parse_unary(s);
    --s.nest;
    if (!r || !minus) return r;
    return make_op(s, BS_OP_SUB, nullptr, r);
  }
  return parse_primary(s);
}

BsExpr* parse_power(Parser& s) {
  BsExpr* l = parse_unary(s);
  if (!l) return nullptr;
  skip_blanks(s);
  if (s.p[0] == '*' && s.p[1] == '*') {
    s.p += 2;
    if (!enter(s)) return bs_free_expr(l), nullptr;
    BsExpr* r = parse_power(s);
    --s.nest;
    if (!r) return bs_free_expr(l), nullptr;
    return make_op(s, BS_OP_POW, l, r);
  }
  return l;
}

BsExpr* parse_term(Parser& s) {
  BsExpr* l = parse_power(s);
  while (l) {
    skip_blanks(s);
    uint8_t op = 0;
    if (s.p[0] == '*' && s.p[1] != '*') op = BS_OP_MUL;
    if (s.p[0] == '/') op = BS_OP_DIV;
    if (!op) break;
    ++s.p;
    BsExpr* r = parse_power(s);
    if (!r) return bs_free_expr(l), nullptr;
    l = make_op(s, op, l, r);
  }
  return l;
}

BsExpr* parse_expr(Parser& s) {
  BsExpr* l = parse_term(s);
  while (l) {
    skip_blanks(s);
    uint8_t op = *s.p == '+' ? BS_OP_ADD : *s.p == '-' ? BS_OP_SUB : 0;
    if (!op) break;
    ++s.p;
    BsExpr* r = parse_term(s);
    if (!r) return bs_free_expr(l), nullptr;
    l = make_op(s, op, l, r);
  }
  return l;
}

// A failed parse frees what it built; the variables it made stay in
// variableList.
BsExpr* parse_text(const char* text, const skey* sok, int depth) {
  Parser s{text ? text : "", sok, text ? text : "", depth};
  BsExpr* e = parse_expr(s);
  if (!e) return nullptr;
  skip_blanks(s);
  if (*s.p) return bs_free_expr(e), bad(s, "text after the end"), nullptr;
  return e;
}

void append_column(BsColumn* c) {
  BsColumn** at = &columnList;
  while (*at) at = &(*at)->next;
  *at = c;
}

int16_t column_width(const col* c, const char* item) {
  int16_t w = c->nWidth;
  if (bs_numeric_type(c->cType) && w >= 10) w = static_cast<int16_t>(w / 10);  // width * 10 + decimals
  if (w <= 0 && item) w = item[ITM_TYPE] == 'D' ? 8 : le16(item + ITM_LENGTH);
  int16_t h1 = static_cast<int16_t>(fld_len(c->szHead1, sizeof c->szHead1));
  int16_t h2 = static_cast<int16_t>(fld_len(c->szHead2, sizeof c->szHead2));
  if (h1 > w) w = h1;
  if (h2 > w) w = h2;
  return w > 0 ? w : 1;
}

bool link_columns() {
  for (const col* c = Rptblk.pCol; c; c = c->pNext) {
    BsColumn* bc = bs_new<BsColumn>();
    bc->type = c->cType;
    bc->colNo = c->nColNo;
    bc->hidden = c->cDisplay == '1' ? '1' : '\0';
    const char* item = nullptr;
    if (c->cSource == '0') {
      std::string name = trimmed(c->szItem, sizeof c->szItem);
      str_copy(bc->name, name.c_str());
      BsVariable* v = variable_for(name, c->pSok);
      if (!v) return std::free(bc), false;
      item = bs_find_item(name.c_str());
      bc->expr = var_node(v, item ? unit_of_item(item) : uint8_t{BS_UNIT_NONE});
    } else {
      char label[sizeof c->szCalcName];
      fld_get(c->szCalcName, sizeof c->szCalcName, label, sizeof label);
      std::string l = label;
      if (l.size() >= 2 && l.front() == '[' && l.back() == ']') l = l.substr(1, l.size() - 2);
      const calc* k = find_calc(l);
      if (!k) return std::free(bc), fail(1, "Unknown calculation [" + l + "] of column " + std::to_string(c->nColNo));
      str_copy(bc->name, trimmed(k->szName, sizeof k->szName).c_str());
      bc->expr = parse_text(k->pExpr, k->pSok, 0);
      if (!bc->expr) return std::free(bc), false;
    }
    bc->width = column_width(c, item);
    append_column(bc);
  }
  return true;
}

bool link_breaks() {
  for (const ctrl* b = Rptblk.pCtrl; b; b = b->pNext) {
    char f[sizeof b->szField];
    fld_get(b->szField, sizeof b->szField, f, sizeof f);
    std::string name = f;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty() || name[0] == '[') {
      if (!name.empty() && !find_calc(name.substr(1, name.size() - 2)))
        return fail(1, "Unknown calculation " + name + " of a control break");
      continue;
    }
    if (!variable_for(name, nullptr)) return false;
  }
  return true;
}

// One selection group per group of the report, its conditions parsed
// here so that every item is bound; putcrit gives them their kinds.
bool link_selections() {
  int16_t no = 0;
  BsSelGroup** tail = &selectionList;
  for (const sel* g = Rptblk.pSel; g; g = g->pNextGroup) {
    BsSelGroup* bg = bs_new<BsSelGroup>();
    bg->groupNo = ++no;
    *tail = bg;
    tail = &bg->next;
    BsCriterion* last = nullptr;
    for (const sel* c = g; c; c = c->pNextAnd) {
      BsCriterion* bc = &bg->first;
      if (last) {
        bc = bs_new<BsCriterion>();
        last->next = bc;
      }
      last = bc;
      bc->left = parse_text(c->pLeft, c->pLeftSok, 0);
      if (!bc->left) return false;
      bc->right = parse_text(c->pRight, c->pRightSok, 0);
      if (!bc->right) return false;
    }
  }
  return true;
}

void list_items() {
  bsListing.text += "\nItems:\n";
  for (const BsVariable* v = variableList; v; v = v->next) {
    char rec[BS_NAMEBUF];
    char line[160];
    std::snprintf(line, sizeof line, "  %-8s  %-8s  offset %3d  width %3d  type %d  occurrence %c\n", v->name,
                  bs_record_name(v->recIndex, rec), v->fieldOffset, v->fieldWidth, v->type, v->occurrence);
    bsListing.text += line;
  }
  bsListing.text += "\nRecords:\n";
  for (int16_t i = 0; i < nRecords; ++i) {
    char rec[BS_NAMEBUF];
    bsListing.text += std::string("  ") + bs_record_name(i, rec) + "\n";
  }
}
}  // namespace

int16_t bs_parse_text(const char* text, const skey* sok, std::string* why) {
  gErr = LinkError{};
  BsExpr* e = parse_text(text, sok, 0);
  if (e) {
    bs_free_expr(e);
    return 0;
  }
  *why = gErr.why;
  return gErr.code ? gErr.code : 2;
}

int16_t BsLink() {
  gErr = LinkError{};
  bool ok = link_columns() && link_breaks() && link_selections();
  if (ok && !bs_make_path_heads()) ok = fail(4, "Too many records or sets on the paths");
  list_items();
  if (!ok) {
    DebugPrint("%s\n", gErr.why.c_str());
    bs_listing_problem("%s", gErr.why.c_str());
    bs_write_listing();
    return gErr.code ? gErr.code : 1;
  }
  return 0;
}
