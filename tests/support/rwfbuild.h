// The tests' one independent builder of report format files of the
// 4.1x/4.2x layout: RwfBytes puts the bytes of a file together field by
// field, and BuildRwf builds a whole file from a description.  Input files
// are built with it, and so are the files a program is expected to write,
// so that written bytes are compared with bytes made from the rules.
#ifndef RW_TESTS_SUPPORT_RWFBUILD_H
#define RW_TESTS_SUPPORT_RWFBUILD_H

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// The bytes of a file image, each call adding one field.
struct RwfBytes {
  std::string b;
  RwfBytes& c(char v) {
    b += v;
    return *this;
  }
  RwfBytes& i16(int v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
    return *this;
  }
  // A text in a field of width w, cut to w and padded with `pad`.
  RwfBytes& field(const std::string& s, size_t w, char pad) {
    std::string t = s.substr(0, w);
    t.resize(w, pad);
    b += t;
    return *this;
  }
  // A zero-filled field: at most w-1 characters and a NUL.
  RwfBytes& zero(const std::string& s, size_t w) { return field(s.substr(0, w - 1), w, '\0'); }
  RwfBytes& blank(const std::string& s, size_t w) { return field(s, w, ' '); }
  // A variable text: its length with the zero byte, then the bytes; an
  // absent text is the length 0 alone.
  RwfBytes& text(const std::optional<std::string>& t) {
    if (!t) return i16(0);
    i16(static_cast<int>(t->size() + 1));
    b += *t;
    b += '\0';
    return *this;
  }
  RwfBytes& text(const char* t) { return text(t ? std::optional<std::string>(t) : std::nullopt); }
};

struct TKey {
  std::string key, value;
};
struct TSkey {
  char occ = 'C';
  std::string item;
  std::vector<TKey> keys;
};
struct TCol {
  std::string flags = "  1 0 0 ";  // cLabels .. cSuppress, 8 characters
  int16_t aux1 = 11, aux2 = 12, aux3 = 13, length = 0, aux4 = 14, aux5 = 15, width = 8, colNo = 1, aux6 = 16;
  std::string mask = "0000", head1, head2, aux, calcName, item;
  std::vector<TSkey> sok;
};
struct TCtrl {
  std::string flags = "1 1 1 10";  // cMin .. cOrder
  int16_t aux1 = 21, aux2 = 22, colNo = 1;
  std::string field, heading;
};
struct TCalc {
  char level = 'R', flag = ' ';
  std::string name, label;
  std::optional<std::string> expr;
  std::vector<TSkey> sok;
};
struct TCond {
  std::string op = "=";
  std::optional<std::string> left, right;
  std::vector<TSkey> leftSok, rightSok;
};
struct TRtp {
  std::string name;
  char kind = 'A';
  int16_t value = 7;
  std::string text1, text2;
};
struct TRwf {
  std::string header = "Velmar RWF v4.10";
  std::string options = "11 YC1";  // cFormat, cPageNo, cDateTime, cOpt3, cOpt4, cTitleJust, cDict: 7
  std::string title1, title2;
  int16_t settings[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<TCol> cols;
  std::vector<TCtrl> ctrls;
  std::vector<TCalc> calcs;
  std::vector<std::vector<TCond>> groups;
  std::vector<TRtp> rtps;
};

// The file bytes of the description.
std::string BuildRwf(const TRwf& r);

// The offset of the first difference of two byte strings, as text, for
// failure messages ("same" when equal).
std::string FirstDifference(const std::string& a, const std::string& b);

// Fills Rptblk (reset first) with the records of the description, so that
// the writers of the older layouts in the tests can write it.
void LoadBlock(const TRwf& r);

#endif
