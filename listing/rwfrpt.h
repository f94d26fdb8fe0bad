// The readable listing (.RWR) of the report format held in Rptblk.
#ifndef RW_LISTING_RWFRPT_H
#define RW_LISTING_RWFRPT_H

#include <cstdint>
#include <string>

#include "platform/dosfind.h"

// Writes the listing of Rptblk for the report format file `path` (as the
// per-file loop built it) into the file of the same drive, directory and
// name with the extension RWR, replacing an existing one.  The banner shows
// the name with the extension RWN when the run converts (bConvert or
// bUpgrade), szFileFormat, and the date, time and size of the directory
// entry `ent`.  Prints "   reporting %s -> %s" first.  Returns
//   0   written;
//  -1   the listing cannot be created ("Error RWF6000 : Unable to open
//       report file %s.") or not completely written ("Error RWF6001 :
//       Unable to write report file %s.", the incomplete file is removed).
int16_t ReportRwf(const char* path, const DosDirEntry* ent);

// The listing text of Rptblk, with `name` in the banner: the bytes of the
// listing file, lines ending in CR LF (a line feed byte inside a text of
// the block becomes CR LF too, as a DOS text stream writes it).
void ListingText(const char* name, const DosDirEntry* ent, std::string* out);

// The date "%02u/%02u/%04u" and time "%d:%02d%c" texts of the DOS packed
// date and time.
std::string DosDateText(uint16_t date);
std::string DosTimeText(uint16_t time);

#endif
