// Queuing the files of a run to be read ahead; see lookahead.h.
#include "front/lookahead.h"

#include <string>

#include "front/settings.h"
#include "front/text.h"
#include "platform/dospath.h"
#include "platform/readahead.h"

static bool queue_path(char drive, const char* dir, const char* name) {
  char d[2] = {drive, '\0'};
  char path[RW_NAMEBUF];
  if (BuildName(d, dir, name, nullptr, path) != 0) return true;  // never opened: nothing to queue
  return ra_queue(dos_host_path(path));
}

void lookahead_search(Lookahead* la, int current, const DosFind& ff) {
  if (la->spec <= current) {
    la->spec = current;
    la->entry = ff.next;
  }
}

void lookahead_top_up(Lookahead* la, int current, const DosFind& ff, char drive, const char* dir, int count,
                      char** args) {
  if (ra_room() < kAheadSlots / 2) return;
  for (;;) {  // until the queue is full or nothing more is known
    if (la->spec == current) {
      if (la->entry >= dos_find_count(ff)) {
        la->spec++;
        continue;
      }
      if (!queue_path(drive, dir, dos_find_name(ff, la->entry))) return;
      la->entry++;
    } else if (la->spec < count) {
      const char* spec = args[la->spec];
      const char* name = dos_spec_name(spec);
      if (!dos_plain_name(name)) return;
      char d = '\0';
      char sdir[RW_NAMEBUF];
      ParseName(spec, &d, sdir, nullptr, nullptr);
      if (!queue_path(d, sdir, name)) return;
      la->spec++;
    } else {
      return;
    }
  }
}
