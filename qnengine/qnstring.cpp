#include "qnengine/qnstring.h"

#include "qnengine/qnassert.h"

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
