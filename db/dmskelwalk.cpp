// The walk over the keltbl entries of one kind; see dmskelwalk.h.
#include "db/dmskelwalk.h"

#include <cstring>

#include "db/dmscall.h"
#include "db/dmsengine.h"

namespace {
constexpr const char* kSet = "sskelen";
}

int16_t kel_walk_start(KelWalk* w, char kind) {
  w->kind = kind;
  std::memset(w->image, 0, sizeof w->image);
  w->image[KEL_ENTRY] = kind;
  int16_t rc = dmscall2(FMSK, kSet, w->image);
  if (rc != 0 && rc != DMS_NOTFOUND) {
    w->rc = rc;
    return rc;
  }
  // Not found: the set stands on the first member after the key.
  w->rc = dmscall2(GETM, kSet, w->image);
  return 0;
}

bool kel_walk_at(const KelWalk& w) { return w.rc == 0 && w.image[KEL_ENTRY] == w.kind; }

void kel_walk_next(KelWalk* w) { w->rc = dmscall2(ONM, kSet, w->image); }

void kel_walk_remove(KelWalk* w) {
  w->rc = dmscall1(DRM, kSet);
  if (w->rc == 0) w->rc = dmscall2(GETM, kSet, w->image);
}

void kel_walk_past_key(KelWalk* w) {
  char key[KEL_ENTRY_LEN];
  std::memcpy(key, w->image + KEL_ENTRY, sizeof key);
  std::memset(w->image, 0, sizeof w->image);
  std::memcpy(w->image + KEL_ENTRY, key, sizeof key);
  int16_t rc = dmscall2(FMSK, kSet, w->image);
  if (rc != 0 && rc != DMS_NOTFOUND) {
    w->rc = rc;
    return;
  }
  do {
    w->rc = dmscall2(ONM, kSet, w->image);
  } while (w->rc == 0 && std::memcmp(w->image + KEL_ENTRY, key, sizeof key) == 0);
}

bool kel_walk_ended_well(const KelWalk& w) {
  return w.rc == 0 || w.rc == DMS_NOTFOUND || w.rc == DMS_NOCURMEM;
}
