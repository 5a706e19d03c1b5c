// Pictures of the frame being presented (the back buffer, before the swap), as PNG files.
#pragma once

bool Screenshot_Write(const char *pPath);  // to a host path; false when it could not
// Where a player's screenshots go: "Plim" in the pictures folder when there is one, else
// "screenshots" among the player's files; a new name for each, said on the console. False
// (also said) when it could not.
bool Screenshot_Save(void);
