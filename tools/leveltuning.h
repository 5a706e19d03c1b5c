// The runner's tuning as the level tools need it: the moves a runner can make (how high and far it
// jumps, how high a wall run takes it, what it reaches with its hands), read from a game
// configuration ("gameConfig.txt": KEY,VALUE rows, '#' comment lines) in metres and metres per
// frame. A key missing from the file reads as 0, as the game reads it.
#pragma once

#include <string>

struct LevelTuningBox
{
    double minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;
};

struct LevelTuning
{
    std::string fileName;                  // where it was read, for the report
    double runSpeed = 0, horzWallRunSpeed = 0, vertWallRunSpeed = 0, vertWallRunBoost = 0;
    double gravity = 0, edgeJumpGravity = 0;
    double height = 0, radius = 0, stepHeight = 0;
    double standingJumpHeight = 0, runningJumpHeight = 0, runningJumpDistance = 0, edgeJumpRatio = 0;
    double horzWallRunHeight = 0, minGroundPlaneY = 0;
    LevelTuningBox potentialCollisionBox, wallRunBox, balanceBox, grabBox, climbBox, vaultBox;
    // How far a vertical wall run may rise above where it starts, and how far a horizontal one may
    // run; 0 when the configuration sets no limit (the wall run then goes as far as its hot spot).
    double vertWallRunMaxRise = 0;
    double horzWallRunMaxLength = 0;
};

// Reads the file; false with why (the file cannot be read) in pError.
bool LevelTuning_Load(const char *pPath, LevelTuning *pTuning, std::string *pError);
// The same from the text of such a file.
void LevelTuning_Parse(const std::string &text, LevelTuning *pTuning);
// The configuration a tool uses when none is named: the data folder's beside the tools.
std::string LevelTuning_DefaultPath(void);
