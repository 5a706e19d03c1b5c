// Pictures of the frame being presented (the back buffer, before the swap), as PNG files.
#pragma once

// False: nothing is written, and *ppError (when asked for) says why.
bool Screenshot_Write(const char *pPath, const char **ppError = nullptr);
// Where a player's screenshots go: "Plim" in the pictures folder when there is one, else
// "screenshots" among the player's files; a new name for each, said on the console. False
// (also said) when it could not.
bool Screenshot_Save(void);
