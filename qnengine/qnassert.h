// Assertions guard programming errors only: a failed one prints the expression,
// the source file and the line, and ends the program. Bad data never asserts;
// it is a failure result.
#pragma once

[[noreturn]] void qnAssert_Fail(const char *pExpression, const char *pFile, int line);

#define qnASSERT(expression) \
    ((expression) ? (void)0 : qnAssert_Fail(#expression, __FILE__, __LINE__))
