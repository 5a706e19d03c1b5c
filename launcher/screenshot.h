// Writes the frame being presented (the back buffer, before the swap) as PNG.
#pragma once

bool Screenshot_Write(const char *pPath);
