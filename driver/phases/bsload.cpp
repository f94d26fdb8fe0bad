// The load phase, the request file and the compile listing; see phases.h.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/rwfrwab.h"
#include "driver/bosk.h"
#include "driver/phases/phases.h"
#include "driver/rptform.h"
#include "front/settings.h"
#include "model/rptblk.h"
#include "model/rwfread.h"
#include "platform/dosfile.h"
#include "platform/field.h"
#include "platform/safefile.h"

BsRequest bsRequest;
BsDict bsDict;
BsListing bsListing;

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Reads the request file, at most BS_REQUEST_FILE bytes of it (a regular
// file only: dos_fopen refuses a device or a pipe without waiting); false
// with the reason in `why` when it cannot be opened or read or is longer.
bool read_request(const char* dospath, std::string& out, std::string& why) {
  DosFilePtr f(dos_fopen(dospath, "r"));
  if (!f) {
    const DosFailure& e = dos_last_failure();
    why = std::string("Cannot read the request file ") + dospath + (e.valid ? std::string(": ") + dos_failure_text(e) : "");
    return false;
  }
  char buf[4096];
  size_t n;
  while ((n = dos_fread(buf, 1, sizeof buf, f.get())) > 0) {
    if (out.size() + n > BS_REQUEST_FILE) {
      why = std::string("Request file ") + dospath + ": longer than " + std::to_string(BS_REQUEST_FILE) + " bytes";
      return false;
    }
    out.append(buf, n);
  }
  if (dos_ferror(f.get()) != 0) {
    why = std::string("Cannot read the request file ") + dospath;
    return false;
  }
  return true;
}

// Where the shared readers' messages go while the phase reads: the
// redirection file when diagnostics are on, nowhere otherwise.
struct ReaderMessages {
  int16_t savedFlag = bOutputFile;
  DosFile* savedFile = fpMsg;
  DosFile sink{nullptr, true, false};
  ReaderMessages() {
    bOutputFile = 1;
    if (debugOn && redirectFile) {
      fpMsg = redirectFile;
    } else {
      sink.fp = std::fopen("/dev/null", "w");
      fpMsg = sink.fp ? &sink : nullptr;
      if (!fpMsg) bOutputFile = 0;
    }
  }
  ~ReaderMessages() {
    if (sink.fp) std::fclose(sink.fp);
    bOutputFile = savedFlag;
    fpMsg = savedFile;
  }
};

int16_t load_failed(int16_t code, const std::string& why) {
  DebugPrint("%s\n", why.c_str());
  bs_listing_problem("%s", why.c_str());
  bs_write_listing();
  return code;
}
}  // namespace

void bs_listing_problem(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  bsListing.problems += "  " + str_vformat(512, fmt, ap) + "\n";
  va_end(ap);
}

bool bs_write_listing() {
  char name[80];
  std::snprintf(name, sizeof name, "%c:\\velmar\\rwcmplst%s", workDrive, userSuffix);
  DosFile* f = dos_fopen_own(name, "w");
  if (!f) {
    const DosFailure& e = dos_last_failure();
    DebugPrint("Could not create the compile listing %s%s%s\n", name, e.valid ? ": " : "",
               e.valid ? dos_failure_text(e) : "");
    return false;
  }
  dos_fputs("REPORT COMPILE LISTING\n\n", f);
  dos_fprintf(f, "Report format: %s\n", bsRequest.report);
  dos_fputs(bsListing.text.c_str(), f);
  dos_fputs("\nProblems:\n", f);
  dos_fputs(bsListing.problems.empty() ? "  none\n" : bsListing.problems.c_str(), f);
  if (dos_fclose(f) != 0) {
    DebugPrint("The compile listing %s could not be completely written\n", name);
    return false;
  }
  return true;
}

int16_t BsParseRequest(const std::string& text, BsRequest& req, std::string& why) {
  std::memset(&req, 0, sizeof req);
  std::snprintf(req.dictDir, sizeof req.dictDir, "%c:\\velmar\\", workDrive);
  std::snprintf(req.output, sizeof req.output, "%c:\\velmar\\boskdat%s", workDrive, userSuffix);
  req.pageWidth = 80;
  bool seen[5] = {};
  static const char* const kKeys[] = {"REPORT", "DICTIONARY", "OUTPUT", "PAGEWIDTH", "FORM"};
  size_t at = 0;
  int lineno = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    ++lineno;
    std::string where = "line " + std::to_string(lineno) + ": ";
    if (line.size() > BS_REQUEST_LINE)
      return why = where + "longer than " + std::to_string(BS_REQUEST_LINE) + " bytes", -1;
    // The values are C texts: a NUL would cut one short unseen.
    if (line.find('\0') != std::string::npos) return why = where + "holds a NUL byte", -1;
    std::string t = trim(line);
    if (t.empty() || t[0] == ';') continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return why = where + "no KEYWORD=value", -1;
    std::string key = upper(trim(t.substr(0, eq)));
    std::string val = trim(t.substr(eq + 1));
    int k = 0;
    while (k < 5 && key != kKeys[k]) ++k;
    if (k == 5) return why = where + "unknown keyword " + key, -1;
    if (seen[k]) return why = where + key + " given twice", -1;
    seen[k] = true;
    if (val.empty()) return why = where + key + " without a value", -1;
    if (k == 3) {
      char* end = nullptr;
      long w = std::strtol(val.c_str(), &end, 10);
      if (*end != '\0' || w < 20 || w > 255) return why = where + "PAGEWIDTH must be 20 to 255", -1;
      req.pageWidth = static_cast<int16_t>(w);
      continue;
    }
    if (k == 4) {
      req.form = RptFormCode(val.c_str());
      if (!req.form) return why = where + "FORM must be CSV, XLSX, HTML or PDF", -1;
      continue;
    }
    char* dst = k == 0 ? req.report : k == 1 ? req.dictDir : req.output;
    if (!str_copy(dst, sizeof req.report, val.c_str())) return why = where + key + " is longer than 143 characters", -1;
  }
  if (!seen[0]) return why = "no REPORT named", -1;
  return 0;
}

int16_t BsLoad() {
  char name[80];
  std::snprintf(name, sizeof name, "%c:\\velmar\\boskin%s", workDrive, userSuffix);
  std::string text, why;
  if (!read_request(name, text, why)) return load_failed(1, why);
  if (BsParseRequest(text, bsRequest, why) != 0)
    return load_failed(1, std::string("Request file ") + name + ": " + why);

  {
    ReaderMessages quiet;
    int16_t rc = ReadRwf(bsRequest.report);
    if (rc != 0)
      return load_failed(2, std::string("Cannot load the report format ") + bsRequest.report +
                                (rc == -1 ? " (cannot be opened)" : rc == 2 ? " (not a report format)" : " (damaged)"));
  }
  char dict[200];
  const char* dir = bsRequest.dictDir;
  size_t n = std::strlen(dir);
  bool sep = n > 0 && (dir[n - 1] == '\\' || dir[n - 1] == '/' || dir[n - 1] == ':');
  std::snprintf(dict, sizeof dict, "%s%sSALDRIMO.%s", dir, sep ? "" : "\\", Rptblk.cDict == '0' ? "RWB" : "RWA");
  {
    ReaderMessages quiet;
    int16_t rc = ReadDict(dict, &bsDict.nItems, &bsDict.pItems, &bsDict.pLabels, &bsDict.nFormats, &bsDict.pFormats);
    if (rc != 0)
      return load_failed(3, std::string("Cannot load the dictionary ") + dict +
                                (rc == -1 ? " (cannot be opened)" : " (damaged or out of memory)"));
  }
  // The report's output: checked now, so that a run never compiles a
  // report that has nowhere to go.  Nothing is left behind: the report
  // run writes the output under a temporary name and renames it.
  SafeFile probe;
  if (safe_create(bsRequest.output, false, &probe) != 0)
    return load_failed(4, std::string("Cannot create the report output ") + bsRequest.output);
  safe_abandon(&probe);
  bsListing.text += std::string("Dictionary: ") + dict + "\n";
  char title[256];
  fld_get(Rptblk.szTitle1, sizeof Rptblk.szTitle1, title, sizeof title);
  bsListing.text += std::string("Title: ") + title + "\n";
  return 0;
}

const char* bs_find_item(const char* name) { return DictFindItem(bsDict.pItems, bsDict.nItems, name); }

const char* bs_find_label(const char* label) { return DictFindLabel(bsDict.pLabels, bsDict.pItems, bsDict.nItems, label); }

void BsResetPhases() {
  rel_mem();
  FreeDict(&bsDict.nItems, &bsDict.pItems, &bsDict.pLabels, &bsDict.nFormats, &bsDict.pFormats);
  std::memset(&bsRequest, 0, sizeof bsRequest);
  bs_clear_listing();
}

void bs_clear_listing() {
  bsListing.text.clear();
  bsListing.problems.clear();
}
