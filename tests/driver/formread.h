// Reading the report's forms of our own back with the programs people open
// them with: gnumeric's ssconvert and LibreOffice (the spreadsheet forms,
// through their own XML files, which tell a number cell from a text),
// headless Chromium (the HTML: its DOM and a screenshot) and poppler's
// pdftotext and pdfinfo (the PDF).
#ifndef RW_TESTS_DRIVER_FORMREAD_H
#define RW_TESTS_DRIVER_FORMREAD_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// The program on PATH (or in /usr/bin), or "".
std::string FindTool(const char* name);

// Sets `var` to the path of program `name`, or ends the test: skipped when
// it is missing, failed when the environment variable `require` is set
// (.ci/run sets it, so in CI the check cannot be left out).
#define RW_NEED_TOOL(var, name, require, package)                                                         \
  std::string var = FindTool(name);                                                                      \
  if (var.empty() && std::getenv(require) != nullptr)                                                    \
    FAIL() << name " is not installed but " require " is set (scripts/deps installs " package ")";       \
  if (var.empty())                                                                                       \
  GTEST_SKIP() << name " is not installed (Debian package " package "; scripts/deps installs it): "      \
                  "the check with the program people use did not run"

// Runs `argv` (argv[0] a path) in `cwd` with standard output and error to
// files; its exit status (-1 when it could not run or was killed after
// `timeoutSec`), its standard output in `out`.
int RunTool(const std::vector<std::string>& argv, const std::string& cwd, std::string& out, int timeoutSec = 120);

// A cell as a spreadsheet program holds it: 'N' a number (its value and
// the text its number format shows, where the program says), 'T' a text,
// 'D' a date (LibreOffice: its ISO date), ' ' empty.
struct SheetCell {
  char type = ' ';
  std::string text;  // the shown text (a text cell's text)
  double value = 0;
};
using Sheet = std::vector<std::vector<SheetCell>>;

// The first sheet (or the sheet `name`) of `file` as gnumeric reads it
// (ssconvert to its own XML file in `dir`).
Sheet GnumericSheet(const std::string& ssconvert, const std::string& file, const std::string& dir,
                    const std::string& name = "");
// The sheet of `file` as LibreOffice reads it (converted headless to a
// flat OpenDocument file in `dir`); `csvFilter` for a CSV file: the
// import's options.
Sheet LibreOfficeSheet(const std::string& soffice, const std::string& file, const std::string& dir,
                       const std::string& name = "");

// Chromium headless: the DOM of the page after it is laid out, and a
// screenshot of it (PNG) in `png`.
std::string ChromiumDom(const std::string& chromium, const std::string& html, const std::string& dir);
bool ChromiumScreenshot(const std::string& chromium, const std::string& html, const std::string& png,
                        const std::string& dir);
// The share of a PNG's pixels that are not the colour of its first pixel
// (the background); -1 when it cannot be read.
double InkShare(const std::string& png);

// The text of each page of a PDF as pdftotext lays it out at the type's
// pitch (-layout -fixed), the blanks that every line of a page begins with
// (the margin) taken off, trailing blank lines dropped.
std::vector<std::string> PdfPages(const std::string& pdftotext, const std::string& pdf, double pitch);
// The page count pdfinfo gives, -1 when it gives none.
int PdfPageCount(const std::string& pdfinfo, const std::string& pdf);

// The parts of an XLSX file (a zip file), each by its name, as unzip gives
// them; the creation and modification times in docProps/core.xml blanked
// (they are the clock's), so two workbooks of the same table compare equal.
std::map<std::string, std::string> XlsxParts(const std::string& xlsx, const std::string& dir);

// Texts of an XML or HTML file: entities &amp; &lt; &gt; &quot; &#39; and
// numeric ones decoded.
std::string XmlText(const std::string& s);

#endif
