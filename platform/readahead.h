// Files read ahead of their turn, on a second thread.
//
// A run over thousands of report formats spends much of its time in the
// system calls that open, read and close each file.  The file loop knows
// which files come next: it hands their paths here (ra_queue), and a
// worker thread reads them into memory while the run works on the current
// one.  When the run opens such a file for reading (dos_fopen "rb"), it is
// given the image instead of the file, when the image is still what the
// file holds; otherwise the file is opened as always.  What the run sees,
// messages and results included, is exactly what reading the file at its
// turn gives:
//
//  * An image is used only when a look at the file when its turn comes
//    shows the same file, unchanged: same device and inode, size,
//    modification and status-change times (the look the file search
//    takes at the file's turn serves: ra_note_look).  A file replaced
//    (renamed over, removed and created again) or changed in place since
//    it was read ahead, by this run or another process, is read anew.
//  * A file whose status changed less than kHorizonMs before the run
//    began, or during it, is never read ahead: a change made within the
//    same tick of the file clock as the one before it can leave its time
//    stamps as they were, and this run's own writes to it could then go
//    unseen.  Every change this run makes to an older file moves its time
//    stamps.
//  * Only regular files up to kMaxImage bytes are read ahead (nothing else
//    is opened: no device, no pipe).  Any failure of the worker (a missing
//    file, no permission, a short read) is not reported: the file is then
//    opened at its turn as always, which reports the real reason.
//
// The worker has every signal blocked and touches nothing but its own
// slots; it is never stopped (it waits, idle, until the process ends).
#ifndef RW_PLATFORM_READAHEAD_H
#define RW_PLATFORM_READAHEAD_H

#include <sys/stat.h>

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>

// Files read ahead at most at once, and the largest file read ahead.
constexpr size_t kAheadSlots = 32;
constexpr size_t kMaxImage = 128 * 1024;
// Files changed since this long before the run began are read at their turn.
constexpr long kHorizonMs = 100;

// How many more files ra_queue would take now.
size_t ra_room();

// Queues host path `host` (as dos_host_path gives it), which the run will
// open for reading after the files queued before it, to be read ahead.
// False when there is no room.  Paths are used in the order queued: taking
// one passes over the ones queued before it.
bool ra_queue(const std::string& host);

// The image of a file read ahead.
struct RaImage {
  std::unique_ptr<char[]> data;
  size_t size = 0;
};

// The image of `host` when it was queued, read ahead and is still what
// the file holds (see above); the queued paths before it are passed over.
// False otherwise: the caller opens the file itself.
bool ra_take(const std::string& host, RaImage* image);

// A look at a file just taken at its turn, just before it is opened (the
// file search gives each file its time stamp so): the next ra_take of the
// same file (device and inode) takes it as its own look at the file, when
// no change of ours to any file came in between.  Only the run's own
// thread uses it.
void ra_note_look(const struct stat& st);

// True while some path is queued (a cheap test for the callers of ra_take).
bool ra_active();

// Sets the time before which a file's last status change must lie for it
// to be read ahead: now less kHorizonMs (as at the start of the run).  For
// tests, which create their files during the run.
void ra_reset_horizon();

// How many images were used so far, for measurements and tests.
size_t ra_images_used();

// Waits until every queued path has been read ahead (or given up), for
// tests that change a file after it was read ahead.
void ra_settle();

// Passes over every queued path, as taking a path queued after them would
// (for tests that need the queue empty).
void ra_pass_all();

#endif
