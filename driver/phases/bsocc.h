// Occurrences and the line walk of the report run: which stored member
// record image each variable's qualifier names under the current employee,
// and the detail lines an employee gives when items ask for ALL
// occurrences.  The rules are in bspogo.h ("Occurrences").
#ifndef RW_DRIVER_PHASES_BSOCC_H
#define RW_DRIVER_PHASES_BSOCC_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/bsschema.h"
#include "driver/bsstate.h"

namespace pogo {

// The schema record of a `recordTable` entry (null outside the table), and
// the entry of a record by its name (-1 when the report uses none).
const BsSchemaRecord* record_of(int16_t recIndex);
[[nodiscard]] int16_t record_index(const char* name);

// Before the first employee: the report's ALL records and their nesting.
void occ_begin_run();
// The employee whose lines are made next (its stored image); forgets the
// previous employee's members.
void occ_employee(const char* image, size_t size);
// The employee's key, for the debug channel.
const char* occ_employee_no();
// After the last employee: the members read are released.
void occ_end_run();

// The detail lines of the current employee: for each, the occurrence of
// every ALL record it stands on (-1: none).
using LinePlan = std::vector<std::vector<long>>;
LinePlan occ_lines();
// Makes `line` (one of occ_lines()) the line whose values are read.
void occ_set_line(const std::vector<long>& line);

// The image that holds `v`'s value on the current line (null: none), and
// whether `v` is an item of a record whose occurrences get lines of their
// own (its value is the line's occurrence).
const std::string* image_for(const BsVariable& v);
bool line_item(const BsVariable& v);

}  // namespace pogo

#endif
