// The conversion's questions to the package database: the system-level
// calculations ('C' records of keltbl), found by label or by name.  Every
// engine call goes through the call wrapper.  With no database open the
// engine answers each with a nonzero result and changes nothing, so both
// questions then answer "none".
#ifndef RW_DB_DBCALC_H
#define RW_DB_DBCALC_H

#include <cstdint>
#include <string>

// The calculation whose label is `label`: FMSK on sskeld with the label
// (cut to 20 characters) as the key, then the entry key of that member
// (GFM "Kelentry,sskeld"); members that are not calculations ('C'), such
// as a report format titled like the label, are passed over (ONMSK).  0 with the 8 characters after the kind letter,
// trailing blanks removed, in `name`; otherwise the engine's nonzero result
// (255 when there is no such label).
int16_t DbFindCalcByLabel(const std::string& label, std::string& name);

// The label of the calculation named `name`, without disturbing a scan over
// sskelen: SUM on sskelen (slot 1), FMSK on sskelen with 'C' and the name
// blank-filled to 8, GFC of Keldata1, then SMU and SCU with the same slot.
// 0 with the label (at most 20 characters) in `label`; otherwise the
// engine's nonzero result.
int16_t DbFindCalcByName(const std::string& name, std::string& label);

#endif
