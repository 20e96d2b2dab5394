#pragma once
// Byte texts in code page 936 (GBK) and the operations every page reader is
// written in. Positions are 1-based byte positions; searches give -1 when
// nothing is found. A byte of 0x80 or more starts a double-byte character and
// searches step over it together with the byte after it.

#include "text/TextBasics.h"
#include "text/TextEncoding.h"
#include "text/TextNumbers.h"
#include "text/TextSearch.h"
