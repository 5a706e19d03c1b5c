// Reading the runner's tuning from a game configuration.
#include "tools/leveltuning.h"

#include "tools/descreader.h"

#include "qnengine/qnplatform.h"

#include <cstdlib>
#include <cstring>
#include <map>

// Constants

namespace
{
// Each row pairs a configuration key with the LevelTuning number it fills, through a pointer to
// member, so one loop in LevelTuning_Parse serves them all. Keys here must be upper case, because
// the parser turns the file's keys to upper case before the lookup.
struct TuningRow
{
    const char *pKey;
    double LevelTuning::*pField;
};

// A box takes six rows of the file; only their common prefix stands here, and LevelTuning_Parse
// adds the endings _MIN_X to _MAX_Z.
struct TuningBoxRow
{
    const char *pPrefix;
    LevelTuningBox LevelTuning::*pBox;
};
} // namespace

static constexpr TuningRow kRows[] = {
    {"RUN_SPEED", &LevelTuning::runSpeed},
    {"HORZWALLRUN_SPEED", &LevelTuning::horzWallRunSpeed},
    {"VERTWALLRUN_SPEED", &LevelTuning::vertWallRunSpeed},
    {"VERTWALLRUN_BOOST", &LevelTuning::vertWallRunBoost},
    {"GRAVITY", &LevelTuning::gravity},
    {"EDGEJUMP_GRAVITY", &LevelTuning::edgeJumpGravity},
    {"HEIGHT", &LevelTuning::height},
    {"RADIUS", &LevelTuning::radius},
    {"STEP_HEIGHT", &LevelTuning::stepHeight},
    {"STANDINGJUMP_HEIGHT", &LevelTuning::standingJumpHeight},
    {"RUNNINGJUMP_HEIGHT", &LevelTuning::runningJumpHeight},
    {"RUNNINGJUMP_DISTANCE", &LevelTuning::runningJumpDistance},
    {"EDGEJUMP_RATIO", &LevelTuning::edgeJumpRatio},
    {"HORZWALLRUN_HEIGHT", &LevelTuning::horzWallRunHeight},
    {"MIN_GROUNDPLANE_Y", &LevelTuning::minGroundPlaneY},
    // The wall runs' limits, where the configuration has them.
    {"WALLRUN_VERT_HEIGHT", &LevelTuning::vertWallRunMaxRise},
    {"WALLRUN_HORZ_LENGTH", &LevelTuning::horzWallRunMaxLength},
};

static constexpr TuningBoxRow kBoxRows[] = {
    {"POTENTIALCOLLISION_BBOX", &LevelTuning::potentialCollisionBox},
    {"WALLRUN_BBOX", &LevelTuning::wallRunBox},
    {"BALANCE_BBOX", &LevelTuning::balanceBox},
    {"GRAB_BBOX", &LevelTuning::grabBox},
    {"CLIMB_BBOX", &LevelTuning::climbBox},
    {"VAULT_BBOX", &LevelTuning::vaultBox},
};

// Operations

void LevelTuning_Parse(const std::string &text, LevelTuning *pTuning)
{
    // The reset clears every field, and LevelTuning_Load sets the file name before it parses, so
    // the name is carried across.
    std::string fileName = pTuning->fileName;
    *pTuning = LevelTuning();
    pTuning->fileName = fileName;
    // The first row of a key counts, as the game looks keys up.
    std::map<std::string, double> values;
    size_t start = 0;
    while (start < text.size())
    {
        // A last line without a newline ends at the text's end; start then becomes size + 1 and
        // the loop stops.
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t comma = line.find(',');
        if (line.empty() || line[0] == '#' || comma == std::string::npos)
            continue;
        std::string key = line.substr(0, comma);
        for (char &c : key)
            c = (char)std::toupper((unsigned char)c);
        // atof reads the leading number and ignores the rest, so "RUN_SPEED,0.2 fast" gives 0.2,
        // and a value that is no number gives 0.
        if (!values.count(key))
            values[key] = std::atof(line.c_str() + comma + 1);
    }
    auto get = [&](const std::string &key) {
        auto found = values.find(key);
        return found == values.end() ? 0.0 : found->second;
    };
    for (const TuningRow &row : kRows)
        pTuning->*row.pField = get(row.pKey);
    for (const TuningBoxRow &row : kBoxRows)
    {
        std::string prefix = row.pPrefix;
        LevelTuningBox &box = pTuning->*row.pBox;
        // The values must stand in the order of LevelTuningBox's members, the three minima first.
        box = {get(prefix + "_MIN_X"), get(prefix + "_MIN_Y"), get(prefix + "_MIN_Z"),
               get(prefix + "_MAX_X"), get(prefix + "_MAX_Y"), get(prefix + "_MAX_Z")};
    }
}

bool LevelTuning_Load(const char *pPath, LevelTuning *pTuning, std::string *pError)
{
    std::string text;
    if (!DescReader_ReadFile(pPath, &text, pError))
        return false;
    // The name is set only once the file has been read, so a failed read leaves pTuning as it was.
    pTuning->fileName = pPath;
    LevelTuning_Parse(text, pTuning);
    return true;
}

std::string LevelTuning_DefaultPath(void)
{
    // No separator is added, so the folder has to end with one.
    return std::string(qnPlatform_GetExecutableFolder()) + "../data/gameConfig.txt";
}
