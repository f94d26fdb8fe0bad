// The file side of a run: the dictionaries of a conversion, the expansion
// of the filespecs and the road of each file; see rwfprwf.h.
#include "front/rwfprwf.h"

#include <cstdio>
#include <cstring>

#include "convert/rwfroad.h"
#include "convert/rwfrwab.h"
#include "front/lookahead.h"
#include "front/msg.h"
#include "front/settings.h"
#include "front/text.h"
#include "platform/dosfind.h"

void DictName(const char* dir, bool personnel, char* out, unsigned outsz) {
  DictPath(dir, personnel ? "SALDRIMO.RWB" : "SALDRIMO.RWA", out, outsz);
}

// Loads one dictionary into the five globals given; an absent dictionary
// leaves them empty and is only reported.
static void load_dict(const char* dir, const char* fmt, int16_t* nItems, char** pItems, char** pLabels,
                      int16_t* nFormats, char** pFormats) {
  char name[RW_NAMEBUF + 16];
  DictName(dir, bPersonnel != 0, name, sizeof name);
  int16_t r = ReadDict(name, nItems, pItems, pLabels, nFormats, pFormats);
  if (r == 0) return;
  PrintMsg(fmt, name);
  if (r == -1) PrintFileReason(name);
  *nItems = 0;
  *nFormats = 0;
  *pItems = nullptr;
  *pLabels = nullptr;
  *pFormats = nullptr;
}

int16_t ProcessRwf(const DosDirEntry* ent, char drive, const char* dir) {
  char d[2] = {drive, '\0'};
  char path[RW_NAMEBUF];
  if (BuildName(d, dir, ent->szName, nullptr, path) != 0) {
    // A found name too long for a path cannot be opened under it.
    PrintMsg("Error RWF8000 : Unable to open RWF file %s.\n", path);
    PrintReason("the name %s of the file found is too long for a path of %d characters", ent->szName, RW_NAMEBUF - 1);
    return 0;
  }
  return RwfRoad(path, ent);
}

int16_t ProcessRwfs(int count, char** args) {
  if (bConvert) {
    load_dict(szInputRwfDir, "\nSource dictionary %s not found.\n\n", &nOldItems, &pOldItems, &pOldLabels,
              &nOldFormats, &pOldFormats);
    load_dict(szOutputRwfDir, "\nNew dictionary %s not found.\n\n", &nNewItems, &pNewItems, &pNewLabels,
              &nNewFormats, &pNewFormats);
  }
  Lookahead la;
  for (int i = 0; i < count; i++) {
    const char* spec = args[i];
    char drive = '\0';
    char dir[RW_NAMEBUF];
    ParseName(spec, &drive, dir, nullptr, nullptr);
    DosFind ff;
    DosDirEntry ent;
    if (dos_findfirst(spec, &ent, &ff) != 0) {
      PrintMsg("Unable to find file matching filespec %s.\n", spec);
      continue;
    }
    lookahead_search(&la, i, ff);
    do {
      lookahead_top_up(&la, i, ff, drive, dir, count, args);
      int16_t r = ProcessRwf(&ent, drive, dir);
      if (r != 0) return r;
    } while (dos_findnext(&ent, &ff) == 0);
  }
  return 0;
}
