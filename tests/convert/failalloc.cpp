// Replacement of the global allocation functions for this test program, so
// that the nothrow form can be made to fail (see failalloc.h).  All forms
// go to malloc/free so that every delete meets the allocator of its new.
#include "tests/convert/failalloc.h"

#include <cstdlib>
#include <new>

static int failAt = 0;  // 0: never

void FailNothrowNew(int n) { failAt = n; }

static void* take(std::size_t n) { return std::malloc(n == 0 ? 1 : n); }

void* operator new(std::size_t n) {
  void* p = take(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (failAt > 0 && --failAt == 0) return nullptr;
  return take(n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
