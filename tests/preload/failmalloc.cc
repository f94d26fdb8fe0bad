// Preloaded into a program under test (LD_PRELOAD): malloc, calloc and
// realloc answer null from the N-th call on, N in RW_FAIL_MALLOC_AFTER
// (unset or 0: never), as when memory is exhausted for good.  The calls
// are counted from the program's main on: what the loader and the static
// initialisers take before it is no part of the program's own course.
// With RW_FAIL_MALLOC_COUNT set, the number of calls counted is written to
// standard error at the end.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
}

namespace {
long gCalls = 0;
long gFailAt = -1;  // -1: not read yet
bool gInMain = false;

using MainFn = int (*)(int, char**, char**);
MainFn gMain = nullptr;
int counted_main(int argc, char** argv, char** envp) {
  gInMain = true;
  return gMain(argc, argv, envp);
}

bool fails() {
  if (!gInMain) return false;
  if (gFailAt < 0) {
    const char* v = getenv("RW_FAIL_MALLOC_AFTER");
    gFailAt = v ? atol(v) : 0;
  }
  ++gCalls;
  if (gFailAt > 0 && gCalls >= gFailAt) {
    errno = ENOMEM;
    return true;
  }
  return false;
}

struct Count {
  ~Count() {
    if (getenv("RW_FAIL_MALLOC_COUNT") == nullptr) return;
    char line[64];
    int n = snprintf(line, sizeof line, "malloc calls: %ld\n", gCalls);
    if (n > 0) (void)!write(2, line, static_cast<size_t>(n));
  }
} gCount;
}  // namespace

extern "C" {
// The C library's start calls the program's main through here.
int __libc_start_main(MainFn main, int argc, char** argv, MainFn init, void (*fini)(), void (*rtld_fini)(),
                      void* stack_end) {
  using StartFn = int (*)(MainFn, int, char**, MainFn, void (*)(), void (*)(), void*);
  auto start = reinterpret_cast<StartFn>(dlsym(RTLD_NEXT, "__libc_start_main"));
  gMain = main;
  return start(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

void* malloc(size_t n) { return fails() ? nullptr : __libc_malloc(n); }
void* calloc(size_t n, size_t size) { return fails() ? nullptr : __libc_calloc(n, size); }
void* realloc(void* p, size_t n) { return fails() ? nullptr : __libc_realloc(p, n); }
}
