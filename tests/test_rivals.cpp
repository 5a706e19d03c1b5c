// How rivals read: the name drawn above a rival where the view sees it, and not above the
// keyboard's own runner; on the small level the movement tests race, with its tall block.
#include "game/cpuplayercontroller.h"
#include "game/ghostplayercontroller.h"
#include "game/localplayercontroller.h"
#include "game/racemanager.h"
#include "game/rivals.h"
#include "qnengine/qnspritemanager.h"
#include "tests/movementfixture.h"
#include "tests/testfolder.h"

#include <cstring>
#include <set>
#include <string>

namespace
{

using movement::F;

constexpr qnFixed kFieldOfView = 51435;   // the race's
constexpr int32_t kNameLayer = 2;

struct RivalNamesTest : movement::MovementFixture
{
    // The keyboard's runner at (12, 0, -8) looking east at the tall block (x 20 to 24), and a route
    // runner of the same character in slot 1.
    void Race(const std::string &lines, uint32_t numberOfRivals = 1)
    {
        Write("gameConfig.txt", TestFolder_Read(PLIM_DATA_DIR "/gameConfig.txt") + lines);
        Start();
        Frames(1);
        RaceManager_SetLevel(0);
        RaceManager_SetPlayer(0, 0, &g_localPlayerControllerClass, 0);
        for (uint32_t slot = 1; slot <= numberOfRivals; ++slot)
            RaceManager_SetPlayer(slot, 0, &g_cpuPlayerControllerClass, 0);
        const qnVector start = {F(12), 0, F(-8)};
        RaceManager_SetPlayerStart(0, &start, F(90));
        Game_SetState(GameState_Race);
        Frames(30);
        ASSERT_NE(RaceManager_GetPlayer(1), nullptr);
    }

    // The name sprites a frame queues with the rivals standing at (x, 0, z): their glyphs and the
    // glyphs' rings; the heights of the glyphs, a line a name.
    uint32_t NameSprites(double x, double z, std::set<qnFixed> *pLines = nullptr)
    {
        for (uint32_t slot = 1; Player *pRival = slot < RACEMANAGER_MAX_PLAYERS ? RaceManager_GetPlayer(slot) : nullptr;
             ++slot)
        {
            const qnVector at = {F(x), 0, F(z)};
            Player_SetPosition(pRival, &at);
        }
        Frames(1);
        // The frame's queue has been drawn and emptied; the view of its update is still the camera's.
        Rivals_DrawNames(kFieldOfView);
        uint32_t count = 0;
        for (uint32_t i = 0; i < qnSpriteManager_GetNumberOfQueued(); ++i)
        {
            qnSprite *pSprite;
            qnFixed sx, sy;
            int32_t layer;
            // The glyphs, and their rings one layer further back.
            if (!qnSpriteManager_GetQueued(i, &pSprite, &sx, &sy, &layer) || (layer != kNameLayer && layer != kNameLayer + 1))
                continue;
            ++count;
            if (pLines && layer == kNameLayer)
                pLines->insert(sy);
        }
        return count;
    }
};

// Each glyph of a name is drawn with four copies round it in the ring's colour.
constexpr uint32_t kSpritesPerLetter = 5;

TEST_F(RivalNamesTest, ANameIsDrawnAboveARivalTheViewSeesNearEnough)
{
    Race("RIVAL_NAMES,TRUE\r\n");
    ASSERT_STREQ(Rivals_GetName(RaceManager_GetPlayer(1)), "RUNNER");
    const uint32_t named = kSpritesPerLetter * 6;
    const struct
    {
        const char *pWhy;
        double x, z;
        uint32_t sprites;
    } cases[] = {
        {"ahead, before the block", 17, -8, named},
        {"ahead, off to the side but in the picture", 17, -6, named},
        {"behind the tall block", 28, -8, 0},
        {"beyond the distance names are drawn to", 12 + 45, -8, 0},
        {"behind the camera", 4, -8, 0},
        {"far off to the side, out of the picture", 13, 10, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NameSprites(c.x, c.z), c.sprites) << c.pWhy;
}

// Rivals standing together have their names one above the other, each whole, not across each other.
TEST_F(RivalNamesTest, NamesOfRivalsTogetherStandOneAboveTheOther)
{
    Race("RIVAL_NAMES,TRUE\r\n", 2);
    std::set<qnFixed> lines;
    EXPECT_EQ(NameSprites(17, -8, &lines), 2 * kSpritesPerLetter * 6);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_GE(*lines.rbegin() - *lines.begin(), 9 << 16) << "a line of the names font apart";
}

// As first designed no name is drawn; with colours a second runner of a character is named after
// the colouring it wears, and a ghost is "GHOST".
TEST_F(RivalNamesTest, NamesAreTheColouringsAndOnlyWithTheKey)
{
    Race("");
    EXPECT_EQ(NameSprites(17, -8), 0u);
    Game_Quit();
    ASSERT_FALSE(Game_Update());
    bStarted = false;

    Race("RIVAL_NAMES,TRUE\r\nRIVAL_COLOURS,TRUE\r\n");
    EXPECT_STREQ(Rivals_GetName(RaceManager_GetPlayer(1)), "COBALT");
    EXPECT_EQ(NameSprites(17, -8), kSpritesPerLetter * 6);
    Player *pRival = RaceManager_GetPlayer(1);
    pRival->flags |= PlayerFlag_Ghost;
    EXPECT_STREQ(Rivals_GetName(pRival), "GHOST");
    pRival->flags &= ~PlayerFlag_Ghost;
}

} // namespace
