// Dumping the personnel data as CSV files; see csvdump.h.
#include "tools/csvdump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "db/dmskel.h"
#include "db/dmslabel.h"
#include "platform/cmderr.h"
#include "platform/codepage.h"

namespace {

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A stored number as the load writes it: the digits, a minus sign in
// front of them, right-aligned and zero-filled to the width.
bool get_number(const std::string& cell, int decimals, std::string& value) {
  bool minus = !cell.empty() && cell[0] == '-';
  std::string digits = cell.substr(minus ? 1 : 0);
  if (!all_digits(digits)) return false;
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  if (digits == "0" && minus) return false;  // the load never stores a minus zero
  if (decimals > 0) {
    size_t d = static_cast<size_t>(decimals);
    std::string whole = digits.size() > d ? digits.substr(0, digits.size() - d) : "0";
    std::string frac = digits.size() > d ? digits.substr(digits.size() - d) : std::string(d - digits.size(), '0') + digits;
    digits = whole + "." + frac;
  }
  value = (minus ? "-" : "") + digits;
  return true;
}

bool get_date(const std::string& cell, std::string& value) {
  if (cell.size() != 6 || !all_digits(cell)) return false;
  int m = std::stoi(cell.substr(0, 2)), d = std::stoi(cell.substr(2, 2)), y = 2000 + std::stoi(cell.substr(4, 2));
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = y % 4 == 0;  // 2000..2099, as the load checks a two-digit year
  if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1] || (m == 2 && d == 29 && !leap)) return false;
  value = cell.substr(0, 2) + "/" + cell.substr(2, 2) + "/" + cell.substr(4, 2);
  return true;
}

bool get_text(const std::string& cell, std::string& value) {
  std::string t = cell.substr(0, cell.find_last_not_of(' ') + 1);
  for (char c : t)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  value = DosToUtf8(t.data(), t.size());
  return true;
}

}  // namespace

bool CsvGetField(const DmsFieldInfo& f, PersonnelFieldForm form, const char* image, std::string& value,
                 std::string& err) {
  std::string cell(image + f.offset, static_cast<size_t>(f.width));
  value.clear();
  if (cell.find_first_not_of(' ') == std::string::npos) return true;
  bool ok = form.form == PF_NUMBER ? get_number(cell, form.decimals, value)
            : form.form == PF_DATE ? get_date(cell, value)
                                   : get_text(cell, value);
  if (ok) return true;
  std::string shown;
  for (unsigned char c : cell) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    shown += c >= 0x20 && c < 0x7f && c != '"' && c != '\\' ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  err = "\"" + shown + "\" is not " +
        (form.form == PF_NUMBER ? "a number" : form.form == PF_DATE ? "a date" : "a text") + " the load takes back";
  return false;
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& v = fields[i];
    if (i) out += ',';
    if (v.find_first_of(",\"\r\n") == std::string::npos) {
      out += v;
      continue;
    }
    out += '"';
    for (char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    out += '"';
  }
  return out + "\r\n";
}

namespace {

// One output file, written in place (see csvdump.h).
struct OutFile {
  std::string path;
  FILE* fp = nullptr;
  bool open(const std::string& p) {
    path = p;
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd);
      fd = -1;
      errno = EINVAL;
    }
    if (fd >= 0 && ftruncate(fd, 0) != 0) {
      ::close(fd);
      fd = -1;
    }
    fp = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (fd >= 0 && !fp) ::close(fd);
    if (!fp) cmd_warnx("cannot write %s: %s", p.c_str(), errno == EINVAL ? "not a regular file" : std::strerror(errno));
    return fp != nullptr;
  }
  bool put(const std::string& line) { return std::fwrite(line.data(), 1, line.size(), fp) == line.size(); }
  bool close() {
    bool ok = std::ferror(fp) == 0;
    int e = errno;
    if (std::fclose(fp) != 0) ok = false, e = errno;
    fp = nullptr;
    if (!ok) cmd_warnx("cannot write %s: %s", path.c_str(), std::strerror(e));
    return ok;
  }
  ~OutFile() {
    if (fp) std::fclose(fp);
  }
};

// The key of a record for a message: its key fields as stored.
std::string key_shown(const DmsRecInfo* rt, int keyWidth, const char* image) {
  std::string out;
  for (int k = 0; k < rt->nfields && rt->fields[k].offset < keyWidth; ++k)
    out += std::string(out.empty() ? "" : " ") + rt->fields[k].name + "=" +
           std::string(image + rt->fields[k].offset, static_cast<size_t>(rt->fields[k].width));
  return out;
}

bool dump_type(const std::string& dir, const DmsOwnedSet& set, CsvDumpResult& result) {
  const DmsRecInfo* rt = DmsFindRec(set.member);
  OutFile out;
  if (!out.open(dir + "/" + set.member + ".csv")) return false;
  std::vector<std::string> row;
  for (int k = 0; k < rt->nfields; ++k) row.push_back(rt->fields[k].name);
  bool ok = out.put(CsvLine(row));
  std::vector<char> image(static_cast<size_t>(rt->size));
  int64_t n = 0;
  int16_t rc;
  for (rc = OFM(set.name, image.data()); ok && rc == 0; rc = ONM(set.name, image.data())) {
    row.assign(static_cast<size_t>(rt->nfields), "");
    for (int k = 0; k < rt->nfields; ++k) {
      std::string err;
      if (!CsvGetField(rt->fields[k], personnel_form(rt->fields[k].name), image.data(), row[static_cast<size_t>(k)],
                       err)) {
        cmd_warnx("%s %s: field %s: %s", rt->name, key_shown(rt, set.keyWidth, image.data()).c_str(),
                     rt->fields[k].name, err.c_str());
        return false;
      }
    }
    ok = out.put(CsvLine(row));
    ++n;
  }
  if (ok && rc != DMS_NOTFOUND) {
    cmd_warnx("reading %s stopped: %s (engine result %d)", set.name, DmsResultText(rc), rc);
    return false;
  }
  if (!out.close() || !ok) return false;
  result.written.emplace_back(std::string(set.member) + ".csv", n);
  return true;
}

// LABELS.csv from the S records, when there are any.
bool dump_labels(const std::string& dir, CsvDumpResult& result) {
  std::vector<std::string> lines;
  char buf[KEL_SIZE] = {};
  buf[KEL_ENTRY] = KEL_KIND_LABELS;
  // Found or not, the first record at or after the key "S" is current.
  int16_t rc = FMSK("sskelen", buf);
  for (rc = rc == 0 || rc == DMS_NOTFOUND ? GETM("sskelen", buf) : rc; rc == 0 && buf[KEL_ENTRY] == KEL_KIND_LABELS;
       rc = ONM("sskelen", buf)) {
    std::string item(buf + KEL_ENTRY + 1, KEL_NAME_LEN);
    item.erase(item.find_last_not_of(' ') + 1);
    std::vector<KelLabelPair> pairs;
    (void)KelLabelsRead(buf, pairs);
    for (const KelLabelPair& p : pairs)
      lines.push_back(CsvLine({DosToUtf8(item.data(), item.size()), DosToUtf8(p.value.data(), p.value.size()),
                               DosToUtf8(p.label.data(), p.label.size())}));
  }
  if (rc != 0 && rc != DMS_NOTFOUND && rc != DMS_NOCURMEM) {
    cmd_warnx("reading sskelen stopped: %s (engine result %d)", DmsResultText(rc), rc);
    return false;
  }
  if (lines.empty()) return true;
  OutFile out;
  if (!out.open(dir + "/LABELS.csv")) return false;
  bool ok = out.put(CsvLine({"ITEM", "VALUE", "LABEL"}));
  for (const std::string& l : lines) ok = ok && out.put(l);
  if (!out.close() || !ok) return false;
  result.written.emplace_back("LABELS.csv", static_cast<int64_t>(lines.size()));
  return true;
}

}  // namespace

bool CsvDumpFiles(const std::string& dir, CsvDumpResult& result) {
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    cmd_warn("cannot make the directory %s", dir.c_str());
    return false;
  }
  for (const DmsOwnedSet& set : kPersonnelSets)
    if (!dump_type(dir, set, result)) return false;
  return dump_labels(dir, result);
}
