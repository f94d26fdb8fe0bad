// The files of a run queued to be read ahead of their turn (readahead.h):
// the rest of the current search, then the filespecs after it that name
// one file without wildcards, up to the first one with wildcards (its files
// are known only once its search is made).  Paths are queued as the loop
// will open them; topping up waits until half the slots are free, so that
// the reading thread is woken once for several files.
//
// A loop over filespecs args[0 .. count-1] keeps one Lookahead, calls
// lookahead_search after each search it starts and lookahead_top_up
// before it opens each file found.
#ifndef RW_FRONT_LOOKAHEAD_H
#define RW_FRONT_LOOKAHEAD_H

#include <cstddef>

#include "platform/dosfind.h"

struct Lookahead {
  int spec = 0;      // the filespec being queued
  size_t entry = 0;  // in the current search: the next entry to queue
};

// Search `current` (filespec args[current]) was started in `ff`: a search
// the queuing has not reached yet (or passed, its one file queued as
// named) goes on from the entry after the one at hand.
void lookahead_search(Lookahead* la, int current, const DosFind& ff);

// Queues what is known to come next, while there is room.  `drive` and
// `dir` are those of filespec args[current], as the loop builds the names
// it opens.
void lookahead_top_up(Lookahead* la, int current, const DosFind& ff, char drive, const char* dir, int count,
                      char** args);

#endif
