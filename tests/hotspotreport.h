// What the game made of a level's hot spots, written as qnscene check reports them, so that tests
// can hold the tool's report against the game's own hot spot manager.
#pragma once

#include "game/gameformat.h"
#include "game/hotspotmanager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Turns the hot spot manager's current contents into one summary line and a list of problem lines.
// HotSpotReport_FromGame first scans all hot spots once per flag name for the tallies, then once
// more to grow the joint box, count links and collect problems in the manager's order; the two
// small helpers format names and points. It only reads, so linking has to come first: a named
// target still null at that moment is reported as naming no hot spot.
struct HotSpotReport
{
    std::string summary;                // the "hot spots as the game builds them" line
    std::vector<std::string> problems;  // targets that link to nothing, edge jumps with no target
};

inline std::string HotSpotReport_Name(const char (&name)[HOTSPOT_NAME_LENGTH])
{
    // The length is bounded because a name may fill its whole field with no terminator.
    return "\"" + std::string(name, strnlen(name, HOTSPOT_NAME_LENGTH)) + "\"";
}

inline std::string HotSpotReport_Point(const qnVector &p)
{
    // Converts 16.16 to decimal: 98304 prints as 1.500.
    char text[96];
    std::snprintf(text, sizeof(text), "(%.3f, %.3f, %.3f)", p.x / 65536.0, p.y / 65536.0, p.z / 65536.0);
    return text;
}

// From the hot spots the manager holds, linked.
inline HotSpotReport HotSpotReport_FromGame(void)
{
    HotSpotReport report;
    const uint32_t count = HotSpotManager_GetNumberOfHotSpots();
    std::string kinds;
    for (const sceneFileValueName *pFlag = kHotSpotFlagNames; pFlag->pName; ++pFlag)
    {
        uint32_t ofKind = 0;
        // A hot spot with several flags counts under each, so the tallies can add up to more than
        // the total.
        for (uint32_t i = 0; i < count; ++i)
            ofKind += (HotSpotManager_GetHotSpot(i)->flags & pFlag->value) != 0;
        if (ofKind)
            kinds += (kinds.empty() ? "" : ", ") + std::string(pFlag->pName) + " " + std::to_string(ofKind);
    }
    // Starting from a real box keeps the origin out of the span: boxes at x 2..3 and 5..6 give
    // 2..6, not 0..6.
    qnBBox span = count ? HotSpotManager_GetHotSpot(0)->bbox : qnBBox{};
    uint32_t linked = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const HotSpot *pHotSpot = HotSpotManager_GetHotSpot(i);
        const qnBBox &box = pHotSpot->bbox;
        span.max = {std::max(span.max.x, box.max.x), std::max(span.max.y, box.max.y), std::max(span.max.z, box.max.z)};
        span.min = {std::min(span.min.x, box.min.x), std::min(span.min.y, box.min.y), std::min(span.min.z, box.min.z)};
        const HotSpot *pTargets[2] = {pHotSpot->pTarget1, pHotSpot->pTarget2};
        // Pointers to whole arrays keep the length that HotSpotReport_Name needs.
        const char(*pNames[2])[HOTSPOT_NAME_LENGTH] = {&pHotSpot->target1Name, &pHotSpot->target2Name};
        for (int t = 0; t < 2; ++t)
        {
            linked += pTargets[t] != nullptr;
            // An empty name is an unused slot, not a problem.
            if (!pTargets[t] && (*pNames[t])[0])
                report.problems.push_back("hot spot " + HotSpotReport_Name(pHotSpot->name) + ": target " +
                                          std::to_string(t + 1) + " " + HotSpotReport_Name(*pNames[t]) +
                                          " names no hot spot");
        }
        // Requires both names empty, so a misspelt target is reported once, above.
        if ((pHotSpot->flags & HotSpotFlag_EdgeJump) && !pTargets[0] && !pTargets[1] && !pHotSpot->target1Name[0] &&
            !pHotSpot->target2Name[0])
            report.problems.push_back("edge jump " + HotSpotReport_Name(pHotSpot->name) + " names no target: it offers no jump");
    }
    report.summary = "hot spots as the game builds them: " + std::to_string(count) + (count == 1 ? " hot spot" : " hot spots") +
                     " (" + kinds + "), " + std::to_string(linked) + (linked == 1 ? " target linked" : " targets linked") +
                     ", within " + HotSpotReport_Point(span.min) + " to " + HotSpotReport_Point(span.max);
    return report;
}
