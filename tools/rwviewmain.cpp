// The command line of rwview; see rwview.h.
#include <getopt.h>

#include <cstdio>
#include <string>

#include "platform/cmderr.h"
#include "tools/rwview.h"
#include "tools/rwviewcompile.h"

#ifndef RW_VERSION
#define RW_VERSION "unknown"
#endif

namespace {

const char* const kUsage =
    "usage: rwview [--json] FILE...\n"
    "       rwview --diff [--json] A B\n"
    "       rwview --compile [-y] [-t DIR] [--no-check] [-o OUT.RWF] FILE.json\n"
    "\n"
    "Shows report format files of every release as JSON, or the differences\n"
    "between two report formats field by field, or writes a report format\n"
    "from JSON.\n"
    "\n"
    "  FILE...        each file as one JSON document on one line: file name,\n"
    "                 release, version text, size and every field of the report\n"
    "                 and of its records; a file that is not a report format or\n"
    "                 is damaged gives an error object and exit status 1\n"
    "  -d, --diff     the differences from A to B, one line each (records are\n"
    "                 matched by position); exit status 0 equal, 1 different,\n"
    "                 2 trouble\n"
    "  -j, --json     with --diff: the differences as one JSON document\n"
    "  -c, --compile  the report format FILE.json describes (the JSON rwview\n"
    "                 writes, or a report written by hand), checked, written to\n"
    "                 OUT.RWF in the 4.22 layout; without -o checked only; exit\n"
    "                 status 0 written, 1 problems (each named by its JSON path;\n"
    "                 nothing written), 2 trouble\n"
    "  -o, --output=OUT.RWF  with --compile: the report format file to write\n"
    "  -y, --personnel  with --compile: check against the personnel dictionary\n"
    "                 SALDRIMO.RWB (else the payroll one, SALDRIMO.RWA)\n"
    "  -t, --dictionary=DIR  with --compile: the dictionary's directory (else\n"
    "                 the current one)\n"
    "  --no-check     with --compile: check the JSON and the layout only, not\n"
    "                 the items, texts and values against the dictionary and\n"
    "                 the report run\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version of the tool set\n"
    "\n"
    "Texts are decoded from the DOS code page 437.  A field the file's layout\n"
    "does not store is null in the JSON and \"(not stored)\" in a difference.\n";

// --diff A B: 0 equal, 1 different, 2 when a file cannot be read.
int diff_files(const char* pa, const char* pb, bool json) {
  ViewFile v[2];
  const char* paths[2] = {pa, pb};
  for (int i = 0; i < 2; i++) {
    std::string kind, message;
    if (!RwviewRead(paths[i], &v[i], &kind, &message)) {
      std::fprintf(stderr, "rwview: %s: %s%s%s\n", paths[i], kind.c_str(), message.empty() ? "" : ": ", message.c_str());
      if (json) {
        bool ok;
        std::printf("%s\n", RwviewJson(paths[i], &ok).c_str());
      }
      return 2;
    }
  }
  std::string out;
  size_t n = RwviewDiff(v[0], v[1], json, &out);
  std::fputs(out.c_str(), stdout);
  return n == 0 ? 0 : 1;
}

// Output that cannot be written is trouble, whatever the files held.
int finish(int rc) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::perror("rwview: standard output");
    return 2;
  }
  return rc;
}

}  // namespace

int RwviewMain(int argc, char** argv) {
  cmd_program("rwview", kUsage);
  static const option kLong[] = {
      {"diff", no_argument, nullptr, 'd'},
      {"compile", no_argument, nullptr, 'c'},
      {"output", required_argument, nullptr, 'o'},
      {"personnel", no_argument, nullptr, 'y'},
      {"dictionary", required_argument, nullptr, 't'},
      {"no-check", no_argument, nullptr, 'n'},
      {"json", no_argument, nullptr, 'j'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  bool diff = false, json = false, compile = false;
  const char* output = nullptr;
  CompileOptions copt;
  bool compileOnly = false;  // an option that belongs to --compile
  optind = 1;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":dcjo:yt:hV", kLong, nullptr)) != -1) {
    switch (c) {
      case 'd': diff = true; break;
      case 'j': json = true; break;
      case 'c': compile = true; break;
      case 'o': output = optarg; compileOnly = true; break;
      case 'y': copt.personnel = true; compileOnly = true; break;
      case 't': copt.dictDir = optarg; compileOnly = true; break;
      case 'n': copt.check = false; compileOnly = true; break;
      case 'h': std::fputs(kUsage, stdout); return 0;
      case 'V': std::printf("rwview %s\n", RW_VERSION); return 0;
      case ':': return cmd_usage("option '%s' needs a value", argv[optind - 1]);
      default:
        if (optopt) return cmd_usage("unknown option '-%c'", optopt);
        return cmd_usage("unknown option '%s'", argv[optind - 1]);
    }
  }
  int nfiles = argc - optind;
  if (compile) {
    if (diff) return cmd_usage("--compile and --diff do not go together");
    if (nfiles != 1) return cmd_usage("--compile takes one file");
    return RwviewCompile(argv[optind], output, copt);
  }
  if (compileOnly) return cmd_usage("-o, -y, -t and --no-check go with --compile");
  if (diff) {
    if (nfiles != 2) return cmd_usage("--diff takes two files");
    return finish(diff_files(argv[optind], argv[optind + 1], json));
  }
  if (nfiles == 0) return cmd_usage("no file given");
  int rc = 0;
  for (int i = optind; i < argc; i++) {
    bool ok;
    std::printf("%s\n", RwviewJson(argv[i], &ok).c_str());
    if (!ok) rc = 1;
  }
  return finish(rc);
}
