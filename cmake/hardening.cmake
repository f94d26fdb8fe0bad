# The hardening Debian gives its packages: libc calls checked against the
# sizes the compiler knows (_FORTIFY_SOURCE=2), a stack protector, and
# relocations read-only and bound at start-up (RELRO, BIND_NOW).  Not for
# the sanitizer and fuzz builds, whose instrumentation checks the same
# faults itself, nor for an unoptimised build (the fortified calls need
# optimisation).  RW_HARDENED tells the install test which build it has.
set(RW_HARDENED OFF)
if(NOT RW_SANITIZE AND NOT RW_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  add_link_options(-Wl,-z,relro,-z,now)
  set(RW_HARDENED ON)
endif()
