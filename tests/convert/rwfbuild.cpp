#include "tests/convert/rwfbuild.h"

namespace {

struct Out {
  std::string b;
  void i16(int v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
  }
  void zero(const std::string& s, size_t w) {  // zero-filled field
    std::string f = s.substr(0, w - 1);
    f.resize(w, '\0');
    b += f;
  }
  void blank(const std::string& s, size_t w) {  // blank-padded field
    std::string f = s.substr(0, w);
    f.resize(w, ' ');
    b += f;
  }
  void text(const std::optional<std::string>& t) {
    if (!t) {
      i16(0);
      return;
    }
    i16(static_cast<int>(t->size() + 1));
    b += *t;
    b += '\0';
  }
  void sok(const std::vector<TSkey>& l) {
    i16(static_cast<int>(l.size()));
    for (const TSkey& s : l) {
      b += s.occ;
      blank(s.item, 8);
      i16(static_cast<int>(s.keys.size()));
      for (const TKey& k : s.keys) {
        blank(k.key, 8);
        zero(k.value, 81);
      }
    }
  }
};

}  // namespace

std::string BuildRwf(const TRwf& r) {
  Out o;
  o.blank(r.header, 16);
  o.i16(static_cast<int>(r.cols.size()));
  o.i16(static_cast<int>(r.ctrls.size()));
  o.i16(static_cast<int>(r.calcs.size()));
  o.i16(static_cast<int>(r.groups.size()));
  o.i16(static_cast<int>(r.rtps.size()));
  o.blank(r.options, 7);
  o.zero(r.title1, 256);
  o.zero(r.title2, 256);
  for (int16_t s : r.settings) o.i16(s);
  for (const TCol& c : r.cols) {
    o.blank(c.flags, 8);
    for (int v : {c.aux1, c.aux2, c.aux3, c.length, c.aux4, c.aux5, c.width, c.colNo, c.aux6}) o.i16(v);
    o.blank(c.mask, 4);
    o.zero(c.head1, 26);
    o.zero(c.head2, 26);
    o.zero(c.aux, 21);
    o.zero(c.calcName, 21);
    o.blank(c.item, 8);
    o.sok(c.sok);
  }
  for (const TCtrl& c : r.ctrls) {
    o.blank(c.flags, 8);
    o.i16(c.aux1);
    o.i16(c.aux2);
    o.i16(c.colNo);
    o.zero(c.field, 23);
    o.zero(c.heading, 26);
  }
  for (const TCalc& c : r.calcs) {
    o.b += c.level;
    o.b += c.flag;
    o.blank(c.name, 8);
    o.zero(c.label, 21);
    o.text(c.expr);
    o.sok(c.sok);
  }
  for (const auto& g : r.groups) {
    o.i16(static_cast<int>(g.size()));
    for (const TCond& c : g) {
      std::string op = c.op.substr(0, 3);  // up to 3 characters, NUL behind a shorter one
      op.resize(3, '\0');
      o.b += op;
      o.text(c.left);
      o.sok(c.leftSok);
      o.text(c.right);
      o.sok(c.rightSok);
    }
  }
  for (const TRtp& t : r.rtps) {
    o.zero(t.name, 16);
    o.b += t.kind;
    o.i16(t.value);
    o.zero(t.text1, 81);
    o.zero(t.text2, 81);
  }
  return o.b;
}

std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return "first difference at offset " + std::to_string(i);
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  return "same";
}
