// ASCII string routines for name lookups.
#pragma once

#include <cstddef>

int qnString_CompareNoCase(const char *pA, const char *pB); // 0 when equal ignoring the case of a-z, else 1
void qnString_ToUpper(char *pString);                       // a-z to A-Z in place; other bytes unchanged
void qnString_CopyPrintable(char *pOut, size_t outSize, const char *pText); // for a terminal: bytes outside printable ASCII as \xNN; cut to fit
