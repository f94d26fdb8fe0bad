// Files read ahead of their turn; see readahead.h.
#include "platform/readahead.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

#include "platform/dircache.h"
#include "platform/filetime.h"

namespace {

enum SlotState { SLOT_QUEUED, SLOT_BUSY, SLOT_DONE, SLOT_FAILED };

// One queued file.  `host` is written by the run only while the slot is
// free; the worker reads it without the lock while the slot is busy.
struct Slot {
  std::string host;
  SlotState state = SLOT_QUEUED;
  RaImage image;
  struct stat st {};
};

// The queue: slots head..tail-1 are queued, in order; `next` is the slot
// the worker reads next (or reads now, when busy).  Counters only grow; a
// slot is slot[i % kAheadSlots].  A slot is reused only when both the run
// (head) and the worker (next) have passed it.
struct Ahead {
  std::mutex mu;
  std::condition_variable work;  // the worker waits here for a queued slot
  std::condition_variable done;  // the run waits here for a busy slot
  Slot slot[kAheadSlots];
  uint64_t head = 0, tail = 0, next = 0;
  bool worker_idle = false;
  bool run_waiting = false;
  bool started = false;
  bool no_worker = false;  // the thread could not be made: nothing is read ahead
  timespec horizon{};
  size_t used = 0;
};

// Never destroyed: the worker may still wait on it while the process ends.
Ahead& ahead() {
  static Ahead* a = new Ahead;
  return *a;
}

timespec horizon_now() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  long ns = kHorizonMs * 1000000L;
  t.tv_sec -= ns / 1000000000L;
  t.tv_nsec -= ns % 1000000000L;
  if (t.tv_nsec < 0) {
    t.tv_nsec += 1000000000L;
    t.tv_sec--;
  }
  return t;
}

// Set when the program starts, with the run's other start-up state.
[[maybe_unused]] const bool kHorizonSet = [] {
  ahead().horizon = horizon_now();
  return true;
}();

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode &&
         ts_same(a.st_mtim, b.st_mtim) && ts_same(a.st_ctim, b.st_ctim);
}

// Reads regular file `host` whole into *image, its state into *st.  The
// file is looked at before it is opened, so that nothing but a regular
// file is ever opened here (opening a device or a pipe can have effects
// or wait); the open must then find the same file.
bool fetch(const std::string& host, const timespec& horizon, RaImage* image, struct stat* st) {
  struct stat pre;
  if (stat(host.c_str(), &pre) != 0 || !S_ISREG(pre.st_mode)) return false;
  if (pre.st_size <= 0 || static_cast<unsigned long long>(pre.st_size) > kMaxImage) return false;
  if (!ts_before(pre.st_ctim, horizon)) return false;
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  bool ok = fstat(fd, st) == 0 && same_file(pre, *st);
  size_t size = ok ? static_cast<size_t>(st->st_size) : 0;
  std::unique_ptr<char[]> data(ok ? new (std::nothrow) char[size] : nullptr);
  size_t got = 0;
  ok = ok && data != nullptr;
  // The size the file had when opened: one that changed since is not
  // taken (ra_take looks at the file again).
  while (ok && got < size) {
    ssize_t n = read(fd, data.get() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (!ok || got != size) return false;
  image->data = std::move(data);
  image->size = size;
  return true;
}

void worker() {
  Ahead& a = ahead();
  std::unique_lock<std::mutex> lk(a.mu);
  for (;;) {
    if (a.next < a.head) a.next = a.head;  // the run passed over these
    if (a.next == a.tail) {
      a.worker_idle = true;
      a.work.wait(lk);
      a.worker_idle = false;
      continue;
    }
    uint64_t me = a.next;
    Slot& s = a.slot[me % kAheadSlots];
    s.state = SLOT_BUSY;
    timespec horizon = a.horizon;
    lk.unlock();
    RaImage image;
    struct stat st {};
    bool ok = fetch(s.host, horizon, &image, &st);
    lk.lock();
    if (me >= a.head) {
      s.image = std::move(image);
      s.st = st;
      s.state = ok ? SLOT_DONE : SLOT_FAILED;
    }
    a.next = me + 1;
    if (a.run_waiting) a.done.notify_all();
  }
}

// Started at the first queued path, with every signal blocked (the
// thread inherits the mask it is created under): signals stay with the
// run's own thread.
void start_worker(Ahead& a) {
  a.started = true;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    std::thread(worker).detach();
  } catch (...) {
    a.no_worker = true;  // each file is opened at its turn
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Slots in use, the worker's current one included.
size_t in_use(const Ahead& a) { return static_cast<size_t>(a.tail - std::min(a.head, a.next)); }

// The look of ra_note_look, with the count of our changes then.
struct Look {
  bool valid = false;
  struct stat st {};
  size_t changes = 0;
};
Look gLook;

}  // namespace

void ra_note_look(const struct stat& st) {
  gLook.valid = true;
  gLook.st = st;
  gLook.changes = dir_changes_begun();
}

size_t ra_room() {
  Ahead& a = ahead();
  std::lock_guard<std::mutex> lk(a.mu);
  return kAheadSlots - in_use(a);
}

bool ra_queue(const std::string& host) {
  Ahead& a = ahead();
  bool wake;
  {
    std::lock_guard<std::mutex> lk(a.mu);
    if (!a.started) start_worker(a);
    if (a.no_worker || in_use(a) >= kAheadSlots) return false;
    Slot& s = a.slot[a.tail % kAheadSlots];
    s.host = host;
    s.state = SLOT_QUEUED;
    s.image = RaImage();
    a.tail++;
    wake = a.worker_idle;
  }
  if (wake) a.work.notify_one();
  return true;
}

bool ra_active() {
  Ahead& a = ahead();
  std::lock_guard<std::mutex> lk(a.mu);
  return a.head != a.tail;
}

bool ra_take(const std::string& host, RaImage* image) {
  Ahead& a = ahead();
  Look look = gLook;  // a look serves the one open that follows it
  gLook.valid = false;
  struct stat st;
  {
    std::unique_lock<std::mutex> lk(a.mu);
    uint64_t i = a.head;
    while (i < a.tail && a.slot[i % kAheadSlots].host != host) i++;
    if (i == a.tail) return false;
    Slot& s = a.slot[i % kAheadSlots];
    a.head = i;  // the ones before were passed over
    if (i >= a.next && s.state == SLOT_QUEUED) {
      // Not begun: the run reads it itself, and the worker passes over it.
      a.head = i + 1;
      return false;
    }
    while (s.state == SLOT_BUSY) {
      a.run_waiting = true;
      a.done.wait(lk);
    }
    a.run_waiting = false;
    a.head = i + 1;
    if (s.state != SLOT_DONE) return false;
    *image = std::move(s.image);
    st = s.st;
  }
  // The file as it is now must be the one read.
  struct stat now;
  bool looked = look.valid && look.changes == dir_changes_begun() && look.st.st_dev == st.st_dev &&
                look.st.st_ino == st.st_ino;
  if (looked) now = look.st;
  if ((!looked && stat(host.c_str(), &now) != 0) || !same_file(now, st)) {
    *image = RaImage();
    return false;
  }
  std::lock_guard<std::mutex> lk(a.mu);
  a.used++;
  return true;
}

void ra_reset_horizon() {
  Ahead& a = ahead();
  std::lock_guard<std::mutex> lk(a.mu);
  a.horizon = horizon_now();
}

size_t ra_images_used() {
  Ahead& a = ahead();
  std::lock_guard<std::mutex> lk(a.mu);
  return a.used;
}

void ra_settle() {
  Ahead& a = ahead();
  std::unique_lock<std::mutex> lk(a.mu);
  while (!a.no_worker && a.next < a.tail) {  // the worker passes over dropped slots at once
    a.run_waiting = true;
    a.done.wait(lk);
  }
  a.run_waiting = false;
}

void ra_pass_all() {
  Ahead& a = ahead();
  std::lock_guard<std::mutex> lk(a.mu);
  a.head = a.tail;
}
