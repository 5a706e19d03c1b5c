// Writes the frame being presented (the back buffer, before the swap) as PNG.
#pragma once

// False: nothing is written, and *ppError (when asked for) says why.
bool Screenshot_Write(const char *pPath, const char **ppError = nullptr);
