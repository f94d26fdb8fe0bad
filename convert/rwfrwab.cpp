// Dictionary files: not built yet.
#include "convert/rwfrwab.h"

int16_t nOldItems, nOldFormats;
char* pOldItems;
char* pOldLabels;
char* pOldFormats;
int16_t nNewItems, nNewFormats;
char* pNewItems;
char* pNewLabels;
char* pNewFormats;

// Until the dictionary reader is built no dictionary can be loaded.
int16_t ReadDict(const char*, int16_t* nItems, char** pItems, char** pLabels, int16_t* nFormats, char** pFormats) {
  *nItems = 0;
  *nFormats = 0;
  *pItems = *pLabels = *pFormats = nullptr;
  return -1;
}
