// Reading the report's forms of our own back; see formread.h.
#include "tests/driver/formread.h"

#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>

#include "tests/support/harness.h"

std::string FindTool(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(std::string(path ? path : "") + ":/usr/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string p = (dir.empty() ? "." : dir) + "/" + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

int RunTool(const std::vector<std::string>& argv, const std::string& cwd, std::string& out, int timeoutSec) {
  std::string outFile = cwd + "/.tool.out", errFile = cwd + "/.tool.err";
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setpgid(0, 0);
    int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || in < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> a;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  int status = 0;
  for (int waited = 0;; ++waited) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 || waited >= timeoutSec * 10) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    struct timespec ts = {0, 100000000};
    nanosleep(&ts, nullptr);
  }
  out = ReadFile(outFile);
  std::remove(outFile.c_str());
  std::remove(errFile.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string XmlText(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t semi = s.find(';', i);
    if (semi == std::string::npos) {
      out += s[i];
      continue;
    }
    std::string e = s.substr(i + 1, semi - i - 1);
    unsigned long cp = 0;
    if (e == "amp") out += '&';
    else if (e == "lt") out += '<';
    else if (e == "gt") out += '>';
    else if (e == "quot") out += '"';
    else if (e == "apos") out += '\'';
    else if (!e.empty() && e[0] == '#') {
      cp = e.size() > 1 && (e[1] == 'x' || e[1] == 'X') ? std::strtoul(e.c_str() + 2, nullptr, 16)
                                                        : std::strtoul(e.c_str() + 1, nullptr, 10);
      if (cp < 0x80) {
        out += static_cast<char>(cp);
      } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      }
    } else {
      out += s.substr(i, semi - i + 1);
    }
    i = semi;
  }
  return out;
}

namespace {

// The value of attribute `name` in the tag text `tag`, or "".
std::string Attr(const std::string& tag, const std::string& name) {
  std::string key = " " + name + "=\"";
  size_t at = tag.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return XmlText(tag.substr(at, tag.find('"', at) - at));
}

void Put(Sheet& s, size_t r, size_t c, const SheetCell& cell) {
  if (s.size() <= r) s.resize(r + 1);
  if (s[r].size() <= c) s[r].resize(c + 1);
  s[r][c] = cell;
}

// Empty rows and cells at the ends dropped.
void Trim(Sheet& s) {
  for (auto& row : s)
    while (!row.empty() && row.back().type == ' ') row.pop_back();
  while (!s.empty() && s.back().empty()) s.pop_back();
}

// The text of an office cell's paragraphs: <text:s/> blanks kept, other
// markup dropped, paragraphs joined by LF.
std::string OfficeText(const std::string& body) {
  std::string out;
  bool firstPara = true, inPara = false;
  for (size_t i = 0; i < body.size();) {
    if (body[i] != '<') {
      size_t lt = body.find('<', i);
      if (inPara) out += XmlText(body.substr(i, lt == std::string::npos ? std::string::npos : lt - i));
      i = lt == std::string::npos ? body.size() : lt;
      continue;
    }
    size_t gt = body.find('>', i);
    std::string tag = body.substr(i, gt - i + 1);
    if (tag.rfind("<text:p>", 0) == 0 || tag.rfind("<text:p ", 0) == 0) {
      if (!firstPara) out += '\n';
      firstPara = false;
      inPara = tag[tag.size() - 2] != '/';
    } else if (tag == "</text:p>") {
      inPara = false;
    } else if (tag.rfind("<text:s", 0) == 0) {
      std::string c = Attr(tag, "text:c");
      out += std::string(c.empty() ? 1 : std::strtoul(c.c_str(), nullptr, 10), ' ');
    } else if (tag.rfind("<text:tab", 0) == 0) {
      out += '\t';
    }
    i = gt + 1;
  }
  return out;
}

// The document without its drawing frames: a chart anchored in a cell
// holds a whole document of its own, tables included.
std::string DropFrames(const std::string& xml) {
  std::string out;
  size_t at = 0;
  for (size_t open; (open = xml.find("<draw:frame", at)) != std::string::npos;) {
    out.append(xml, at, open - at);
    int depth = 0;
    size_t i = open;
    do {
      size_t o = xml.find("<draw:frame", i + 1), c = xml.find("</draw:frame>", i + 1);
      if (c == std::string::npos) return out;
      if (o < c) {
        ++depth;
        i = o;
      } else {
        --depth;
        i = c;
      }
    } while (depth >= 0);
    at = i + std::strlen("</draw:frame>");
  }
  out.append(xml, at, std::string::npos);
  return out;
}

}  // namespace

Sheet GnumericSheet(const std::string& ssconvert, const std::string& file, const std::string& dir,
                    const std::string& name) {
  Sheet s;
  std::string out, xml, gz = dir + "/read.gnumeric";
  std::remove(gz.c_str());
  if (RunTool({ssconvert, "-T", "Gnumeric_XmlIO:sax", file, gz}, dir, out) != 0) {
    ADD_FAILURE() << "ssconvert could not read " << file;
    return s;
  }
  if (RunTool({"/bin/gzip", "-dc", gz}, dir, xml) != 0) xml = ReadFile(gz);  // an uncompressed file
  size_t from = 0;
  if (!name.empty()) {
    from = xml.find("<gnm:Name>" + name + "</gnm:Name>");
    if (from == std::string::npos) {
      ADD_FAILURE() << "gnumeric finds no sheet " << name;
      return s;
    }
  }
  size_t end = xml.find("</gnm:Sheet>", from);
  for (size_t at = xml.find("<gnm:Cell ", from); at < end; at = xml.find("<gnm:Cell ", at + 1)) {
    size_t gt = xml.find('>', at);
    std::string tag = xml.substr(at, gt - at + 1);
    SheetCell c;
    std::string type = Attr(tag, "ValueType");
    if (tag[tag.size() - 2] != '/') {
      size_t close = xml.find("</gnm:Cell>", gt);
      c.text = XmlText(xml.substr(gt + 1, close - gt - 1));
    }
    c.type = type == "40" || type == "30" ? 'N' : type == "60" ? 'T' : ' ';
    if (c.type == 'N') c.value = std::strtod(c.text.c_str(), nullptr);
    Put(s, std::strtoul(Attr(tag, "Row").c_str(), nullptr, 10), std::strtoul(Attr(tag, "Col").c_str(), nullptr, 10), c);
  }
  Trim(s);
  return s;
}

Sheet LibreOfficeSheet(const std::string& soffice, const std::string& file, const std::string& dir,
                       const std::string& name) {
  Sheet s;
  std::string base = file.substr(file.rfind('/') + 1);
  base = base.substr(0, base.rfind('.'));
  std::string outDir = dir + "/lo-out", out;
  std::vector<std::string> argv = {soffice, "--headless", "-env:UserInstallation=file://" + dir + "/lo-profile"};
  bool csv = file.size() > 4 && strcasecmp(file.c_str() + file.size() - 4, ".csv") == 0;
  // A CSV file: comma, quote, UTF-8 (76), from line 1, English numbers,
  // special numbers (ISO dates) detected.
  if (csv) argv.push_back("--infilter=CSV:44,34,76,1,,1033,false,true");
  for (const char* a : {"--convert-to", "fods", "--outdir"}) argv.push_back(a);
  argv.push_back(outDir);
  argv.push_back(file);
  std::remove((outDir + "/" + base + ".fods").c_str());
  if (RunTool(argv, dir, out) != 0 || !FileExists(outDir + "/" + base + ".fods")) {
    ADD_FAILURE() << "LibreOffice could not convert " << file << ": " << out;
    return s;
  }
  std::string xml = DropFrames(ReadFile(outDir + "/" + base + ".fods"));
  size_t from = xml.find("<table:table ");
  if (!name.empty()) from = xml.find("<table:table table:name=\"" + name + "\"");
  if (from == std::string::npos) {
    ADD_FAILURE() << "LibreOffice finds no sheet " << name;
    return s;
  }
  // A chart on the sheet comes first, with a table of its own inside.
  size_t shapes = xml.find("<table:shapes>", from), firstRow = xml.find("<table:table-row", from);
  if (shapes < firstRow) from = xml.find("</table:shapes>", shapes);
  size_t end = xml.find("</table:table>", from);
  size_t r = 0;
  for (size_t at = xml.find("<table:table-row", from); at < end; at = xml.find("<table:table-row", at + 1)) {
    if (xml.compare(at, 17, "<table:table-rows") == 0) continue;
    size_t gt = xml.find('>', at);
    std::string rowTag = xml.substr(at, gt - at + 1);
    std::string rrep = Attr(rowTag, "table:number-rows-repeated");
    size_t rows = rrep.empty() ? 1 : std::strtoul(rrep.c_str(), nullptr, 10);
    if (rowTag[rowTag.size() - 2] == '/') {
      r += rows;
      continue;
    }
    size_t rowEnd = xml.find("</table:table-row>", gt);
    size_t c = 0;
    for (size_t ct = gt + 1; ct < rowEnd;) {
      size_t cs = xml.find("<table:", ct);
      if (cs >= rowEnd) break;
      bool cell = xml.compare(cs, 17, "<table:table-cell") == 0, covered = xml.compare(cs, 25, "<table:covered-table-cell") == 0;
      size_t cgt = xml.find('>', cs);
      if (!cell && !covered) {
        ct = cgt + 1;
        continue;
      }
      std::string tag = xml.substr(cs, cgt - cs + 1);
      std::string crep = Attr(tag, "table:number-columns-repeated");
      size_t cols = crep.empty() ? 1 : std::strtoul(crep.c_str(), nullptr, 10);
      SheetCell v;
      std::string type = Attr(tag, "office:value-type");
      if (tag[tag.size() - 2] != '/') {
        size_t close = xml.find(cell ? "</table:table-cell>" : "</table:covered-table-cell>", cgt);
        v.text = OfficeText(xml.substr(cgt + 1, close - cgt - 1));
        ct = close + 1;
      } else {
        ct = cgt + 1;
      }
      if (type == "float" || type == "currency" || type == "percentage") {
        v.type = 'N';
        v.value = std::strtod(Attr(tag, "office:value").c_str(), nullptr);
      } else if (type == "date") {
        v.type = 'D';
        v.text = Attr(tag, "office:date-value").substr(0, 10);
      } else if (type == "string") {
        v.type = 'T';
      }
      if (v.type != ' ')
        for (size_t k = 0; k < cols && k < 64; ++k) Put(s, r, c + k, v);
      c += cols;
    }
    r += rows;
  }
  Trim(s);
  return s;
}

namespace {
std::vector<std::string> ChromiumArgs(const std::string& chromium, const std::string& dir) {
  std::vector<std::string> a = {chromium,
                                "--headless",
                                "--disable-gpu",
                                "--disable-quic",
                                "--no-first-run",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--hide-scrollbars",
                                "--user-data-dir=" + dir + "/chromium-profile"};
  // Chromium refuses to start as root with its sandbox; users are not root.
  if (geteuid() == 0) a.push_back("--no-sandbox");
  return a;
}
}  // namespace

std::string ChromiumDom(const std::string& chromium, const std::string& html, const std::string& dir) {
  std::vector<std::string> a = ChromiumArgs(chromium, dir);
  a.push_back("--dump-dom");
  a.push_back("file://" + html);
  std::string out;
  if (RunTool(a, dir, out) != 0) ADD_FAILURE() << "chromium could not load " << html;
  return out;
}

bool ChromiumScreenshot(const std::string& chromium, const std::string& html, const std::string& png,
                        const std::string& dir) {
  std::vector<std::string> a = ChromiumArgs(chromium, dir);
  a.push_back("--window-size=1000,1400");
  a.push_back("--screenshot=" + png);
  a.push_back("file://" + html);
  std::string out;
  return RunTool(a, dir, out) == 0 && FileExists(png);
}

double InkShare(const std::string& png) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return -1;
  }
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  const unsigned char* d = cairo_image_surface_get_data(s);
  uint32_t bg;
  std::memcpy(&bg, d, 4);
  long ink = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t px;
      std::memcpy(&px, d + y * stride + x * 4, 4);
      ink += px != bg;
    }
  cairo_surface_destroy(s);
  return w && h ? static_cast<double>(ink) / (static_cast<double>(w) * h) : -1;
}

std::vector<std::string> PdfPages(const std::string& pdftotext, const std::string& pdf, double pitch) {
  std::string out, dir = pdf.substr(0, pdf.rfind('/'));
  char p[32];
  std::snprintf(p, sizeof p, "%.4f", pitch);
  if (RunTool({pdftotext, "-layout", "-fixed", p, pdf, "-"}, dir, out) != 0) ADD_FAILURE() << "pdftotext failed";
  std::vector<std::string> pages;
  size_t at = 0;
  for (size_t ff; (ff = out.find('\f', at)) != std::string::npos; at = ff + 1) {
    std::vector<std::string> lines;
    std::stringstream ss(out.substr(at, ff - at));
    for (std::string l; std::getline(ss, l);) lines.push_back(l);
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
    size_t margin = std::string::npos;
    for (const std::string& l : lines)
      if (l.find_first_not_of(' ') != std::string::npos && l.find_first_not_of(' ') < margin) margin = l.find_first_not_of(' ');
    std::string page;
    for (const std::string& l : lines) page += (l.size() > margin ? l.substr(margin) : std::string()) + "\n";
    pages.push_back(page);
  }
  return pages;
}

int PdfPageCount(const std::string& pdfinfo, const std::string& pdf) {
  std::string out, dir = pdf.substr(0, pdf.rfind('/'));
  if (RunTool({pdfinfo, pdf}, dir, out) != 0) return -1;
  size_t at = out.find("\nPages:");
  if (at == std::string::npos) at = out.rfind("Pages:", 0) == 0 ? 0 : std::string::npos;
  if (at == std::string::npos) return -1;
  return std::atoi(out.c_str() + out.find(':', at) + 1);
}

std::map<std::string, std::string> XlsxParts(const std::string& xlsx, const std::string& dir) {
  std::map<std::string, std::string> parts;
  std::string names;
  EXPECT_EQ(RunTool({"/usr/bin/unzip", "-Z1", xlsx}, dir, names), 0) << xlsx;
  std::istringstream in(names);
  const std::regex stamp("(<dcterms:(created|modified)[^>]*>)[^<]*");
  for (std::string name; std::getline(in, name);) {
    if (name.empty()) continue;
    std::string body, pattern;  // unzip takes the name as a wildcard pattern: '[' as a class of its own
    for (char c : name) pattern += c == '[' ? std::string("[[]") : std::string(1, c);
    EXPECT_EQ(RunTool({"/usr/bin/unzip", "-p", xlsx, pattern}, dir, body), 0) << name;
    if (name == "docProps/core.xml") body = std::regex_replace(body, stamp, "$1");
    parts[name] = body;
  }
  return parts;
}
