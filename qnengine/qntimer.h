// Milliseconds from the host's high-resolution counter.
#pragma once

#include <cstdint>

void qnTimer_Init(void);          // reads the counter frequency and the counter at start
uint32_t qnTimer_GetTime(void);   // milliseconds since qnTimer_Init, low 32 bits
void qnTimer_Shutdown(void);      // nothing to release
