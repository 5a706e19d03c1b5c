/*
 * Flushes pending output, prints the failed expression and its place to stderr, then aborts.
 */
#include "qnengine/qnassert.h"

#include <cstdio>
#include <cstdlib>

void qnAssert_Fail(const char *pExpression, const char *pFile, int line)
{
    std::fflush(stdout);
    std::fprintf(stderr, "\nAssertion failed: %s\nfile '%s', line '%d'\n", pExpression, pFile, line);
    std::fflush(stderr);
    std::abort();
}
