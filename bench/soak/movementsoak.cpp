// A soak of the keyboard controller in the shipped city: random key input held for random
// spells, from a fixed seed, for a number of frames (100,000 unless given), the runner put at
// one of the playthroughs' starting places every 5,000 frames so that the whole city is tried.
// After every frame it checks that the runner
//   - is not below the surface it stood over the frame before (it never sinks into a roof or the
//     street),
//   - stays inside the level's box and moves less than 3 m a frame, with a yaw within a turn or
//     two of zero,
//   - spends no more than 5 seconds in one airborne state (Drop, Jump, RunningJump, EdgeJump),
// and prints each state's frames and entries and every failure. Exit status 1 on any failure.
// Not part of the test run: run it by hand, best in the sanitizer build:
//   build-sanitize/bin/plim_soak [FRAMES [SEED]]
#include "bench/cityrace.h"
#include "qnengine/qncollision.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qninput.h"
#include "qnengine/qnworldmanager.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace
{

constexpr int kFramesPerPlace = 5000;
constexpr int kAirborneLimit = 150;     // frames: 5 seconds
constexpr double kSinkTolerance = 0.05; // metres

struct Start
{
    double x, y, z, yaw;
};
const Start kStarts[] = {
    {0, 0.15, 0, 0},      {-57, 18, -60, 90}, {-7, 4.15, 10, 90}, {-5, 8, -41, 0},   {37, 0.15, -5, 90},
    {7, 0.15, 5, 0},      {-2, 0.15, -12, 0}, {39.4, 0.15, -13, 0}, {7, 1.15, 10, 0}, {-57, 18, -50, 90},
    {44, 10, -50, 90},    {-58, 15, 50, 90},  {-45.5, 40, -8, 90},  {-5, 0, -26, 90},  {0, 9.15, 45, 180},
};

// The keys a player races with: the cursor keys and S A W D Q E (pause, fly and quit are left out).
uint32_t s_keys = 0;
uint32_t Keys(void)
{
    return s_keys;
}

double M(qnFixed value)
{
    return value / 65536.0;
}

qnFixed F(double value)
{
    return (qnFixed)std::lround(value * 65536.0);
}

// The highest upward surface of the whole level under (x, z) at or below height top; false if none.
bool HighestSurfaceBelow(const qnCollisionMesh *pMesh, double x, double z, double top, double *pHeight)
{
    const qnVector *pVerts = qnCollisionMesh_GetVerts(pMesh);
    const qnCollisionTriangle *pTriangles = qnCollisionMesh_GetTriangles(pMesh);
    bool bFound = false;
    for (uint32_t i = 0; i < qnCollisionMesh_GetNumberOfTriangles(pMesh); ++i)
    {
        const qnCollisionTriangle &t = pTriangles[i];
        if (t.normal.y <= 0 || !qnCollision_IsOverTriangle(F(x), F(z), &t, pVerts))
            continue;
        // The plane's height at (x, z).
        const double h = (M(t.distance) - M(t.normal.x) * x - M(t.normal.z) * z) / M(t.normal.y);
        if (h <= top && (!bFound || h > *pHeight))
        {
            *pHeight = h;
            bFound = true;
        }
    }
    return bFound;
}

bool IsAirborne(PlayerState state)
{
    return state == PlayerState_Drop || state == PlayerState_Jump || state == PlayerState_RunningJump ||
           state == PlayerState_EdgeJump;
}

} // namespace

int main(int argc, char **argv)
{
    const long frames = argc > 1 ? std::atol(argv[1]) : 100000;
    const unsigned seed = argc > 2 ? (unsigned)std::atol(argv[2]) : 20261218u;
    CityRace race;
    const Start &first = kStarts[0];
    if (frames <= 0 || !CityRace_Start({F(first.x), F(first.y), F(first.z)}, F(first.yaw), &race))
    {
        std::fprintf(stderr, "plim_soak: no window, data or city race (or a frame count that is not positive)\n");
        return 2;
    }
    const qnCollisionMesh *pMesh = qnWorld_GetCollisionMesh(RaceManager_GetWorld());
    // The checks measure against the level's surfaces and box: a city without them cannot be soaked.
    if (!pMesh || qnCollisionMesh_GetNumberOfVerts(pMesh) == 0)
    {
        std::fprintf(stderr, "plim_soak: the city has no collision geometry\n");
        CityRace_Stop();
        return 2;
    }
    qnPlatform_SetKeySource(Keys);
    qnVector boxMin = qnCollisionMesh_GetVerts(pMesh)[0], boxMax = boxMin;
    for (uint32_t i = 0; i < qnCollisionMesh_GetNumberOfVerts(pMesh); ++i)
    {
        const qnVector &v = qnCollisionMesh_GetVerts(pMesh)[i];
        boxMin = {std::min(boxMin.x, v.x), std::min(boxMin.y, v.y), std::min(boxMin.z, v.z)};
        boxMax = {std::max(boxMax.x, v.x), std::max(boxMax.y, v.y), std::max(boxMax.z, v.z)};
    }

    std::mt19937 random(seed);
    long framesIn[PlayerState_Max] = {}, entries[PlayerState_Max] = {};
    long failures = 0, longestAirborne = 0, airborne = 0, spell = 0;
    double lowest = 1e9, highest = -1e9;
    PlayerState previous = race.pController->state;
    qnVector last = *Player_GetPosition(race.pPlayer);
    const auto began = std::chrono::steady_clock::now();
    auto fail = [&](long frame, const char *pWhat, const qnVector &p) {
        if (++failures <= 20)
            std::printf("frame %ld: %s (%s at %.3f %.3f %.3f)\n", frame, pWhat,
                        g_playerStates[race.pController->state].name, M(p.x), M(p.y), M(p.z));
    };

    for (long frame = 0; frame < frames; ++frame)
    {
        bool bPlaced = false;
        if (frame > 0 && frame % kFramesPerPlace == 0)
        {
            const Start &s = kStarts[(frame / kFramesPerPlace) % (sizeof(kStarts) / sizeof(kStarts[0]))];
            const qnVector pos = {F(s.x), F(s.y), F(s.z)};
            Player_SetPosition(race.pPlayer, &pos);
            Player_SetYaw(race.pPlayer, F(s.yaw));
            race.pController->velocity = {0, 0, 0};
            bPlaced = true;
        }
        // A new spell of keys now and then: mostly a direction, with actions now and then.
        if (--spell <= 0)
        {
            spell = 1 + (long)(random() % 30);
            uint32_t keys = 0;
            const uint32_t directions[] = {0, 1, 1, 1, 1 | 4, 1 | 8, 2, 4, 8, 1 | 2, 2 | 8};
            keys |= directions[random() % (sizeof(directions) / sizeof(directions[0]))];
            const uint32_t actions[] = {0x10, 0x20, 0x40, 0x80, 0x100, 0x200};
            for (uint32_t action : actions)
            {
                if (random() % 4 == 0)
                    keys |= action;
            }
            s_keys = keys;
        }
        // The race's frame without its drawing: the buttons, then the world's update.
        qnInput_Update();
        RaceManager_Update();

        const PlayerState state = race.pController->state;
        const qnVector p = *Player_GetPosition(race.pPlayer);
        ++framesIn[state];
        if (state != previous)
            ++entries[state];
        airborne = IsAirborne(state) && state == previous ? airborne + 1 : (IsAirborne(state) ? 1 : 0);
        longestAirborne = std::max(longestAirborne, airborne);
        if (airborne == kAirborneLimit)
            fail(frame, "five seconds in one airborne state", p);

        double surface;
        if (!bPlaced && HighestSurfaceBelow(pMesh, M(p.x), M(p.z), M(last.y) + kSinkTolerance, &surface) &&
            M(p.y) < surface - kSinkTolerance)
            fail(frame, "below the surface it stood over", p);
        if (p.x < boxMin.x || p.x > boxMax.x || p.z < boxMin.z || p.z > boxMax.z || p.y < boxMin.y - F(kSinkTolerance) ||
            p.y > boxMax.y + F(10))
            fail(frame, "outside the level's box", p);
        const double step = std::sqrt(std::pow(M(p.x - last.x), 2) + std::pow(M(p.y - last.y), 2) +
                                      std::pow(M(p.z - last.z), 2));
        if (!bPlaced && step > 3.0)
            fail(frame, "moved more than 3 m in a frame", p);
        const double yaw = M(Player_GetYaw(race.pPlayer));
        if (!(std::fabs(yaw) < 1080))
            fail(frame, "yaw gone wild", p);
        lowest = std::min(lowest, M(p.y));
        highest = std::max(highest, M(p.y));
        previous = state;
        last = p;
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("%ld frames from seed %u in %.1f s (%.1f us a frame); heights %.2f to %.2f; longest airborne "
                "spell %ld frames\n",
                frames, seed, seconds, seconds * 1e6 / (double)frames, lowest, highest, longestAirborne);
    std::printf("%-14s %8s %8s\n", "state", "frames", "entries");
    for (int state = PlayerState_Idle; state < PlayerState_Max; ++state)
        std::printf("%-14s %8ld %8ld\n", g_playerStates[state].name, framesIn[state], entries[state]);
    std::printf("%ld failure%s\n", failures, failures == 1 ? "" : "s");
    qnPlatform_SetKeySource(nullptr);
    CityRace_Stop();
    return failures ? 1 : 0;
}
