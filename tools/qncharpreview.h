// Contact sheets for character artists: every animation of a built character at several times,
// drawn through the engine's own renderer on an offscreen OpenGL context, each cell labelled with
// the animation's name and time. The scenes are read back through the engine's scene reader, the
// skin is posed by the engine's sampling and skinning; each animation has a fixed camera that
// frames the body over the whole animation, a checkered floor, the props its description names,
// and a red mark at the runner's position.
#pragma once

#include "tools/qncharbuild.h"

#include <cstdint>
#include <string>
#include <vector>

#define CHARPREVIEW_CELL_SIZE 180      // pixels, square
#define CHARPREVIEW_TIMES 6            // cells per animation
#define CHARPREVIEW_BLOCKS 2           // animations side by side on one row of the sheet
#define CHARPREVIEW_GAP 8              // pixels between them
#define CHARPREVIEW_HEADER 28          // pixels of title above the first row

// Slot n is drawn in row n / CHARPREVIEW_BLOCKS, block n % CHARPREVIEW_BLOCKS, its times from the
// start (0) to the end (a loop: up to one frame short of it) left to right.
bool CharPreview_Render(const CharBuildResult &result, const std::string &title, std::vector<uint8_t> *pPng,
                        std::string *pError);              // the sheet as a PNG file in memory
