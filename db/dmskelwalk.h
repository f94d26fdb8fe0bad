// A walk over the keltbl entries of one kind (the kind letter of their
// entry key: 'F' report formats, 'C' calculations, 'S' value labels), in
// the order of set sskelen, one entry at a time.  The walk holds the image
// of the entry it stands on; the caller looks at it and then takes one of
// the steps on, chosen by what it did to the entry:
//   kel_walk_next      the entry stays: on to the next member;
//   kel_walk_remove    the entry goes: its record is deleted, and the
//                      member that takes its place is read;
//   kel_walk_past_key  the caller moved the set's position (another
//                      look-up in sskelen): the entry is found again by its
//                      key, and the walk goes on after every entry with
//                      that key (a key stored twice is visited once).
// Every engine call goes through the call wrapper (db/dmscall.h).
//
// Layer: the engine's, over the call wrapper.
#ifndef RW_DB_DMSKELWALK_H
#define RW_DB_DMSKELWALK_H

#include <cstdint>

#include "db/dmskel.h"

struct KelWalk {
  char kind = '\0';
  char image[KEL_SIZE] = {};  // the entry the walk stands on
  int16_t rc = 0;             // the engine's answer to the last step
};

// Finds the first entry of `kind` and reads it.  0 (also when there is
// none), or the engine's code when the find fails otherwise.
[[nodiscard]] int16_t kel_walk_start(KelWalk* w, char kind);

// True while the walk stands on an entry of its kind.
bool kel_walk_at(const KelWalk& w);

void kel_walk_next(KelWalk* w);
void kel_walk_remove(KelWalk* w);
void kel_walk_past_key(KelWalk* w);

// True when the walk ended as a walk ends (at an entry of another kind,
// past the last member, or where the set has no current member); false
// when an engine call failed, with its code in w.rc.
bool kel_walk_ended_well(const KelWalk& w);

#endif
