// The report block in tests: the builders of model/rptbld.h, and
// BlockScope, which hands a test an empty Rptblk and releases whatever the
// test left in it.
#ifndef RW_TESTS_SUPPORT_BLOCK_H
#define RW_TESTS_SUPPORT_BLOCK_H

#include "model/rptbld.h"
#include "model/rptblk.h"

struct BlockScope {
  BlockScope() { Clear(); }
  ~BlockScope() { Clear(); }
  BlockScope(const BlockScope&) = delete;
  BlockScope& operator=(const BlockScope&) = delete;
  // Releases the block's records and resets it.
  static void Clear() {
    rel_mem();
    clrrpt(&Rptblk);
  }
};

#endif
