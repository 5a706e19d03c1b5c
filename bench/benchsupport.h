// Shared pieces of the benchmarks.
#pragma once

#include <cstdint>

struct qnPlatformWindow;

// The offscreen 640x480 window every drawing benchmark shares, made on first use; null without video.
qnPlatformWindow *BenchSupport_GetWindow(void);
// The engine on that window with a pool of that size, unpaced, reading the generated data folder.
bool BenchSupport_StartEngine(uint32_t memoryPoolSize);
// Shuts the engine down and forgets the data folder; the window stays for the next benchmark.
void BenchSupport_StopEngine(void);
