// Shared pieces of the benchmarks.
#pragma once

struct qnPlatformWindow;

// The offscreen 640x480 window every drawing benchmark shares, made on first use; null without video.
qnPlatformWindow *BenchSupport_GetWindow(void);
