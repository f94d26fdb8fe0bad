// rwview: report format files as JSON, and the differences of two formats.
//
// The JSON is read back with a JSON library of its own and turned into a
// report block by the small decoder below, written from the record tables
// (field names, widths, blank-padded or zero-filled); that block must equal
// the one the readers fill, field for field and byte for byte.  The
// differences of the old-release samples against their conversions are
// written from the conversion rules and the samples' dictionaries.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "model/rptblk.h"
#include "model/rwfread.h"
#include "platform/field.h"
#include "platform/dosfile.h"
#include "rwf/rwfrd41x.h"
#include "rwf/rwfwr412.h"
#include "rwf/rwfwrold.h"
#include "tests/support/block.h"
#include "tests/support/blockdiff.h"
#include "tests/support/harness.h"
#include "tools/rwview.h"
#include "tools/rwviewcompile.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path SamplesDir() { return fs::path(RW_SOURCE_DIR) / "samples"; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// ---- a decoder of the JSON, independent of the program ---------------------------

// UTF-8 back to code page 437.
std::string ToCp437(const std::string& utf8) {
  iconv_t cd = iconv_open("CP437", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(utf8.size() + 1, '\0');
  char* ip = const_cast<char*>(utf8.data());
  char* op = out.data();
  size_t il = utf8.size(), ol = out.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  EXPECT_NE(r, static_cast<size_t>(-1)) << "not code page 437: " << utf8;
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

char Flag(const json& rec, const char* name) {
  std::string b = ToCp437(rec.at(name).get<std::string>());
  EXPECT_EQ(b.size(), 1u) << name;
  return b.empty() ? '\0' : b[0];
}

// A number, or the 0 that a reader gives a field its layout does not store.
int16_t Num(const json& rec, const char* name) {
  const json& v = rec.at(name);
  return v.is_null() ? 0 : v.get<int16_t>();
}

// A blank-padded field: the text is all its bytes.
template <size_t N> void Blank(char (&f)[N], const json& rec, const char* name) {
  std::string b = ToCp437(rec.at(name).get<std::string>());
  ASSERT_EQ(b.size(), N) << name;
  std::memcpy(f, b.data(), N);
}

// A zero-filled field: its text, zero bytes behind it, unless NAME_hex gives
// every byte; then the text must still be what the bytes hold.
template <size_t N> void Zero(char (&f)[N], const json& rec, const char* name) {
  std::string text = ToCp437(rec.at(name).get<std::string>());
  ASSERT_LE(text.size(), N) << name;
  std::string bytes = text + std::string(N - text.size(), '\0');
  std::string hexName = std::string(name) + "_hex";
  if (rec.contains(hexName)) {
    bytes = Unhex(rec.at(hexName).get<std::string>());
    ASSERT_EQ(bytes.size(), N) << hexName;
    EXPECT_EQ(bytes.substr(0, std::strlen(bytes.c_str())), text) << name;
  }
  std::memcpy(f, bytes.data(), N);
}

char* Text(const json& rec, const char* name) {
  const json& v = rec.at(name);
  if (v.is_null()) return nullptr;
  return ::Text(ToCp437(v.get<std::string>()).c_str());
}

skey* Sok(const json& list) {
  skey* head = nullptr;
  skey** at = &head;
  for (const json& j : list) {
    skey* s = getskey();
    s->cOcc = Flag(j, "cOcc");
    Blank(s->szItem, j, "szItem");
    key** kat = &s->pKey;
    for (const json& jk : j.at("pKey")) {
      key* k = getkeyb();
      Blank(k->szKey, jk, "szKey");
      Zero(k->szValue, jk, "szValue");
      *kat = k;
      kat = &k->pNext;
    }
    *at = s;
    at = &s->pNext;
  }
  return head;
}

// The report block the JSON of a file describes.
void Decode(const json& doc, RPTBLK& b) {
  clrrpt(&b);
  const json& r = doc.at("report");
  b.cFormat = Flag(r, "cFormat");
  b.cVersion = Flag(r, "cVersion");
  b.cPageNo = Flag(r, "cPageNo");
  b.cDateTime = Flag(r, "cDateTime");
  b.cOpt3 = Flag(r, "cOpt3");
  b.cOpt4 = Flag(r, "cOpt4");
  b.cTitleJust = Flag(r, "cTitleJust");
  b.cDict = Flag(r, "cDict");
  Zero(b.szTitle1, r, "szTitle1");
  Zero(b.szTitle2, r, "szTitle2");
  ASSERT_EQ(r.at("nSettings").size(), 12u);
  for (int i = 0; i < 12; i++) b.nSettings[i] = r.at("nSettings")[i].get<int16_t>();

  col** cat = &b.pCol;
  for (const json& j : r.at("columns")) {
    col* c = getcol();
    c->cLabels = Flag(j, "cLabels");
    c->cFlag2 = Flag(j, "cFlag2");
    c->cStats = Flag(j, "cStats");
    c->cTotals = Flag(j, "cTotals");
    c->cType = Flag(j, "cType");
    c->cDisplay = Flag(j, "cDisplay");
    c->cSource = Flag(j, "cSource");
    c->cSuppress = Flag(j, "cSuppress");
    c->nAux1 = Num(j, "nAux1");
    c->nAux2 = Num(j, "nAux2");
    c->nAux3 = Num(j, "nAux3");
    c->nLength = Num(j, "nLength");
    c->nAux4 = Num(j, "nAux4");
    c->nAux5 = Num(j, "nAux5");
    c->nWidth = Num(j, "nWidth");
    c->nColNo = Num(j, "nColNo");
    c->nAux6 = Num(j, "nAux6");
    Blank(c->szMask, j, "szMask");
    Zero(c->szHead1, j, "szHead1");
    Zero(c->szHead2, j, "szHead2");
    Zero(c->szAux, j, "szAux");
    Zero(c->szCalcName, j, "szCalcName");
    Blank(c->szItem, j, "szItem");
    c->nSortFrom = Num(j, "nSortFrom");
    c->nSortTo = Num(j, "nSortTo");
    c->pSok = Sok(j.at("pSok"));
    *cat = c;
    cat = &c->pNext;
  }
  for (const json& j : r.at("breaks")) {
    ctrl* t = getctrl();
    t->cMin = Flag(j, "cMin");
    t->cMax = Flag(j, "cMax");
    t->cAvg = Flag(j, "cAvg");
    t->cAvgNonZero = Flag(j, "cAvgNonZero");
    t->cSum = Flag(j, "cSum");
    t->cCount = Flag(j, "cCount");
    t->cBreak = Flag(j, "cBreak");
    t->cOrder = Flag(j, "cOrder");
    t->nColNo = Num(j, "nColNo");
    Zero(t->szField, j, "szField");
    Zero(t->szHeading, j, "szHeading");
    t->nAux1 = Num(j, "nAux1");
    t->nAux2 = Num(j, "nAux2");
    t->pPrev = b.pCtrlLast;
    (b.pCtrlLast ? b.pCtrlLast->pNext : b.pCtrl) = t;
    b.pCtrlLast = t;
  }
  calc** lat = &b.pCalc;
  for (const json& j : r.at("calculations")) {
    calc* c = getcalc();
    c->cLevel = Flag(j, "cLevel");
    c->cFlag = Flag(j, "cFlag");
    Blank(c->szName, j, "szName");
    Zero(c->szLabel, j, "szLabel");
    c->pExpr = Text(j, "pExpr");
    c->pSok = Sok(j.at("pSok"));
    *lat = c;
    lat = &c->pNext;
  }
  sel** gat = &b.pSel;
  for (const json& g : r.at("groups")) {
    sel** sat = gat;
    for (const json& j : g.at("conditions")) {
      sel* s = getsel();
      Zero(s->szOp, j, "szOp");
      s->pLeft = Text(j, "pLeft");
      s->pRight = Text(j, "pRight");
      s->pLeftSok = Sok(j.at("pLeftSok"));
      s->pRightSok = Sok(j.at("pRightSok"));
      *sat = s;
      if (sat == gat) gat = &s->pNextGroup;
      sat = &s->pNextAnd;
    }
  }
  rtp** tat = &b.pRtp;
  for (const json& j : r.at("runtime")) {
    rtp* t = getrtp();
    Zero(t->szName, j, "szName");
    t->cKind = Flag(j, "cKind");
    t->nValue = Num(j, "nValue");
    Zero(t->szText1, j, "szText1");
    Zero(t->szText2, j, "szText2");
    *tat = t;
    tat = &t->pNext;
  }
}

// The column break i of Rptblk is tied to, or null.
const col* TiedColumn(int i) {
  const ctrl* t = Rptblk.pCtrl;
  for (; i > 0; i--) t = t->pNext;
  return t->pCol;
}

// The n-th column (from 1) of block b, or null.
const col* NthColumn(const RPTBLK& b, int n) {
  const col* c = b.pCol;
  for (; c && n > 1; n--) c = c->pNext;
  return n == 1 ? c : nullptr;
}

// Reads `path` into Rptblk as it is stored: a 4.1x/4.2x file with the
// layout's reader alone (no tying, so no column dropped or renumbered),
// any other through ReadRwf.
void ReadStored(const std::string& path) {
  ASSERT_EQ(ReadRwf(path.c_str()), 0);
  if (std::strncmp(szFileFormat, "4.1", 3) != 0 && std::strncmp(szFileFormat, "4.2", 3) != 0) return;
  rel_mem();
  DosFile* fp = dos_fopen(path.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(dos_fseek(fp, 16, SEEK_SET), 0);
  EXPECT_EQ(ReadRwf41x(fp), 0);
  (void)dos_fclose(fp);
}

// The JSON of `path` describes exactly the block the file stores, and each
// break's pCol names the column the readers tie it to.
void ExpectRoundTrip(const std::string& path) {
  SCOPED_TRACE(path);
  bool ok = false;
  std::string text = RwviewJson(path.c_str(), &ok);
  ASSERT_TRUE(ok) << text;
  json doc = json::parse(text);
  EXPECT_EQ(doc.at("file"), path);
  EXPECT_EQ(doc.at("size").get<long long>(), static_cast<long long>(fs::file_size(path)));
  RPTBLK rebuilt;
  Decode(doc, rebuilt);
  rel_mem();
  ReadStored(path);
  EXPECT_EQ(doc.at("version"), std::string(szFileFormat));
  EXPECT_EQ(BlockDiff(Rptblk, rebuilt), "");
  rel_mem();
  // The tied column as ReadRwf leaves it is the stored one pCol names: the
  // same record but for its number, which the tying renumbers.
  ASSERT_EQ(ReadRwf(path.c_str()), 0);
  const json& breaks = doc.at("report").at("breaks");
  for (size_t i = 0; i < breaks.size(); i++) {
    SCOPED_TRACE("break " + std::to_string(i + 1));
    const col* tied = TiedColumn(static_cast<int>(i));
    if (tied == nullptr) {
      EXPECT_TRUE(breaks[i].at("pCol").is_null());
      continue;
    }
    ASSERT_TRUE(breaks[i].at("pCol").is_number());
    const col* named = NthColumn(rebuilt, breaks[i].at("pCol").get<int>());
    ASSERT_NE(named, nullptr);
    auto key = [](const col* c) {
      return std::string(c->szItem, sizeof c->szItem) + std::string(c->szCalcName, sizeof c->szCalcName) +
             std::string(c->szHead1, sizeof c->szHead1) + std::string(c->szHead2, sizeof c->szHead2) +
             std::string({c->cDisplay, c->cSource, c->cType}) + std::to_string(c->nWidth) + "/" + std::to_string(c->nAux1);
    };
    EXPECT_EQ(key(tied), key(named));
  }
  rel_mem();
  rel_blk(&rebuilt);
}

// ---- building report formats for the tests -----------------------------------------

// A small report in Rptblk: one column with a keyed qualifier, one break on
// it, a calculation, one selection group and a run-time record.
// A shown column of data item `item` with its first heading, `width` wide
// and as long, at the end of Rptblk's columns.
col* ItemCol(const char* item, const char* head, char type, int16_t width) {
  col* c = AddCol(item, width);
  c->cType = type;
  c->cDisplay = '0';
  c->nLength = width;
  fld_put_zero(c->szHead1, head);
  return c;
}

void BuildSmall() {
  rel_mem();
  clrrpt(&Rptblk);
  Rptblk.cFormat = '1';
  Rptblk.cVersion = '4';
  fld_put_zero(Rptblk.szTitle1, "SMALL");
  col* c = ItemCol("EARNAMT", "EARNINGS", '2', 92);
  c->nColNo = 1;
  c->pSok = Qual('K', "EARNAMT");
  c->pSok->pKey = Key("EARNCODE", "REG");
  ctrl* t = AddBreak("EARNAMT");
  t->cBreak = '1';
  t->cOrder = '0';
  fld_put_zero(t->szHeading, "TOTAL");
  t->nColNo = 1;
  calc* k = getcalc();
  k->cLevel = 'R';
  fld_put_blank(k->szName, "TOTPAY");
  fld_put_zero(k->szLabel, "GROSS PAY");
  k->pExpr = ::Text("EARNAMT * 2");
  Rptblk.pCalc = k;
  sel* s = AddCond(true, "EARNAMT", "=", "0");
  s->pLeftSok = Qual('C', "EARNAMT");
  rtp* r = getrtp();
  fld_put_zero(r->szName, "FROM");
  Rptblk.pRtp = r;
}

// Rptblk written in the current layout.
std::string Image422() {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(RwfImage(&bytes));
  return std::string(bytes.begin(), bytes.end());
}

// ---- the JSON of files ------------------------------------------------------------

TEST(RwviewJson, EverySampleRoundTrips) {
  int n = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(SamplesDir()))
    if (e.path().extension() == ".RWF") {
      ExpectRoundTrip(e.path().string());
      n++;
    }
  EXPECT_GE(n, 9);  // the five current samples and the four old-release ones
}

// Bytes behind a text's zero byte, a text filling its whole field, the DOS
// code page's own letters and characters JSON must escape.
TEST(RwviewJson, FixedFieldsKeepEveryByte) {
  TempDir dir;
  BuildSmall();
  fld_put_zero(Rptblk.pCol->szHead1, "AB");
  Rptblk.pCol->szHead1[3] = 'X';
  Rptblk.pCol->szHead1[4] = 'Y';
  std::memset(Rptblk.pCol->szCalcName, 'C', sizeof Rptblk.pCol->szCalcName);  // no zero byte at all
  fld_put_zero(Rptblk.szTitle2, "\x9c" "5 \"net\" \\ \xe1");
  WriteFile(dir / "HIDDEN.RWF", Image422());
  rel_mem();
  ExpectRoundTrip(dir / "HIDDEN.RWF");

  bool ok = false;
  json doc = json::parse(RwviewJson((dir / "HIDDEN.RWF").c_str(), &ok));
  const json& c = doc["report"]["columns"][0];
  EXPECT_EQ(c["szHead1"], "AB");
  EXPECT_EQ(c["szHead1_hex"], "4142005859" + std::string(42, '0'));
  EXPECT_EQ(c["szCalcName"], std::string(21, 'C'));
  EXPECT_FALSE(c.contains("szCalcName_hex"));
  EXPECT_FALSE(c.contains("szHead2_hex"));
  EXPECT_EQ(doc["report"]["szTitle2"], "\xc2\xa3" "5 \"net\" \\ \xc3\x9f");  // £ and ß
}

// Fields a layout has no place for are null; everything else a number.
TEST(RwviewJson, FieldsTheLayoutDoesNotStoreAreNull) {
  struct Case {
    const char* file;
    const char* release;
    const char* version;
    bool colSort, ctrlAux;
  } cases[] = {
      {"DEPTTOT.RWF", "4.2x", "4.22", false, true}, {"OLD40X.RWF", "4.0x", "4.05", true, false},
      {"OLD49X.RWF", "4.0x", "4.91", true, false},  {"OLD30B.RWF", "3.0B", "3.0B", false, false},
      {"OLD30C.RWF", "3.0C", "3.0C", true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    bool ok = false;
    json doc = json::parse(RwviewJson((SamplesDir() / k.file).c_str(), &ok));
    ASSERT_TRUE(ok);
    EXPECT_EQ(doc["release"], k.release);
    EXPECT_EQ(doc["version"], k.version);
    const json& c = doc["report"]["columns"][0];
    EXPECT_EQ(c["nSortFrom"].is_number(), k.colSort);
    EXPECT_EQ(c["nSortTo"].is_null(), !k.colSort);
    ASSERT_FALSE(doc["report"]["breaks"].empty());
    const json& t = doc["report"]["breaks"][0];
    EXPECT_EQ(t["nAux1"].is_number(), k.ctrlAux);
    EXPECT_EQ(t["nAux2"].is_null(), !k.ctrlAux);
  }
  // The old-release samples' first column sorts on positions 1 to 4.
  bool ok = false;
  json old = json::parse(RwviewJson((SamplesDir() / "OLD40X.RWF").c_str(), &ok));
  EXPECT_EQ(old["report"]["columns"][0]["nSortFrom"], 1);
  EXPECT_EQ(old["report"]["columns"][0]["nSortTo"], 4);
}

// Report blocks whose every field holds random bytes (control characters,
// the code page's upper half, bytes behind zero bytes) come back whole.
struct RandomBytes {
  uint32_t state;
  uint8_t byte() {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  }
  char chr() { return static_cast<char>(byte()); }
  int16_t i16() { return static_cast<int16_t>(byte() | byte() << 8); }
  int upto(int n) { return byte() % (n + 1); }
  template <size_t N> void fill(char (&f)[N]) {
    for (char& c : f) c = chr();
    if (byte() & 1) f[upto(N - 1)] = '\0';  // bytes behind a zero byte
    if (byte() & 1) f[N - 1] = '\0';
  }
  char* text() {
    std::string t;
    for (int i = upto(12); i > 0; i--) t += static_cast<char>(byte() | 1);  // no zero byte inside
    return ::Text(t.c_str());
  }
  skey* sok() {
    skey* head = nullptr;
    for (int i = upto(2); i > 0; i--) {
      skey* s = getskey();
      s->cOcc = chr();
      fill(s->szItem);
      for (int j = upto(2); j > 0; j--) {
        key* k = getkeyb();
        fill(k->szKey);
        fill(k->szValue);
        k->pNext = s->pKey;
        s->pKey = k;
      }
      s->pNext = head;
      head = s;
    }
    return head;
  }
};

void BuildRandom(RandomBytes& r) {
  rel_mem();
  clrrpt(&Rptblk);
  char* flags[] = {&Rptblk.cFormat, &Rptblk.cPageNo, &Rptblk.cDateTime, &Rptblk.cOpt3,
                   &Rptblk.cOpt4,   &Rptblk.cTitleJust, &Rptblk.cDict};
  for (char* f : flags) *f = r.chr();
  Rptblk.cVersion = '4';
  r.fill(Rptblk.szTitle1);
  r.fill(Rptblk.szTitle2);
  for (int16_t& v : Rptblk.nSettings) v = r.i16();
  col** cat = &Rptblk.pCol;
  for (int i = r.upto(3); i > 0; i--) {
    col* c = getcol();
    for (char* f : {&c->cLabels, &c->cFlag2, &c->cStats, &c->cTotals, &c->cType, &c->cDisplay, &c->cSource, &c->cSuppress})
      *f = r.chr();
    for (int16_t* v : {&c->nAux1, &c->nAux2, &c->nAux3, &c->nLength, &c->nAux4, &c->nAux5, &c->nWidth, &c->nAux6})
      *v = r.i16();
    c->nColNo = static_cast<int16_t>(r.upto(4));
    r.fill(c->szMask);
    r.fill(c->szHead1);
    r.fill(c->szHead2);
    r.fill(c->szAux);
    r.fill(c->szCalcName);
    r.fill(c->szItem);
    c->pSok = r.sok();
    *cat = c;
    cat = &c->pNext;
  }
  for (int i = r.upto(2); i > 0; i--) {
    ctrl* t = getctrl();
    for (char* f : {&t->cMin, &t->cMax, &t->cAvg, &t->cAvgNonZero, &t->cSum, &t->cCount, &t->cBreak, &t->cOrder})
      *f = r.chr();
    t->nColNo = static_cast<int16_t>(r.upto(4));
    t->nAux1 = r.i16();
    t->nAux2 = r.i16();
    r.fill(t->szField);
    r.fill(t->szHeading);
    link_ctrl(t);
  }
  for (int i = r.upto(2); i > 0; i--) {
    calc* c = getcalc();
    c->cLevel = r.chr();
    c->cFlag = r.chr();
    r.fill(c->szName);
    r.fill(c->szLabel);
    c->pExpr = r.byte() & 1 ? r.text() : nullptr;
    c->pSok = r.sok();
    c->pNext = Rptblk.pCalc;
    Rptblk.pCalc = c;
  }
  for (int g = r.upto(2); g > 0; g--) {
    sel* first = nullptr;
    for (int i = r.upto(2) + 1; i > 0; i--) {
      sel* s = getsel();
      r.fill(s->szOp);
      s->pLeft = r.text();
      s->pRight = r.byte() & 1 ? r.text() : nullptr;
      s->pLeftSok = r.sok();
      s->pRightSok = r.sok();
      s->pNextAnd = first;
      first = s;
    }
    first->pNextGroup = Rptblk.pSel;
    Rptblk.pSel = first;
  }
  for (int i = r.upto(2); i > 0; i--) {
    rtp* t = getrtp();
    r.fill(t->szName);
    t->cKind = r.chr();
    t->nValue = r.i16();
    r.fill(t->szText1);
    r.fill(t->szText2);
    t->pNext = Rptblk.pRtp;
    Rptblk.pRtp = t;
  }
}

TEST(RwviewJson, RandomReportsRoundTrip) {
  TempDir dir;
  RandomBytes r{20261223};
  for (int i = 0; i < 40; i++) {
    BuildRandom(r);
    std::string name = dir / "R";
    name += std::to_string(i);
    name += ".RWF";
    WriteFile(name, Image422());
    rel_mem();
    ExpectRoundTrip(name);
    // ... and compiles back to the same bytes.
    bool ok = false;
    std::vector<std::string> problems;
    CompileOptions opt;
    opt.check = false;
    ASSERT_TRUE(CompileJson(RwviewJson(name.c_str(), &ok), opt, &problems)) << name << ": " << problems[0];
    EXPECT_EQ(Image422(), ReadFile(name)) << name;
    rel_mem();
  }
}

// A calculation without a text and one with an empty text stay apart.
TEST(RwviewJson, AbsentAndEmptyTextsDiffer) {
  TempDir dir;
  BuildSmall();
  calc* empty = getcalc();
  empty->pExpr = ::Text("");
  reltext(Rptblk.pCalc->pExpr);
  Rptblk.pCalc->pExpr = nullptr;
  Rptblk.pCalc->pNext = empty;
  WriteFile(dir / "TEXTS.RWF", Image422());
  rel_mem();
  bool ok = false;
  json doc = json::parse(RwviewJson((dir / "TEXTS.RWF").c_str(), &ok));
  EXPECT_TRUE(doc["report"]["calculations"][0]["pExpr"].is_null());
  EXPECT_EQ(doc["report"]["calculations"][1]["pExpr"], "");
  ExpectRoundTrip(dir / "TEXTS.RWF");
}

// A file that is not a report format, or is damaged, gives its error object
// and exit status 1; the files after it are still shown.
TEST(RwviewJson, BadFilesGiveErrorObjects) {
  TempDir dir;
  auto cut = [&](const char* sample, const char* name, size_t n) {
    WriteFile(dir / name, ReadFile((SamplesDir() / sample).string()).substr(0, n));
  };
  cut("PAYLIST.RWF", "CUT422.RWF", 600);
  cut("OLD40X.RWF", "CUT40X.RWF", 700);
  cut("OLD30C.RWF", "CUT30C.RWF", 700);
  WriteFile(dir / "EMPTY.RWF", "");
  WriteFile(dir / "TEXT.RWF", "Velmar RWF v4.3 is no release\r\n");
  fs::copy_file(SamplesDir() / "SALDRIMO.RWA", dir / "SALDRIMO.RWA");
  fs::copy_file(SamplesDir() / "PAYLIST.RWF", dir / "PAYLIST.RWF");
  fs::create_directory(dir / "SUB.RWF");
  struct Case {
    const char* file;
    const char* error;
    const char* message;
  } cases[] = {
      {"CUT422.RWF", "damaged", "Error RWF5100 : Report format file is damaged."},
      {"CUT40X.RWF", "damaged", "Error RWF5400 : Report format file is damaged."},
      {"CUT30C.RWF", "damaged", "Error RWF3100 : Report format file is damaged."},
      {"EMPTY.RWF", "not a report format", "not a report format file"},
      {"TEXT.RWF", "not a report format", "not a report format file"},
      {"SALDRIMO.RWA", "not a report format", "not a report format file"},
      {"NONE.RWF", "cannot open", "NONE.RWF: No such file or directory"},
      {"SUB.RWF", "cannot open", "SUB.RWF: Is a directory"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    RunResult r = RunProgram("rwview", {"PAYLIST.RWF", k.file, "PAYLIST.RWF"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(json::parse(lines[1]), json({{"file", k.file}, {"error", k.error}, {"message", k.message}}));
    for (int i : {0, 2}) EXPECT_EQ(json::parse(lines[i])["report"]["szTitle1"].is_string(), true);
  }
  RunResult good = RunProgram("rwview", {"PAYLIST.RWF"}, dir.path);
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(Lines(good.out).size(), 1u);
}

// ---- differences ------------------------------------------------------------------

// The view of Rptblk as a file of `version` named `name`.
ViewFile ViewOf(const char* name, const char* version) {
  ViewFile v;
  v.file = name;
  v.version = version;
  v.release = version[2] == '0' ? "4.0x" : "4.2x";
  v.report = RwviewReport(version);
  return v;
}

TEST(RwviewDiff, FieldByField) {
  using Change = std::function<void()>;
  auto none = [] {};
  struct Case {
    const char* what;
    const char* versionA;
    Change changeA;
    const char* versionB;
    Change changeB;
    std::vector<std::string> lines;
  } cases[] = {
      // Sort positions and break values of 0 are what the other layout's
      // reader gives: nothing is lost.
      {"the same report in two layouts", "4.05", none, "4.22", none, {}},
      {"the release letter follows the header", "4.22", none, "4.22", [] { Rptblk.cVersion = 'C'; }, {}},
      {"lost sort positions", "4.05", [] { Rptblk.pCol->nSortFrom = 12; Rptblk.pCol->nSortTo = 20; }, "4.22", none,
       {"column 1 nSortFrom: 12 -> (not stored)", "column 1 nSortTo: 20 -> (not stored)"}},
      {"break values the old layout has no place for", "4.05", none, "4.22", [] { Rptblk.pCtrl->nAux2 = 7; },
       {"break 1 nAux2: (not stored) -> 7"}},
      {"a renamed item", "4.22", none, "4.22", [] { fld_put_blank(Rptblk.pCol->szItem, "ACCAMT"); },
       {"column 1 szItem: \"EARNAMT \" -> \"ACCAMT  \""}},
      {"bytes behind the zero byte", "4.22", none, "4.22", [] { std::memcpy(Rptblk.pCol->szHead2, "\0Z", 2); },
       {"column 1 szHead2: \"\" -> \"\" (bytes 005a" + std::string(48, '0') + ")"}},
      {"a setting", "4.22", none, "4.22", [] { Rptblk.nSettings[2] = 5; }, {"report nSettings[2]: 0 -> 5"}},
      {"a missing and an empty text", "4.22", [] { reltext(Rptblk.pCalc->pExpr); Rptblk.pCalc->pExpr = nullptr; },
       "4.22", [] { reltext(Rptblk.pCalc->pExpr); Rptblk.pCalc->pExpr = ::Text(""); },
       {"calculation 1 pExpr: (none) -> \"\""}},
      {"a key value and a condition's qualifier", "4.22", none, "4.22",
       [] {
         fld_put_zero(Rptblk.pCol->pSok->pKey->szValue, "OVT");
         Rptblk.pSel->pLeftSok->cOcc = '1';
         fld_put_zero(Rptblk.pSel->szOp, ">=");
       },
       {"column 1 qualifier 1 key 1 szValue: \"REG\" -> \"OVT\"", "group 1 condition 1 szOp: \"=\" -> \">=\"",
        "group 1 condition 1 left qualifier 1 cOcc: \"C\" -> \"1\""}},
      {"a break tied to no column", "4.22", none, "4.22", [] { Rptblk.pCtrl->pCol = nullptr; },
       {"break 1 pCol: 1 -> (none)"}},
      {"a run-time record removed", "4.22", none, "4.22", [] { rel_rpt(); },
       {"runtime 1: removed {\"szName\":\"FROM\",\"cKind\":\" \",\"nValue\":0,\"szText1\":\"\",\"szText2\":\"\"}"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    BuildSmall();
    (void)link_sfld("4.22");  // ties breaks to columns as a read does; a renumbering is not what is compared
    k.changeA();
    ViewFile a = ViewOf("A.RWF", k.versionA);
    BuildSmall();
    (void)link_sfld("4.22");  // ties breaks to columns as a read does; a renumbering is not what is compared
    k.changeB();
    ViewFile b = ViewOf("B.RWN", k.versionB);
    rel_mem();
    std::string out;
    size_t n = RwviewDiff(a, b, false, &out);
    EXPECT_EQ(n, k.lines.size());
    std::string expected;
    if (!k.lines.empty()) {
      expected = "--- A.RWF (release " + a.release + ", version " + k.versionA + ")\n+++ B.RWN (release " + b.release +
                 ", version " + k.versionB + ")\n";
      for (const std::string& l : k.lines) expected += l + "\n";
    }
    EXPECT_EQ(out, expected);
    std::string data;
    EXPECT_EQ(RwviewDiff(a, b, true, &data), n);
    json d = json::parse(data);
    EXPECT_EQ(d["equal"], k.lines.empty());
    EXPECT_EQ(d["differences"].size(), k.lines.size());
  }
}

// A column only one side has, shown with its fields.
TEST(RwviewDiff, AddedRecordsShowTheirFields) {
  BuildSmall();
  ViewFile a = ViewOf("A.RWF", "4.22");
  ItemCol("DEPT", "DEPT", '1', 6);
  ViewFile b = ViewOf("B.RWF", "4.22");
  rel_mem();
  std::string out;
  ASSERT_EQ(RwviewDiff(a, b, false, &out), 1u);
  std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 3u);
  const std::string head = "column 2: added ";
  ASSERT_EQ(lines[2].substr(0, head.size()), head);
  json added = json::parse(lines[2].substr(head.size()));
  EXPECT_EQ(added["szItem"], "DEPT    ");
  EXPECT_EQ(added["szHead1"], "DEPT");
  EXPECT_TRUE(added["nSortFrom"].is_null());

  std::string data;
  RwviewDiff(a, b, true, &data);
  json d = json::parse(data)["differences"][0];
  EXPECT_EQ(d["record"], "column 2");
  EXPECT_TRUE(d["a"].is_null());
  EXPECT_EQ(d["b"]["szItem"], "DEPT    ");
}

// Each old-release sample against its conversion: the renamed items, the
// relabelled texts and the lost sort positions, nothing else.
TEST(RwviewDiff, OldSamplesAgainstTheirConversions) {
  TempDir dir;
  fs::copy(SamplesDir(), dir.path, fs::copy_options::recursive);
  fs::create_directory(dir / "NEW");
  fs::copy_file(SamplesDir() / "SALDRIMO.RWA", dir / "NEW/SALDRIMO.RWA");
  RunResult conv = RunProgram("TRELLAN", {"-c", "-sold", "-tNEW", "OLD*.RWF"}, dir.path);
  ASSERT_EQ(conv.status, 0) << conv.out;

  // Every column on a data item gets the new release's label of its item
  // (NEWA.LBL); the calculated column 4 keeps its calculation's label; the
  // calculation's bracket label "Regular Earnings" of REGEARN is "Regular
  // Pay" in the new release; the break fields and selections name items
  // or a calculation and stay.
  const std::vector<std::string> labels = {
      "column 1 szCalcName: \"\" -> \"Home Department\"",
      "column 2 szCalcName: \"\" -> \"Employee Name\"",
      "column 3 szCalcName: \"\" -> \"Earnings Amount\"",
      "column 5 szCalcName: \"\" -> \"Location Code\"",
  };
  const std::vector<std::string> sort = {"column 1 nSortFrom: 1 -> (not stored)",
                                         "column 1 nSortTo: 4 -> (not stored)"};
  // The 3.0C sample's accumulator column: ACCUM01 becomes ACCAMT keyed by
  // ACCNO 01.
  const std::vector<std::string> accum = {
      "column 6 szCalcName: \"\" -> \"Accumulator Amount\"",
      "column 6 szItem: \"ACCUM01 \" -> \"ACCAMT  \"",
      "column 6 qualifier 1: added {\"cOcc\":\"K\",\"szItem\":\"ACCAMT  \",\"pKey\":[{\"szKey\":\"ACCNO   \","
      "\"szValue\":\"01\"}]}",
  };
  const std::string calc = "calculation 1 pExpr: \"[Regular Earnings] + OVTPAY * 1.5\" -> \"[Regular Pay] + OVTPAY * 1.5\"";

  struct Case {
    const char* stem;
    const char* release;
    const char* version;
    bool sortPositions, accumulator;
  } cases[] = {
      {"OLD40X", "4.0x", "4.05", true, false},
      {"OLD49X", "4.0x", "4.91", true, false},
      {"OLD30B", "3.0B", "3.0B", false, false},
      {"OLD30C", "3.0C", "3.0C", true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.stem);
    std::string a = std::string(k.stem) + ".RWF", b = std::string("NEW/") + k.stem + ".RWN";
    std::vector<std::string> want = {"--- " + a + " (release " + k.release + ", version " + k.version + ")",
                                     "+++ " + b + " (release 4.2x, version 4.22)"};
    want.push_back(labels[0]);
    if (k.sortPositions) want.insert(want.end(), sort.begin(), sort.end());
    want.insert(want.end(), labels.begin() + 1, labels.end());
    if (k.accumulator) want.insert(want.end(), accum.begin(), accum.end());
    want.push_back(calc);

    RunResult r = RunProgram("rwview", {"--diff", a, b}, dir.path);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(Lines(r.out), want);

    RunResult j = RunProgram("rwview", {"--diff", "--json", a, b}, dir.path);
    EXPECT_EQ(j.status, 1);
    json d = json::parse(j.out);
    EXPECT_EQ(d["b"]["version"], "4.22");
    EXPECT_EQ(d["differences"].size(), want.size() - 2);
    EXPECT_EQ(d["differences"][0], json({{"record", "column 1"}, {"field", "szCalcName"}, {"a", ""}, {"b", "Home Department"}}));
    ExpectRoundTrip(dir / b);
  }
}

// diff(1)'s statuses: 0 equal, 1 different, 2 trouble.
TEST(RwviewDiff, ExitStatus) {
  TempDir dir;
  fs::copy_file(SamplesDir() / "PAYLIST.RWF", dir / "PAYLIST.RWF");
  fs::copy_file(SamplesDir() / "ROSTER.RWF", dir / "ROSTER.RWF");
  WriteFile(dir / "CUT.RWF", ReadFile(dir / "PAYLIST.RWF").substr(0, 600));
  struct Case {
    std::vector<std::string> args;
    int status;
    bool output;
  } cases[] = {
      {{"--diff", "PAYLIST.RWF", "PAYLIST.RWF"}, 0, false},
      {{"--diff", "PAYLIST.RWF", "ROSTER.RWF"}, 1, true},
      {{"--diff", "PAYLIST.RWF", "NONE.RWF"}, 2, false},
      {{"--diff", "CUT.RWF", "PAYLIST.RWF"}, 2, false},
      {{"PAYLIST.RWF", "--diff", "ROSTER.RWF"}, 1, true},
      {{"--diff", "--json", "PAYLIST.RWF", "PAYLIST.RWF"}, 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args[1] + " " + k.args[2]);
    RunResult r = RunProgram("rwview", k.args, dir.path);
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(!r.out.empty(), k.output) << r.out;
    EXPECT_EQ(!r.err.empty(), k.status == 2) << r.err;
  }
  RunResult bad = RunProgram("rwview", {"--diff", "CUT.RWF", "PAYLIST.RWF"}, dir.path);
  EXPECT_EQ(bad.err, "rwview: CUT.RWF: damaged: Error RWF5100 : Report format file is damaged.\n");
  // As data, the trouble is the file's error object.
  RunResult badJson = RunProgram("rwview", {"--diff", "--json", "PAYLIST.RWF", "CUT.RWF"}, dir.path);
  EXPECT_EQ(badJson.status, 2);
  EXPECT_EQ(json::parse(badJson.out),
            json({{"file", "CUT.RWF"}, {"error", "damaged"}, {"message", "Error RWF5100 : Report format file is damaged."}}));
}

// ---- the command line ---------------------------------------------------------------

TEST(RwviewCommandLine, HelpVersionAndUsageErrors) {
  TempDir dir;
  fs::copy_file(SamplesDir() / "PAYLIST.RWF", dir / "PAYLIST.RWF");
  RunResult help = RunProgram("rwview", {"--help"}, dir.path);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: rwview", 0), 0u);
  EXPECT_NE(help.out.find("--diff"), std::string::npos);
  RunResult version = RunProgram("rwview", {"--version"}, dir.path);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("rwview ") + RW_VERSION + "\n");

  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"--bogus", "PAYLIST.RWF"},
      {"-q", "PAYLIST.RWF"},
      {"--diff", "PAYLIST.RWF"},
      {"--diff", "PAYLIST.RWF", "PAYLIST.RWF", "PAYLIST.RWF"},
  };
  for (const std::vector<std::string>& args : wrong) {
    RunResult r = RunProgram("rwview", args, dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("rwview: ", 0), 0u) << r.err;
    const std::string usage =
        "\nusage: rwview [--json] FILE...\n       rwview --diff [--json] A B\n"
        "       rwview --compile [-y] [-t DIR] [--no-check] [-o OUT.RWF] FILE.json\n";
    EXPECT_EQ(r.err.find(usage), r.err.size() - usage.size()) << r.err;
  }

  // Output lost on a full disk is trouble, not success.
  for (const char* args : {" PAYLIST.RWF", " --diff PAYLIST.RWF PAYLIST.RWF --json"}) {
    std::string cmd = "cd '" + dir.path + "' && '" + ProgramPath("rwview") + "'" + args + " >/dev/full 2>/dev/null";
    int st = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2) << args;
  }
}

}  // namespace

#ifndef __SANITIZE_ADDRESS__
namespace {

// Runs rwview on `file` in `dir` under an address-space limit of `mb` MiB;
// standard error goes to dir/err.txt.  Returns the exit status, or -1.
int RwviewUnderLimit(const TempDir& dir, const std::string& file, rlim_t mb) {
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit lim = {mb << 20, mb << 20};
    if (chdir(dir.path.c_str()) != 0 || setrlimit(RLIMIT_AS, &lim) != 0) _exit(120);
    if (!freopen("/dev/null", "w", stdout) || !freopen("err.txt", "w", stderr)) _exit(121);
    std::string prog = ProgramPath("rwview");
    execl(prog.c_str(), "rwview", file.c_str(), static_cast<char*>(nullptr));
    _exit(122);
  }
  int st = 0;
  if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
  return WEXITSTATUS(st);
}

}  // namespace

// A report format too big for the memory the process may have ends the run
// with the fatal stop's status, and its message reaches the user on standard
// error even though the readers' messages were being taken aside.
TEST(RwviewFatalStop, MemoryExhaustedInAReaderIsShown) {
  TempDir dir;
  WriteFile(dir / "SMALL.RWF", ReadFile(std::string(RW_SOURCE_DIR) + "/samples/PAYLIST.RWF"));
  const rlim_t kLimitMb = 64;
  ASSERT_EQ(RwviewUnderLimit(dir, "SMALL.RWF", kLimitMb), 0) << "the limit must let a small file through";
  // One column whose qualifiers hold about 700,000 keys: some 60 MiB of
  // key records on disk, more in memory.
  rel_mem();
  clrrpt(&Rptblk);
  Rptblk.cVersion = '4';
  col* c = getcol();
  c->nColNo = 1;
  fld_put_blank(c->szItem, sizeof c->szItem, "GROSS");
  Rptblk.pCol = c;
  for (int s = 0; s < 250; ++s) {
    skey* q = getskey();
    q->cOcc = 'K';
    fld_put_blank(q->szItem, sizeof q->szItem, "ACCUM01");
    for (int k = 0; k < 2800; ++k) {
      key* kv = getkeyb();
      fld_put_blank(kv->szKey, sizeof kv->szKey, "ACCNO");
      fld_put_zero(kv->szValue, sizeof kv->szValue, "01");
      kv->pNext = q->pKey;
      q->pKey = kv;
    }
    q->pNext = c->pSok;
    c->pSok = q;
  }
  ASSERT_EQ(CreateRwf((dir / "BIG.RWF").c_str()), 0);
  rel_mem();
  EXPECT_EQ(RwviewUnderLimit(dir, "BIG.RWF", kLimitMb), 255);
  EXPECT_NE(ReadFile(dir / "err.txt").find("Unable to allocate memory."), std::string::npos)
      << ReadFile(dir / "err.txt");
}
#endif
