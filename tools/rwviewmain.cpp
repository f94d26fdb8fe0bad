// The command line of rwview; see rwview.h.
#include <getopt.h>

#include <cstdio>
#include <string>

#include "platform/cmderr.h"
#include "tools/rwview.h"

#ifndef RW_VERSION
#define RW_VERSION "unknown"
#endif

namespace {

const char* const kUsage =
    "usage: rwview [--json] FILE...\n"
    "       rwview --diff [--json] A B\n"
    "\n"
    "Shows report format files of every release as JSON, or the differences\n"
    "between two report formats field by field.\n"
    "\n"
    "  FILE...        each file as one JSON document on one line: file name,\n"
    "                 release, version text, size and every field of the report\n"
    "                 and of its records; a file that is not a report format or\n"
    "                 is damaged gives an error object and exit status 1\n"
    "  -d, --diff     the differences from A to B, one line each (records are\n"
    "                 matched by position); exit status 0 equal, 1 different,\n"
    "                 2 trouble\n"
    "  -j, --json     with --diff: the differences as one JSON document\n"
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
      {"json", no_argument, nullptr, 'j'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  bool diff = false, json = false;
  optind = 1;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, "djhV", kLong, nullptr)) != -1) {
    switch (c) {
      case 'd': diff = true; break;
      case 'j': json = true; break;
      case 'h': std::fputs(kUsage, stdout); return 0;
      case 'V': std::printf("rwview %s\n", RW_VERSION); return 0;
      default:
        if (optopt) return cmd_usage("unknown option '-%c'", optopt);
        return cmd_usage("unknown option '%s'", argv[optind - 1]);
    }
  }
  int nfiles = argc - optind;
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
