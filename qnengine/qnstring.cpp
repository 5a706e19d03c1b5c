/*
 * Compares, upper-cases and escapes zero-terminated strings byte by byte, treating only a-z and
 * A-Z as letters whatever the locale.
 */
#include "qnengine/qnstring.h"

#include "qnengine/qnassert.h"

// The result tells equal from different, not which comes first, so it cannot drive a sort.
int qnString_CompareNoCase(const char *pA, const char *pB)
{
    qnASSERT(pA && pB);
    while (*pA && *pB)
    {
        signed char a = (signed char)*pA;
        signed char b = (signed char)*pB;
        bool bMatch = a == b || (a >= 'a' && a <= 'z' && b == a - 32) || (b >= 'a' && b <= 'z' && a == b - 32);
        if (!bMatch)
            return 1;
        ++pA;
        ++pB;
    }
    // One string may have ended early: "ab" against "abc" gives 1.
    return (*pA == 0 && *pB == 0) ? 0 : 1;
}

void qnString_ToUpper(char *pString)
{
    qnASSERT(pString);
    for (; *pString; ++pString)
    {
        if (*pString >= 'a' && *pString <= 'z')
            *pString = (char)(*pString - 32);
    }
}

void qnString_CopyPrintable(char *pOut, size_t outSize, const char *pText)
{
    if (!outSize)
        return;
    static constexpr char s_hex[] = "0123456789abcdef";
    size_t used = 0;
    for (const unsigned char *p = (const unsigned char *)pText; *p; ++p)
    {
        // A name from a file must not drive the terminal it is shown on.
        const bool bPrintable = *p >= 0x20 && *p < 0x7F;
        const size_t length = bPrintable ? 1 : 4;
        // Keeps a byte for the terminator and never splits an escape: byte 0x1B needs an outSize
        // of 5, and with 4 the text ends before it.
        if (used + length >= outSize)
            break;
        if (bPrintable)
            pOut[used++] = (char)*p;
        else
        {
            pOut[used++] = '\\';
            pOut[used++] = 'x';
            pOut[used++] = s_hex[*p >> 4];
            pOut[used++] = s_hex[*p & 15];
        }
    }
    pOut[used] = 0;
}
