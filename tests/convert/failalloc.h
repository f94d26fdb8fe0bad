// Failing allocations on demand: the test program's global operator new
// (nothrow form) answers null for the n-th allocation after FailNothrowNew(n)
// (1 = the next one).  The throwing forms are never made to fail.
#ifndef RW_TESTS_CONVERT_FAILALLOC_H
#define RW_TESTS_CONVERT_FAILALLOC_H

void FailNothrowNew(int n);

#endif
