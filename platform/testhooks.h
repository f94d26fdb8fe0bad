// The places where a test puts its own routine or limit in place of the
// real one, all in one record.  A field left empty (null, 0) means the real
// behaviour, given here beside each field; ResetTestHooks empties them all.
// Programs never set them.
//
// The fields are plain function types, so that this header needs nothing
// from the units that read them (each says which field it reads).
#ifndef RW_PLATFORM_TESTHOOKS_H
#define RW_PLATFORM_TESTHOOKS_H

#include <cstddef>
#include <cstdint>

struct TestHooks {
  // The call wrapper's wait (db/dmscall): the clock it reads, in whole
  // seconds (the calendar clock), and its pause between two readings (a
  // 100 ms sleep), so that a test's retries take no real time.
  long (*clock)() = nullptr;
  void (*nap)() = nullptr;
  // The largest block the dictionary loader may take for one table, in
  // bytes (convert/rwfrwab): no limit.  It stands for the largest free
  // memory block of the machine the dictionaries were sized for.
  size_t dictMemLimit = 0;
  // The engine's open operation and set-up call as the driver's connection
  // issues them (driver/bsdb): DBOPN and DBSET.  Our engine's DBFILE
  // refuses a second open before DBOPN could answer 14; a test also makes
  // one set-up option fail.
  int16_t (*openOp)(const void*, void*) = nullptr;
  int16_t (*setupOp)(const void*, void*) = nullptr;
  // How BOSK ends the process (driver/bosk): std::exit with the status (a
  // test's routine throws instead).
  void (*exit)(int status) = nullptr;
  // The free memory BOSK's memory log measures (driver/bosk): the
  // system's count of available memory.
  long (*freeMemory)() = nullptr;
  // The writes of a report table's scratch file (driver/rptout): write(2),
  // so that a test can make one fail as a full disk would.
  long (*scratchWrite)(int fd, const void* data, size_t size) = nullptr;
  // The connection settings of the server store's helper connections
  // (db/dmsserver): the database's own, so that a test can have the
  // server refuse them.
  const char* (*helperServer)() = nullptr;
};

inline TestHooks gTestHooks;

// Every hook back to the real behaviour.
inline void ResetTestHooks() { gTestHooks = TestHooks{}; }

#endif
