// The movement machine's transition table, row by row in the order the states test their
// conditions, on a small level built in code: every state entered as a transition would enter
// it, the condition set up (where the runner stands, the hot spots in reach, the buttons), and
// the state that must follow with the hot spot it stores.
#include "game/playerstates.h"
#include "tests/movementfixture.h"

#include <initializer_list>

namespace movement
{
namespace
{

// Where a row's runner stands.
enum Where
{
    Ground,     // on the floor at the origin
    Air,        // over nothing at all
    High,       // 5 above the floor
    Steep,      // on the slope
    SlopeFoot,  // on the floor 3 before the slope
};

// Hot spots a row makes, placed in the reach of the query named, for a runner at the place
// facing +z.
enum Spot : uint32_t
{
    None = 0,
    Ledge = 0x1,         // in the grab box
    LedgeAtFeet = 0x2,   // in the cube of the runner's radius too
    NoClimbLedge = 0x4,  // in the grab box, flagged NoClimbFromGrab
    ClimbWall = 0x8,     // in the climb box
    Rail = 0x10,         // in the vault box
    Beam = 0x20,         // in the balance box, along the facing
    WallAhead = 0x40,    // a wall faced head-on (normal . facing = -1)
    WallBeside = 0x80,   // a wall alongside (normal . facing = 0)
    WallBehind = 0x100,  // a wall at the runner's back (normal . facing = +1)
    Edge = 0x200,        // an edge jump under the feet; the spot stored is its landing
    EdgeToSlope = 0x400, // the same, landing on the slope
    EdgeDownhill = 0x800,// the same, landing behind and below (ahead of a runner sliding down the slope)
};

struct Row
{
    const char *pWhy;
    PlayerState from;
    Where place;
    Spot entry;         // the hot spot the transition into `from` would have stored
    uint32_t spots;     // more hot spots in reach
    uint32_t held;      // Button bits held on the frames tested
    uint32_t pressed;   // and newly pressed on the first of them
    int frames;         // frames given for the transition
    PlayerState to;
    Spot stored;        // the hot spot the transition stores, in the field the state reads
    bool bRemoveSpots;  // every hot spot is gone before the frames tested
};

constexpr PlayerState Idle = PlayerState_Idle, Run = PlayerState_Run, HorzWallRun = PlayerState_HorzWallRun,
                      VertWallRun = PlayerState_VertWallRun, Balance = PlayerState_Balance, Slide = PlayerState_Slide,
                      Drop = PlayerState_Drop, Jump = PlayerState_Jump, RunningJump = PlayerState_RunningJump,
                      Land = PlayerState_Land, EdgeJump = PlayerState_EdgeJump, LandAndRoll = PlayerState_LandAndRoll,
                      DropAndGrab = PlayerState_DropAndGrab, BlendToGrab = PlayerState_BlendToGrab,
                      Grab = PlayerState_Grab, ClimbFromGrab = PlayerState_ClimbFromGrab, Climb = PlayerState_Climb,
                      Vault = PlayerState_Vault;

const Row kRows[] = {
    // Idle
    {"falling with a ledge in the grab box and grab held", Idle, Air, None, Ledge, B_Grab, 0, 1, DropAndGrab, Ledge},
    {"falling, grab held, no ledge", Idle, Air, None, None, B_Grab, 0, 1, Drop, None},
    {"falling with a ledge but no grab", Idle, Air, None, Ledge, B_Up, B_Jump, 1, Drop, None},
    {"steep ground before the jump", Idle, Steep, None, None, B_Up, B_Jump, 1, Slide, None},
    {"the jump before a direction", Idle, Ground, None, None, B_Up, B_Jump, 1, Jump, None},
    {"a direction", Idle, Ground, None, None, B_Right, 0, 1, Run, None},
    {"nothing held", Idle, Ground, None, None, B_Grab | B_WallRun, 0, 1, Idle, None},

    // Run
    {"falling, grab held, a ledge at the feet", Run, Air, None, LedgeAtFeet, B_Grab, 0, 1, DropAndGrab, LedgeAtFeet},
    {"falling, grab held, a ledge out of the nearby cube", Run, Air, None, Ledge, B_Grab, 0, 1, Drop, None},
    {"falling before the jump", Run, Air, None, ClimbWall, B_Up, B_Jump, 1, Drop, None},
    {"steep ground before the jump", Run, Steep, None, None, B_Up, B_Jump, 1, Slide, None},
    {"jump: a climb before a vault or an edge", Run, Ground, None, ClimbWall | Rail | Edge, B_Up, B_Jump, 1, Climb,
     ClimbWall},
    {"jump: a vault before an edge", Run, Ground, None, Rail | Edge, B_Up, B_Jump, 1, Vault, Rail},
    {"jump: an edge", Run, Ground, None, Edge, B_Up, B_Jump, 1, EdgeJump, Edge},
    {"jump: nothing in reach", Run, Ground, None, Beam | WallAhead, B_Up | B_WallRun, B_Jump, 1, RunningJump, None},
    {"a beam before a wall", Run, Ground, None, Beam | WallAhead, B_Up | B_WallRun, 0, 1, Balance, Beam},
    {"a wall faced head-on", Run, Ground, None, WallAhead, B_Up | B_WallRun, 0, 1, VertWallRun, WallAhead},
    {"a wall alongside", Run, Ground, None, WallBeside, B_Up | B_WallRun, 0, 1, HorzWallRun, WallBeside},
    {"a wall, wall-run held, no direction: stops", Run, Ground, None, WallAhead, B_WallRun, 0, 1, Idle, None},
    {"a wall, a direction, no wall-run", Run, Ground, None, WallAhead, B_Up, 0, 1, Run, None},

    // HorzWallRun
    {"wall-run held along the wall", HorzWallRun, Ground, WallBeside, None, B_Up | B_WallRun, 0, 5, HorzWallRun,
     WallBeside},
    {"wall-run let go", HorzWallRun, Ground, WallBeside, None, B_Up, 0, 1, Drop, None},
    {"the wall gone", HorzWallRun, Ground, WallBeside, None, B_Up | B_WallRun, 0, 1, Drop, None, true},

    // VertWallRun
    {"wall-run held up the wall", VertWallRun, Ground, WallAhead, None, B_Up | B_WallRun, 0, 5, VertWallRun,
     WallAhead},
    {"wall-run let go, grab held: thrown off", VertWallRun, Ground, WallAhead, Ledge, B_Grab, 0, 1, Drop, None},
    {"the wall gone", VertWallRun, Ground, WallAhead, None, B_WallRun, 0, 1, Drop, None, true},
    {"grab held with a ledge in reach", VertWallRun, Ground, WallAhead, Ledge, B_WallRun | B_Grab, 0, 1, BlendToGrab,
     Ledge},

    // Balance
    {"jump with a wish across the beam", Balance, Ground, Beam, None, B_Right, B_Jump, 1, RunningJump, None},
    {"jump with a wish along the beam", Balance, Ground, Beam, WallAhead, B_Up | B_WallRun, B_Jump, 1, Jump, None},
    {"jump, no direction", Balance, Ground, Beam, None, 0, B_Jump, 1, Jump, None},
    {"a wall, wall-run and a direction", Balance, Ground, Beam, WallAhead, B_Up | B_WallRun, 0, 1, VertWallRun,
     WallAhead},
    {"on the beam", Balance, Ground, Beam, None, B_Up, 0, 3, Balance, None},
    {"the beam gone", Balance, Ground, Beam, None, B_Up, 0, 1, Idle, None, true},

    // Slide
    {"falling, grab held, a ledge at the feet", Slide, Air, None, LedgeAtFeet, B_Grab, B_Jump, 1, DropAndGrab,
     LedgeAtFeet},
    {"falling before the jump", Slide, Air, None, Edge, 0, B_Jump, 1, Drop, None},
    {"jump: an edge", Slide, Steep, None, EdgeDownhill, 0, B_Jump, 1, EdgeJump, EdgeDownhill},
    {"jump: nothing in reach", Slide, Steep, None, None, 0, B_Jump, 1, RunningJump, None},
    {"down the slope", Slide, Steep, None, None, B_Up, 0, 2, Slide, None},
    {"ground no longer steep", Slide, Ground, None, None, 0, 0, 1, Idle, None},
    {"ground no longer steep, a direction held: stands first", Slide, Ground, None, None, B_Up, 0, 1, Idle, None},

    // Drop
    {"landing on steep ground", Drop, Steep, None, None, B_Grab, 0, 1, Slide, None},
    {"landing", Drop, Ground, None, Ledge, B_Grab, 0, 1, Land, None},
    {"grab held with a ledge in reach", Drop, High, None, Ledge, B_Grab, 0, 1, BlendToGrab, Ledge},
    {"falling", Drop, High, None, Ledge, B_Up, 0, 3, Drop, None},

    // Jump and RunningJump
    {"landing on steep ground", Jump, Steep, None, None, 0, 0, 60, Slide, None},
    {"landing", Jump, Ground, None, None, 0, 0, 60, Land, None},
    {"landing from a running jump", RunningJump, Ground, None, None, 0, 0, 60, Land, None},
    {"landing from a running jump, a direction held", RunningJump, Ground, None, None, B_Up, 0, 60, Land, None},
    {"grab before a wall", Jump, Ground, None, Ledge | WallAhead, B_Up | B_WallRun | B_Grab, 0, 1, BlendToGrab, Ledge},
    {"a wall faced head-on", Jump, Ground, None, WallAhead, B_Up | B_WallRun, 0, 1, VertWallRun, WallAhead},
    {"a wall alongside runs up it", Jump, Ground, None, WallBeside, B_Up | B_WallRun, 0, 1, VertWallRun, WallBeside},
    {"a wall alongside, from a running jump", RunningJump, Ground, None, WallBeside, B_Up | B_WallRun, 0, 1,
     VertWallRun, WallBeside},
    {"a wall behind runs along it", Jump, Ground, None, WallBehind, B_Up | B_WallRun, 0, 1, HorzWallRun, WallBehind},
    {"a wall, no direction", Jump, Ground, None, WallAhead, B_WallRun, 0, 1, Jump, None},

    // Land
    {"a beam before a direction", Land, Ground, None, Beam, B_Up, 0, 1, Balance, Beam},
    {"a direction", Land, Ground, None, None, B_Left, 0, 1, Idle, None},
    {"the landing played out", Land, Ground, None, None, 0, 0, 60, Idle, None},

    // EdgeJump
    {"landing on steep ground", EdgeJump, SlopeFoot, EdgeToSlope, None, 0, 0, 90, Slide, None},
    {"landing rolls", EdgeJump, Ground, Edge, None, 0, 0, 90, LandAndRoll, None},
    {"grab held with a ledge in reach", EdgeJump, Ground, Edge, Ledge, B_Grab, 0, 1, BlendToGrab, Ledge},

    // The moves that end with their animation or their blend move
    {"the roll played out", LandAndRoll, Ground, None, None, B_Up, B_Jump, 120, Idle, None},
    {"the drop played out", DropAndGrab, Ground, LedgeAtFeet, None, 0, 0, 120, Grab, None},
    {"the blend move over", BlendToGrab, Ground, Ledge, None, 0, 0, 10, Grab, None},
    {"the pull-up played out", ClimbFromGrab, Ground, Ledge, None, 0, 0, 150, Idle, None},
    {"the climb played out", Climb, Ground, ClimbWall, None, 0, 0, 150, Idle, None},
    {"the climb played out, a direction held", Climb, Ground, ClimbWall, None, B_Up, 0, 150, Idle, None},
    {"the vault played out", Vault, Ground, Rail, None, 0, 0, 150, Idle, None},
    {"the vault played out, a direction held", Vault, Ground, Rail, None, B_Up, 0, 150, Idle, None},

    // Grab
    {"climb pressed before let go", Grab, Ground, Ledge, None, 0, B_Climb | B_Let, 1, ClimbFromGrab, None},
    {"a ledge that refuses climbing lets go", Grab, Ground, NoClimbLedge, None, 0, B_Climb | B_Let, 1, Drop, None},
    {"a ledge that refuses climbing", Grab, Ground, NoClimbLedge, None, 0, B_Climb, 3, Grab, None},
    {"let go", Grab, Ground, Ledge, None, 0, B_Let, 1, Drop, None},
    {"hanging", Grab, Ground, Ledge, None, B_Up | B_Grab, 0, 3, Grab, None},
};

// With MOVE_FLOW the moves that end on the ground run on while a direction is held; without one,
// and for the moves that do not flow, the rows are those of the first design.
const Row kFlowRows[] = {
    {"the vault played out, a direction held", Vault, Ground, Rail, None, B_Up, 0, 150, Run, None},
    {"the vault played out", Vault, Ground, Rail, None, 0, 0, 150, Idle, None},
    {"the climb played out, a direction held", Climb, Ground, ClimbWall, None, B_Left, 0, 150, Run, None},
    {"the climb played out", Climb, Ground, ClimbWall, None, 0, 0, 150, Idle, None},
    {"the roll played out, a direction held", LandAndRoll, Ground, None, None, B_Up, 0, 120, Run, None},
    {"the roll played out", LandAndRoll, Ground, None, None, 0, 0, 120, Idle, None},
    {"the pull-up does not flow", ClimbFromGrab, Ground, Ledge, None, B_Up, 0, 150, Idle, None},
    {"ground no longer steep, a direction held", Slide, Ground, None, None, B_Up, 0, 1, Run, None},
    {"ground no longer steep", Slide, Ground, None, None, 0, 0, 1, Idle, None},
    {"landing from a running jump, a direction held", RunningJump, Ground, None, None, B_Up, 0, 60, Run, None},
    {"landing from a running jump", RunningJump, Ground, None, None, 0, 0, 60, Land, None},
    {"landing on steep ground, a direction held", RunningJump, Steep, None, None, B_Up, 0, 60, Slide, None},
    {"landing from a standing jump, which carries no run", Jump, Ground, None, None, B_Up, 0, 60, Land, None},
    {"landing from an edge jump still rolls", EdgeJump, Ground, Edge, None, B_Up, 0, 90, LandAndRoll, None},
};

std::string Describe(const Row &row)
{
    return std::string(g_playerStates[row.from].name) + ": " + row.pWhy;
}

struct MovementStatesTest : MovementFixture
{
    struct MadeSpot
    {
        Spot spot;
        HotSpot *pHotSpot;   // for an edge, its landing
    };
    std::vector<MadeSpot> made;

    static qnVector PlaceOf(Where place)
    {
        switch (place)
        {
        case Ground:
            return V(0, 0, 0);
        case Air:
            return V(-40, 0, 0);
        case High:
            return V(0, 5, 0);
        case Steep:
            return V(0, kSlopeRise / 2, (kSlopeFrom + kSlopeTo) / 2);
        case SlopeFoot:
            return V(0, 0, kSlopeFrom - 3);
        }
        return {};
    }

    // The hot spot of a kind, in reach of a runner at p facing +z.
    HotSpot *MakeSpot(Spot spot, const qnVector &p)
    {
        const PlayerTuning *pTuning = Player_GetTuning();
        auto in = [&](const qnBBox &box) { return qnVector_Add(p, Centre(box)); };
        switch (spot)
        {
        case Ledge:
            return Line(in(pTuning->grabBBox), true, 1, HotSpotFlag_Grab, "Ledge");
        case LedgeAtFeet:
            return Line(p, true, 1, HotSpotFlag_Grab, "LedgeAtFeet");
        case NoClimbLedge:
            return Line(in(pTuning->grabBBox), true, 1, HotSpotFlag_Grab | HotSpotFlag_NoClimbFromGrab, "NoClimb");
        case ClimbWall:
            return Line(in(pTuning->climbBBox), true, 1, HotSpotFlag_Climb, "Climb");
        case Rail:
            return Line(in(pTuning->vaultBBox), true, 1, HotSpotFlag_Vault, "Rail");
        case Beam:
            return Line(in(pTuning->balanceBBox), false, 1, HotSpotFlag_Balance, "Beam");
        case WallAhead:
        case WallBeside:
        case WallBehind:
        {
            const qnVector c = in(pTuning->wallRunBBox);
            const bool bAlongX = spot != WallBeside;
            const qnFixed across = spot == WallAhead ? c.z : spot == WallBeside ? p.x + F(0.4) : p.z - F(0.15);
            const qnFixed t = F(0.1), h = F(3);
            const qnBBox box = bAlongX ? qnBBox{{p.x + h, p.y + h, across + t}, {p.x - h, p.y - F(1), across - t}}
                                       : qnBBox{{across + t, p.y + h, p.z + h}, {across - t, p.y - F(1), p.z - h}};
            return HotSpotManager_CreateHotSpot(&box, HotSpotFlag_WallRun, "Wall", nullptr, nullptr);
        }
        case Edge:
        case EdgeToSlope:
        case EdgeDownhill:
        {
            // The take-off strip under the feet, the landing ahead: on the floor, or on the slope.
            const qnBBox strip = {{p.x + F(1), p.y + F(0.5), p.z + F(0.5)}, {p.x - F(1), p.y - F(0.1), p.z - F(0.5)}};
            HotSpotManager_CreateHotSpot(&strip, HotSpotFlag_EdgeJump, "Strip", "Landing", nullptr);
            const double z = D(p.z) + (spot == Edge ? 4 : spot == EdgeToSlope ? 3.5 : -5);
            const double y = spot == Edge           ? D(p.y)
                             : spot == EdgeToSlope ? (z - kSlopeFrom) * kSlopeRise / (kSlopeTo - kSlopeFrom)
                                                   : D(p.y) - 2;
            const qnBBox landing = {V(D(p.x) + 1, y + 0.5, z + 1), V(D(p.x) - 1, y, z)};
            return HotSpotManager_CreateHotSpot(&landing, 0, "Landing", nullptr, nullptr);
        }
        case None:
            break;
        }
        return nullptr;
    }

    HotSpot *Find(Spot spot) const
    {
        for (const MadeSpot &m : made)
        {
            if (m.spot == spot)
                return m.pHotSpot;
        }
        return nullptr;
    }

    // The field of the controller that the row's target state works from.
    HotSpot **FieldFor(PlayerState state) const
    {
        switch (state)
        {
        case HorzWallRun:
        case VertWallRun:
            return &pController->pWallRunHotSpot;
        case Balance:
            return &pController->pBalanceHotSpot;
        case EdgeJump:
            return &pController->pEdgeJumpHotSpot;
        default:
            return &pController->pHotSpot;
        }
    }

    void Run(const Row &row)
    {
        HotSpotManager_Reset();
        made.clear();
        pController->pWallRunHotSpot = pController->pBalanceHotSpot = nullptr;
        pController->pEdgeJumpHotSpot = pController->pHotSpot = nullptr;
        const qnVector p = PlaceOf(row.place);
        for (uint32_t bit = 1; bit <= EdgeDownhill; bit <<= 1)
        {
            if ((row.spots | row.entry) & bit)
                made.push_back({(Spot)bit, MakeSpot((Spot)bit, p)});
        }
        HotSpotManager_LinkTargets();
        Place(p);
        pController->velocity = {0, 0, 0};
        pController->groundNormal = {0, qnFIXED_ONE, 0};
        if (row.entry != None)
        {
            HotSpot *pEntry = Find(row.entry);
            pController->pWallRunHotSpot = pController->pBalanceHotSpot = pEntry;
            pController->pEdgeJumpHotSpot = pController->pHotSpot = pEntry;
        }
        Enter(row.from, Buttons(row.held));
        ASSERT_EQ(pController->state, row.from);
        if (row.bRemoveSpots)
            HotSpotManager_Reset();
        // What the target state's field holds is then the transition's doing.
        if (row.stored != None)
            *FieldFor(row.to) = nullptr;

        for (int frame = 0; frame < row.frames && pController->state == row.from; ++frame)
            Step(Buttons(row.held), frame == 0 ? Buttons(row.pressed) : 0);
        EXPECT_STREQ(g_playerStates[pController->state].name, g_playerStates[row.to].name);
        if (row.stored != None)
        {
            EXPECT_EQ(*FieldFor(row.to), Find(row.stored)) << "the hot spot stored for the state entered";
        }
    }
};

TEST_F(MovementStatesTest, EveryRowOfTheTransitionTableInItsOrderOfTests)
{
    EnterRace();
    for (const Row &row : kRows)
    {
        SCOPED_TRACE(Describe(row));
        Run(row);
    }
}

struct FlowingMovementStatesTest : MovementStatesTest
{
    void SetUp() override
    {
        MovementStatesTest::SetUp();
        departures = "MOVE_FLOW,TRUE\r\n";
    }
};

TEST_F(FlowingMovementStatesTest, MovesThatEndOnTheGroundRunOnWithADirectionHeld)
{
    EnterRace();
    for (const Row &row : kFlowRows)
    {
        SCOPED_TRACE(Describe(row));
        Run(row);
    }
}

} // namespace
} // namespace movement
