// The driver tests' site; see boskfix.h.
#include "tests/driver/boskfix.h"

#include <sys/stat.h>

void BoskSite::Mkdir(const std::string& p) { ::mkdir(p.c_str(), 0755); }

std::vector<std::string> BoskSite::Env(const std::vector<std::string>& extra) const {
  std::vector<std::string> e = {"RW_DRIVE_C=" + c,  "RW_DRIVE_D=" + d,        "RW_ICA=" + ica,
                                "RW_DB_PASSWORD=" + std::string(kBsPassword), "RW_DB_USER=",
                                "RW_DB_CONFIG=" + dir.path + "/no.conf",      "IACA=", "DEBUG=", "LGN="};
  // A later entry replaces an earlier one of the same name (the process
  // would see only the first).
  for (const std::string& x : extra) {
    std::string name = x.substr(0, x.find('=') + 1);
    bool replaced = false;
    for (std::string& have : e)
      if (have.compare(0, name.size(), name) == 0) {
        have = x;
        replaced = true;
      }
    if (!replaced) e.push_back(x);
  }
  return e;
}

void BoskSite::WriteEnv(const std::string& bytes, char drive) const { WriteFile(Velmar(drive, "VELMAR.ENV"), bytes); }

void BoskSite::MakeDb(const std::string& loadText, char drive) const {
  std::string db = Velmar(drive, "VELMAR01.DB");
  RunResult r = RunProgram("rwadmin", {"create", db}, dir.path, "", Env());
  ASSERT_EQ(r.status, 0) << r.err;
  if (loadText.empty()) return;
  WriteFile(dir / "load.txt", loadText);
  r = RunProgram("rwadmin", {"load", db, dir / "load.txt"}, dir.path, "", Env());
  ASSERT_EQ(r.status, 0) << r.err;
}

void BoskSite::WriteRequest(const std::string& suffix, const std::string& text) const {
  WriteFile(Velmar('C', "boskin." + suffix), Crlf(text));
}

void BoskSite::CopySample(const std::string& name) const {
  WriteFile(Velmar('C', name), ReadFile(std::string(RW_SOURCE_DIR) + "/samples/" + name));
}

RunResult BoskSite::Run(const std::vector<std::string>& args, const std::vector<std::string>& env) const {
  std::vector<std::string> e = Env(env);
  return RunProgram("BOSK", args, dir.path, "", e);
}

char BoskSite::Result() const {
  if (!FileExists(ica)) return '\0';
  std::string b = ReadFile(ica);
  return b.size() > 10 ? b[10] : '\0';
}

std::string At(std::vector<std::pair<int, std::string>> parts) {
  std::string line;
  for (auto& [pos, text] : parts) {
    if (line.size() < pos + text.size()) line.resize(pos + text.size(), ' ');
    line.replace(static_cast<size_t>(pos), text.size(), text);
  }
  return line + "\r\n";
}
