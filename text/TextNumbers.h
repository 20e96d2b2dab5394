#pragma once
// Numbers in texts, read the way the readers need them whatever the locale.

#include "text/TextBasics.h"

int TextToInt(const Text& text);
double TextToNumber(const Text& text);
Text NumberToText(int number);
