// The course of a process whose memory runs out.
//
// A failing operator new throws std::bad_alloc; left alone, that ends the
// process through std::terminate (status 134, the output still buffered
// lost, the caller told nothing).  Each program names instead its own stop:
// the fatal stop of the report format utility ("Unable to allocate
// memory.", 255), the driver's result 'Z', a message and a failure status
// of the other tools.
//
//  * nomem_run runs a program's main and catches std::bad_alloc at its
//    top; the stack unwinds (every open stream and file closed by its
//    owner) and the stop runs.  The new-handler is left alone, so that an
//    allocation with std::nothrow still answers null where a reader has
//    its own message for that.
//  * A reserve of memory is taken before the main runs and given back
//    before the stop runs, so that the stop's messages, closes and
//    removals find room when the allocator is merely near its limit.
//  * The stop must end the process.  A failure while it runs (the reserve
//    did not suffice) ends the process at once: every stream flushed,
//    status 255.  A stop that returns ends the same way.
//  * Code that allocates with malloc or calloc takes the same course with
//    nomem_stop().
//
// Layer: platform; knows the C++ allocator and standard streams only.
#ifndef RW_PLATFORM_NOMEM_H
#define RW_PLATFORM_NOMEM_H

#include <cstddef>

// Bytes held back for the stop.
constexpr size_t NOMEM_RESERVE = 256 * 1024;

// Runs main(argc, argv) under the rules above with `stop` as the course of
// a failed allocation; returns what main returns.
int nomem_run(int (*main)(int, char**), int argc, char** argv, void (*stop)());

// A failed allocation outside operator new: the reserve given back and the
// stop of nomem_run run (without one: streams flushed, status 255).
[[noreturn]] void nomem_stop();

// True while a stop is set and not yet running: a routine with a stop of
// its own for exhausted memory hands over to nomem_stop() then.
bool nomem_diverts();

#endif
