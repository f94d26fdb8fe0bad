// The break sort of the report run, within a memory budget.
//
// The rows a report holds (for its control breaks, or for a file form) are
// kept in memory up to the budget; past it the rows in memory are sorted
// and written out as one sorted run to an unnamed temporary file in the
// work directory, and memory starts again.  At the end the runs (and the
// rows still in memory) are merged: the rows come back in break order, each
// break column ascending or descending as its break says, equal rows in the
// employees' order (the run made first wins a tie, and each run is sorted
// stably).  The merge shares the budget among the runs' read buffers, so a
// payroll of any size sorts in about the budget; the output is the same as
// a sort in memory.
//
// The budget: RW_SORT_MEMORY in bytes, with an optional K, M or G (1024,
// 1024^2, 1024^3), at least 64K; default 64M.  A value that is not such a
// size is ignored (the default holds) and said on the debug channel.
//
// Temporary files are made with O_TMPFILE in the work directory
// ("<work drive>:\velmar\", where the compile listing goes), so they have
// no name to leave behind, whatever ends the process; where the filesystem
// has no unnamed files, a named one (mode 0600, O_EXCL) is removed at once
// after its creation.  A temporary file that cannot be made or written, or
// a run that cannot be read back, ends the run through the abort service
// (result '1') with the reason on the debug channel.
#ifndef RW_DRIVER_PHASES_BSSORT_H
#define RW_DRIVER_PHASES_BSSORT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/phases/bsbreak.h"

namespace pogo {

struct SortRun;  // one sorted run in its temporary file

struct RowSort {
  size_t budget = 0;         // bytes of rows held in memory before a spill
  size_t held = 0;           // bytes the rows in memory take (an estimate)
  size_t unkeyedCost = 0;    // and would take read back whole, for a sort without keys
  std::string dir;           // host directory of the temporary files
  // The rows not yet spilled, as they came, in the bytes a run holds:
  // blocks of them, and each row's place.
  struct Place {
    size_t block, offset, size;
  };
  std::vector<std::string> blocks;
  std::vector<Place> places;
  // Their break keys (bsbreak.h), while every row so far could be keyed.
  bool keyed = true;
  std::vector<BreakKeyForm> forms;
  std::string keys;
  std::vector<uint32_t> ends;  // each row's key ends there in `keys`
  std::vector<size_t> order;   // their order (indexes into places), made by sort_finish
  size_t memNext = 0;          // the next of `order` to deliver after the finish
  std::vector<std::unique_ptr<SortRun>> runs;
  size_t spilledRows = 0;
  RowSort();
  ~RowSort();
};

// The budget in force: RW_SORT_MEMORY, else the default.
size_t sort_budget();

// Starts a sort whose temporary files go into host directory `dir`.
void sort_begin(RowSort& s, size_t budget, const std::string& dir);
// Adds a row (in the employees' order); the sort keeps a copy.
void sort_add(RowSort& s, const Row& row);
// No more rows: the rows can now be taken in order.
void sort_finish(RowSort& s);
// The next row in order into `row`; false after the last.
bool sort_next(RowSort& s, Row& row);
// Releases the rows and closes the temporary files.
void sort_end(RowSort& s);

}  // namespace pogo

#endif
