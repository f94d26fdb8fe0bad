// The schema description of `rwadmin schema`; see rwadminschema.h.
#include "tools/rwadminschema.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "convert/rwfrwab.h"
#include "db/dmsengine.h"
#include "db/schema_personnel.h"
#include "front/settings.h"
#include "platform/codepage.h"
#include "platform/dosfile.h"
#include "platform/field.h"

std::string AdminSamplesDir() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  std::string path(exe, static_cast<size_t>(n));
  std::string bin = path.substr(0, path.find_last_of('/'));
  std::string dir = bin.substr(0, bin.find_last_of('/')) + "/share/reportwriter/samples";
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? dir : "";
}

std::vector<std::string> AdminPackageDicts() {
  std::vector<std::string> out;
  std::string dir = AdminSamplesDir();
  for (const char* name : {"SALDRIMO.RWA", "SALDRIMO.RWB"}) {
    struct stat st;
    if (!dir.empty() && stat((dir + "/" + name).c_str(), &st) == 0) out.push_back(dir + "/" + name);
  }
  return out;
}

namespace {

const DmsOwnedSet* personnel_set_of(const char* member) {
  for (const DmsOwnedSet& s : kPersonnelSets)
    if (std::strcmp(s.member, member) == 0) return &s;
  return nullptr;
}

// The stored form of a field: a personnel field's form, otherwise a text
// or, 2 bytes wide, a 16-bit number.
std::string form_of(const DmsRecInfo* rt, const DmsFieldInfo& f) {
  if (personnel_set_of(rt->name)) {
    PersonnelFieldForm pf = personnel_form(f.name);
    if (pf.form == PF_DATE) return "date";
    if (pf.form == PF_NUMBER) return pf.decimals ? "number " + std::to_string(pf.decimals) : std::string("number");
    return "text";
  }
  return f.width == 2 ? "16-bit" : "text";
}

std::string q(const std::string& s) { return JsonQuote(s); }

struct DictItem {
  std::string name, label, type, record, field;
  int length;
};

std::string trimmed(const char* p, size_t n) {
  std::string s(p, fld_len(p, n));
  s.erase(s.find_last_not_of(' ') + 1);
  return DosToUtf8(s.data(), s.size());
}

// The dictionaries are named by host paths: drive C, the current drive,
// is the host's root while they are read, whatever the environment maps
// it to, and the reader's messages go to a sink (the caller names the
// file that failed).
void host_paths_for_dictionaries() {
  static bool done = false;
  if (done) return;
  done = true;
  setenv("RW_CURDRIVE", "C", 1);
  unsetenv("RW_DRIVE_C");
  bOutputFile = 1;
  fpMsg = dos_fopen("/dev/null", "a");
}

bool read_dict(const std::string& path, std::vector<DictItem>& items, std::string& err) {
  host_paths_for_dictionaries();
  int16_t n = 0, m = 0;
  char *pItems = nullptr, *pLabels = nullptr, *pFormats = nullptr;
  if (ReadDict(path.c_str(), &n, &pItems, &pLabels, &m, &pFormats) != 0) {
    err = "cannot read the dictionary " + path + " (not there, unreadable, or not a dictionary)";
    return false;
  }
  for (int i = 0; i < n; ++i) {
    const char* it = pItems + static_cast<size_t>(i) * DICT_ITEM_SIZE;
    int lbl = static_cast<int16_t>(static_cast<uint8_t>(it[DICT_ITMLABEL]) | (static_cast<uint8_t>(it[DICT_ITMLABEL + 1]) << 8));
    int len = static_cast<int16_t>(static_cast<uint8_t>(it[DICT_ITMNUM1]) | (static_cast<uint8_t>(it[DICT_ITMNUM1 + 1]) << 8));
    DictItem d;
    d.name = trimmed(it + DICT_ITMNAME, DICT_ITMNAME_LEN);
    d.label = lbl >= 0 && lbl < n ? trimmed(pLabels + static_cast<size_t>(lbl) * DICT_LABEL_SIZE + DICT_LBLTEXT, DICT_LBLTEXT_LEN) : "";
    d.type = trimmed(it + DICT_ITMCODE1, 1);
    d.length = len;
    d.record = trimmed(it + DICT_ITMFIELD1, 8);
    d.field = trimmed(it + DICT_ITMFIELD2, 8);
    items.push_back(d);
  }
  FreeDict(&n, &pItems, &pLabels, &m, &pFormats);
  return true;
}

void text_schema(const std::vector<std::pair<std::string, std::vector<DictItem>>>& dicts, std::string& o) {
  char line[256];
  o += "record types (field offset width form; numbers with their decimals):\n";
  for (int i = 0; const DmsRecInfo* rt = DmsRecAt(i); ++i) {
    std::snprintf(line, sizeof line, "  %s, %d bytes\n", rt->name, rt->size);
    o += line;
    for (int k = 0; k < rt->nfields; ++k) {
      std::snprintf(line, sizeof line, "    %-9s %3d %3d %s\n", rt->fields[k].name, rt->fields[k].offset,
                    rt->fields[k].width, form_of(rt, rt->fields[k]).c_str());
      o += line;
    }
  }
  o += "sets (member, owner, sort key):\n";
  for (int i = 0; const DmsSetInfo* s = DmsSetAt(i); ++i) {
    const DmsOwnedSet* ps = personnel_set_of(s->member->name);
    std::string owner = ps && ps->owner ? ps->owner : "system";
    std::string key = s->keyWidth ? "bytes " + std::to_string(s->keyOffset) + ".." +
                                        std::to_string(s->keyOffset + s->keyWidth - 1)
                                  : "creation order";
    std::snprintf(line, sizeof line, "  %-9s %-9s %-9s %s\n", s->name, s->member->name, owner.c_str(), key.c_str());
    o += line;
  }
  o += "csv files of rwadmin load (key columns marked *, required):\n";
  for (const DmsOwnedSet& s : kPersonnelSets) {
    const DmsRecInfo* rt = DmsFindRec(s.member);
    std::string cols;
    for (int k = 0; k < rt->nfields; ++k)
      cols += std::string(k ? "," : "") + rt->fields[k].name + (rt->fields[k].offset < s.keyWidth ? "*" : "");
    o += "  " + std::string(s.member) + ".csv " + cols + "\n";
  }
  o += "  LABELS.csv ITEM*,VALUE*,LABEL*\n";
  for (const auto& [path, items] : dicts) {
    o += "dictionary " + path + " (" + std::to_string(items.size()) + " items: item type length record.field label):\n";
    for (const DictItem& d : items) {
      std::snprintf(line, sizeof line, "  %-8s %-1s %3d %s.%s %s\n", d.name.c_str(), d.type.c_str(), d.length,
                    d.record.c_str(), d.field.c_str(), d.label.c_str());
      o += line;
    }
  }
  if (dicts.empty()) o += "dictionaries: none found (--dict=FILE names one)\n";
}

void json_schema(const std::vector<std::pair<std::string, std::vector<DictItem>>>& dicts, std::string& o) {
  o += "{\"records\": [";
  for (int i = 0; const DmsRecInfo* rt = DmsRecAt(i); ++i) {
    o += std::string(i ? "," : "") + "\n  {\"name\": " + q(rt->name) + ", \"size\": " + std::to_string(rt->size) +
         ", \"fields\": [";
    for (int k = 0; k < rt->nfields; ++k) {
      const DmsFieldInfo& f = rt->fields[k];
      std::string form = form_of(rt, f);
      size_t sp = form.find(' ');
      o += std::string(k ? ", " : "") + "{\"name\": " + q(f.name) + ", \"offset\": " + std::to_string(f.offset) +
           ", \"width\": " + std::to_string(f.width) + ", \"form\": " + q(form.substr(0, sp)) +
           (form.substr(0, 6) == "number" ? ", \"decimals\": " + (sp == std::string::npos ? "0" : form.substr(sp + 1))
                                            : "") +
           "}";
    }
    o += "]}";
  }
  o += "],\n\"sets\": [";
  for (int i = 0; const DmsSetInfo* s = DmsSetAt(i); ++i) {
    const DmsOwnedSet* ps = personnel_set_of(s->member->name);
    o += std::string(i ? "," : "") + "\n  {\"name\": " + q(s->name) + ", \"member\": " + q(s->member->name) +
         ", \"owner\": " + (ps && ps->owner ? q(ps->owner) : std::string("null")) +
         ", \"keyOffset\": " + std::to_string(s->keyOffset) + ", \"keyWidth\": " + std::to_string(s->keyWidth) + "}";
  }
  o += "],\n\"csv\": [";
  for (int i = 0; i <= DMS_PERSONNEL_NSETS; ++i) {
    std::string cols, keys;
    std::string file = i < DMS_PERSONNEL_NSETS ? std::string(kPersonnelSets[i].member) + ".csv" : "LABELS.csv";
    if (i < DMS_PERSONNEL_NSETS) {
      const DmsRecInfo* rt = DmsFindRec(kPersonnelSets[i].member);
      for (int k = 0; k < rt->nfields; ++k) {
        cols += std::string(k ? ", " : "") + q(rt->fields[k].name);
        if (rt->fields[k].offset < kPersonnelSets[i].keyWidth) keys += std::string(keys.empty() ? "" : ", ") + q(rt->fields[k].name);
      }
    } else {
      cols = keys = "\"ITEM\", \"VALUE\", \"LABEL\"";
    }
    o += std::string(i ? "," : "") + "\n  {\"file\": " + q(file) + ", \"columns\": [" + cols + "], \"required\": [" +
         keys + "]}";
  }
  o += "],\n\"dictionaries\": [";
  bool first = true;
  for (const auto& [path, items] : dicts) {
    o += std::string(first ? "" : ",") + "\n  {\"file\": " + q(path) + ", \"items\": [";
    first = false;
    for (size_t k = 0; k < items.size(); ++k) {
      const DictItem& d = items[k];
      o += std::string(k ? "," : "") + "\n    {\"item\": " + q(d.name) + ", \"label\": " + q(d.label) +
           ", \"type\": " + q(d.type) + ", \"length\": " + std::to_string(d.length) + ", \"record\": " + q(d.record) +
           ", \"field\": " + q(d.field) + "}";
    }
    o += "]}";
  }
  o += "]}\n";
}

}  // namespace

bool AdminSchema(bool json, const std::vector<std::string>& dictPaths, std::string& out, std::string& err) {
  std::vector<std::pair<std::string, std::vector<DictItem>>> dicts;
  for (const std::string& p : dictPaths) {
    std::vector<DictItem> items;
    if (!read_dict(p, items, err)) return false;
    dicts.emplace_back(p, std::move(items));
  }
  out.clear();
  if (json) json_schema(dicts, out);
  else text_schema(dicts, out);
  return true;
}
