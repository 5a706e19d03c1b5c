#include "game/localplayercontroller.h"

// Module globals

// The keyboard's movement states are not written yet: until they are, a runner driven by this
// class has no controller instance and stands still.
const PlayerControllerClass g_localPlayerControllerClass = {nullptr, nullptr, nullptr, nullptr};
