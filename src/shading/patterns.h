#pragma once

#include <span>
#include <vector>

#include "shading/combicons.h"
#include "shading/stripe_noise.h"

// Texture pattern functions P(u, v): u the longitude coordinate, v the latitude
// coordinate. Most have period 1 in both and values in [0, 1].
namespace kel {

// Star settings of the blue-noise "Stars" pattern.
struct TStarSettings {
    double Size = 0.5;
    int Points = 5;
    int Type = 0;  // 0..9
    bool Rotate = true;
};

// What a pattern may need besides (u, v); filled once per pass by whoever prepares the
// shading and only read by the pattern functions.
struct TPatternParams {
    int Degree = 2;              // formula degree, nearest integer, at least 2 (branch patterns)
    TStripeSettings Stripes;     // "Stripes" in the interior and trap lists
    bool StripesSharp = false;   // sin(1.25πs) clamped at 0 instead of sin(0.5πs)
    TStarSettings Stars;
    TCombiconSettings Combicons;
};

using TPatternFn = double (*)(double u, double v, const TPatternParams& p);

// The catalogue.
double PatRound(double u, double v, const TPatternParams& p);
double PatPyramid(double u, double v, const TPatternParams& p);
double PatDiamond(double u, double v, const TPatternParams& p);
double PatTriangleA(double u, double v, const TPatternParams& p);
double PatTriangleB(double u, double v, const TPatternParams& p);
double PatTriangles(double u, double v, const TPatternParams& p);
double PatStar4(double u, double v, const TPatternParams& p);
double PatStar8(double u, double v, const TPatternParams& p);
double PatWaffle(double u, double v, const TPatternParams& p);
double PatRound2(double u, double v, const TPatternParams& p);
double PatRoundCheck(double u, double v, const TPatternParams& p);
double PatSpot(double u, double v, const TPatternParams& p);
double PatSpot2(double u, double v, const TPatternParams& p);
double PatTeardrop(double u, double v, const TPatternParams& p);
double PatCross1(double u, double v, const TPatternParams& p);
double PatCross(double u, double v, const TPatternParams& p);
double PatTriangles2(double u, double v, const TPatternParams& p);
double PatOctagon(double u, double v, const TPatternParams& p);
double PatWaveClip(double u, double v, const TPatternParams& p);
double PatWaveFull(double u, double v, const TPatternParams& p);
double PatTwist(double u, double v, const TPatternParams& p);
double PatTwistShaded(double u, double v, const TPatternParams& p);
double PatTwist2(double u, double v, const TPatternParams& p);
double PatNetting(double u, double v, const TPatternParams& p);
double PatBraid(double u, double v, const TPatternParams& p);
double PatSineLat(double u, double v, const TPatternParams& p);
double PatSineLong(double u, double v, const TPatternParams& p);
double PatSineHalf(double u, double v, const TPatternParams& p);
double PatBipyramid(double u, double v, const TPatternParams& p);
double PatRing(double u, double v, const TPatternParams& p);
double PatExes(double u, double v, const TPatternParams& p);
double PatHexballs(double u, double v, const TPatternParams& p);
double PatHexcrystal(double u, double v, const TPatternParams& p);
double PatBrickzag(double u, double v, const TPatternParams& p);
double PatParquet1(double u, double v, const TPatternParams& p);
double PatParquet2(double u, double v, const TPatternParams& p);
double PatScales(double u, double v, const TPatternParams& p);
double PatChain(double u, double v, const TPatternParams& p);
double PatChainlink(double u, double v, const TPatternParams& p);
double PatAllsorts(double u, double v, const TPatternParams& p);
double PatSmiley(double u, double v, const TPatternParams& p);
double PatSmileys(double u, double v, const TPatternParams& p);
double PatPaving1(double u, double v, const TPatternParams& p);
double PatPaving2(double u, double v, const TPatternParams& p);
double PatPaving3(double u, double v, const TPatternParams& p);
double PatMarble(double u, double v, const TPatternParams& p);
double PatGranite(double u, double v, const TPatternParams& p);
double PatAgate(double u, double v, const TPatternParams& p);
double PatPerlinGrad(double u, double v, const TPatternParams& p);
double PatPerlinValue(double u, double v, const TPatternParams& p);
double PatWeave(double u, double v, const TPatternParams& p);
double PatCellBubbles(double u, double v, const TPatternParams& p);
double PatCellCrackle(double u, double v, const TPatternParams& p);
double PatTricrystal(double u, double v, const TPatternParams& p);
double PatFlakes(double u, double v, const TPatternParams& p);
double PatCrackpot(double u, double v, const TPatternParams& p);
double PatBlueBubbles(double u, double v, const TPatternParams& p);
double PatBlueCrackle(double u, double v, const TPatternParams& p);
double PatRipples(double u, double v, const TPatternParams& p);
double PatDumbrand(double u, double v, const TPatternParams& p);
double PatRandFlat(double u, double v, const TPatternParams& p);
double PatRandRound(double u, double v, const TPatternParams& p);
double PatStripeNoise(double u, double v, const TPatternParams& p);
double PatCombicons(double u, double v, const TPatternParams& p);
double PatStars(double u, double v, const TPatternParams& p);
double PatRowMix1(double u, double v, const TPatternParams& p);
double PatRowMix2(double u, double v, const TPatternParams& p);
double PatScalesBranch(double u, double v, const TPatternParams& p);
double PatBranch1(double u, double v, const TPatternParams& p);
double PatBranchBend(double u, double v, const TPatternParams& p);
double PatBranchLoop(double u, double v, const TPatternParams& p);
double PatBranchFork(double u, double v, const TPatternParams& p);
double PatBranchChain(double u, double v, const TPatternParams& p);

// Variants used by the exterior list: faces with v negated, and "Stripes" with its fixed
// settings (tile probability 0.9, no row offset, width 0.75, seed 25).
double PatSmileyFlipped(double u, double v, const TPatternParams& p);
double PatSmileysFlipped(double u, double v, const TPatternParams& p);
double PatStripeNoiseFixed(double u, double v, const TPatternParams& p);

// Two patterns of the material noise: raised and sunken pyramids in a checkerboard,
// and rows of teardrops with every other row shifted by half a period.
double PatSignedPyramids(double u, double v, const TPatternParams& p);
double PatTeardrops(double u, double v, const TPatternParams& p);

struct TPatternInfo {
    const char* Name;  // function name, e.g. "PatRound"
    TPatternFn Fn;
};
// Every function of the catalogue, once.
std::span<const TPatternInfo> PatternCatalogue();

// The pattern lists of the parameter keys.
enum class TPatternList {
    Exterior,   // ExtPat1, ExtPat2
    Interior1,  // IntPattern1
    Interior2,  // IntPattern2
    Field,      // FldPattern (0 "Centered" and 1 "Linear" have no function)
    Trap1,      // OTPattern1
    Trap2,      // OTPattern2
};

struct TPatternListEntry {
    const char* Caption;
    TPatternFn Fn;
};
std::span<const TPatternListEntry> PatternList(TPatternList list);

// The function of identifier id; identifiers outside the list behave as 0 ("Round", or
// for the field list "Centered", which has no function: nullptr).
TPatternFn PatternFunction(TPatternList list, int id) noexcept;
const char* PatternCaption(TPatternList list, int id) noexcept;

// Identifiers in the order the lists are shown to the user (sorted by caption).
std::vector<int> PatternIdsByCaption(TPatternList list);

// Identifiers whose settings come from an encoded variation value.
inline constexpr int kIntPatCombicons = 29;
inline constexpr int kIntPatStripes = 44;
inline constexpr int kIntPatStars = 45;

// Decodes the "Combicons", "Stripes" and "Stars" settings from IntVariation1 (or
// OTVariation1) into p. Other fields of p are left alone.
void DecodePatternVariation(double variation, TPatternParams& p) noexcept;

}  // namespace kel
