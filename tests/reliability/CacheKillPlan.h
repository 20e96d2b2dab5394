#pragma once
// The run of cache writes the kill test interrupts: write number n always
// puts the same title and address into the same page of the same category,
// so the test knows what each acknowledged write left on disk.

#include "text/Text.h"

struct PlannedWrite {
    int categoryId;
    int page;
    Text title;
    Text address;
};

// Runs through four categories and three pages. Every fourth write rewrites
// the title of the write two before it (same section) with a new address;
// some titles hold "=", "[" or ";", which the store escapes.
PlannedWrite PlannedWriteNumber(long n);
