#pragma once
// A Thunder link is "thunder://" followed by the Base64 form of "AA", the
// plain address and "ZZ".

#include "text/Text.h"

// The plain address inside link; empty when the link is too short, is not
// Base64 after its 10-byte prefix, or lacks the "AA"/"ZZ" frame.
Text DecodeThunderAddress(const Text& link);
