#pragma once

#include <cstring>

#include "shading/patterns.h"

namespace kel::test {

// What every catalogue function promises: its range over any (u, v), and whether it has
// period 1 in u and is continuous across integer u, so that a texture of integer
// longitude frequency has no seam where the field angle wraps (whatever skew, wave or
// alternate-row shift is added to the longitude).
// Ranges are the documented ones; for the noise-based patterns, whose range follows from
// the fixed tables, they are the bounds those tables give, rounded outward.
struct TPatternExpectation {
    const char* Name;
    double Min;
    double Max;
    bool PeriodicU;
};

inline constexpr TPatternExpectation kPatternExpectations[] = {
    {"PatRound", 0, 1, true},
    {"PatPyramid", 0, 1, true},
    {"PatDiamond", 0, 1, true},
    {"PatTriangleA", 0, 1, true},
    {"PatTriangleB", 0, 1, true},
    {"PatTriangles", 0, 1, true},
    {"PatStar4", 0, 1, true},
    {"PatStar8", 0, 1, true},
    {"PatWaffle", 0, 1, true},
    {"PatRound2", 0, 1, true},
    {"PatRoundCheck", 0, 1, true},
    {"PatSpot", 0, 1, true},
    {"PatSpot2", 0, 1, true},
    {"PatTeardrop", 0, 1, true},
    {"PatCross1", 0, 1, true},
    {"PatCross", 0, 1, true},
    {"PatTriangles2", 0, 2, true},
    {"PatOctagon", 0, 1, true},
    {"PatWaveClip", 0, 1, true},
    {"PatWaveFull", -1, 1, true},
    {"PatTwist", 0, 1, true},
    {"PatTwistShaded", 0, 1, true},
    {"PatTwist2", 0, 1, true},
    {"PatNetting", 0, 1, false},
    {"PatBraid", 0, 1, true},
    {"PatSineLat", 0, 1, true},
    {"PatSineLong", 0, 1, true},
    {"PatSineHalf", -0.5, 0.5, true},
    {"PatBipyramid", 0, 1, false},
    {"PatRing", 0, 1, true},
    {"PatExes", 0, 1, true},
    {"PatHexballs", 1 - 5.0 / 3, 1, false},
    {"PatHexcrystal", 0, 1, false},
    {"PatBrickzag", -0.1, 1, false},
    {"PatParquet1", -1, 1, false},
    {"PatParquet2", -1, 1, false},
    {"PatScales", -1, 1, true},
    {"PatChain", 0, 1, true},
    {"PatChainlink", 0, 1, true},
    {"PatAllsorts", 0, 1, false},
    {"PatSmiley", 0, 1, true},
    {"PatSmileys", 0, 1, false},
    {"PatPaving1", 0, 1, false},
    {"PatPaving2", 0, 1, false},
    {"PatPaving3", 0, 1, false},
    {"PatMarble", 0, 2, false},
    {"PatGranite", -0.5, 1.5, false},
    {"PatAgate", 0, 1, false},
    {"PatPerlinGrad", -1, 1, false},
    {"PatPerlinValue", -1, 1, false},
    {"PatWeave", -1, 1, false},
    {"PatCellBubbles", 0, 2.5, false},
    {"PatCellCrackle", 0, 3, false},
    {"PatTricrystal", 0, 1.5, false},
    {"PatFlakes", 0, 1, false},
    {"PatCrackpot", 0, 1, false},
    {"PatBlueBubbles", -1, 1, false},
    {"PatBlueCrackle", 0, 2, false},
    {"PatRipples", -2, 2, false},
    {"PatDumbrand", -1, 1, false},
    {"PatRandFlat", 0, 1 + 1e-9, false},
    {"PatRandRound", 0, 1 + 1e-9, false},
    {"PatStripeNoise", 0, 1, false},
    {"PatCombicons", 0, 1, false},
    {"PatStars", 0, 1, false},
    {"PatRowMix1", 0, 1, false},
    {"PatRowMix2", 0, 1, false},
    {"PatScalesBranch", 0, 1, true},
    {"PatBranch1", 0, 1, true},
    {"PatBranchBend", 0, 1, true},
    {"PatBranchLoop", 0, 1, true},
    {"PatBranchFork", 0, 1, true},
    {"PatBranchChain", 0, 1, true},
    {"PatSmileyFlipped", 0, 1, true},
    {"PatSmileysFlipped", 0, 1, false},
    {"PatStripeNoiseFixed", 0, 1, false},
    {"PatSignedPyramids", -1, 1, false},
    {"PatTeardrops", 0, 1, false},
};

inline const TPatternExpectation* FindExpectation(TPatternFn fn) {
    for (const auto& info : PatternCatalogue()) {
        if (info.Fn != fn) continue;
        for (const auto& e : kPatternExpectations)
            if (std::strcmp(e.Name, info.Name) == 0) return &e;
    }
    return nullptr;
}

// Parameters the tests use for every pattern: a degree of 3 and a variation that
// decodes to Combicons set 30, stripes with row offsets and five-pointed stars.
inline TPatternParams TestPatternParams() {
    TPatternParams p;
    p.Degree = 3;
    DecodePatternVariation(30.507, p);
    return p;
}

}  // namespace kel::test
