// Dictionary files (.RWA payroll, .RWB payroll/personnel) and the loaded
// dictionaries of a run.
//
// A loaded dictionary is three tables held exactly as they lie in the file
// (label records of 22 bytes, item records of 88 bytes, format records of
// 21 bytes) and two counts.  A dictionary that is not loaded has null
// tables and zero counts.
#ifndef RW_CONVERT_RWFRWAB_H
#define RW_CONVERT_RWFRWAB_H

#include <cstdint>

constexpr int DICT_LABEL_SIZE = 22;
constexpr int DICT_ITEM_SIZE = 88;
constexpr int DICT_FORMAT_SIZE = 21;

// The dictionary of the release a report comes from ...
extern int16_t nOldItems, nOldFormats;
extern char* pOldItems;
extern char* pOldLabels;
extern char* pOldFormats;
// ... and of the release it goes to.
extern int16_t nNewItems, nNewFormats;
extern char* pNewItems;
extern char* pNewLabels;
extern char* pNewFormats;

// Loads the dictionary file `path` into newly allocated tables and stores
// the counts and tables through the outputs.  0 when loaded; -1 when the
// file cannot be opened (the caller reports it); other negative values for
// a dictionary that cannot be loaded, already reported.
int16_t ReadDict(const char* path, int16_t* nItems, char** pItems, char** pLabels, int16_t* nFormats,
                 char** pFormats);

#endif
