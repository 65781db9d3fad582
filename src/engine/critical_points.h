#pragma once

// Critical points of a formula and the attracting cycles their orbits reach.

#include "engine/loop_data.h"

#include <string>
#include <vector>

namespace kel {

struct TCriticalPoints {
    std::vector<TComplex> SearchList;  // by increasing |z|^2: the starts of the cycle search
    std::vector<TComplex> MandelList;  // in pairs: the Mandelbrot start points
    bool DependsOnC = false;           // no critical point was found: the critical point is c

    // Whether choosing a critical point means anything: more than one distinct point.
    bool choiceEnabled() const;

    friend bool operator==(const TCriticalPoints&, const TCriticalPoints&) = default;
};

// Newton's method on f' from a grid of starts. Uses the prepared instance's orbit state,
// so the caller passes an instance no worker uses.
TCriticalPoints FindCriticalPoints(TFormula& f);

// What the cycle search of one picture reads.
struct TCycleSearch {
    TComplex C;
    int32_t MaxIterations = 1;
    Extended E2 = 0;  // convergence radius squared
    Extended R2 = 0;  // escape radius squared
    double DerivStep = 1e-7;  // of a numeric derivative

    friend bool operator==(const TCycleSearch&, const TCycleSearch&) = default;
};

// The attracting cycles reached from the critical points, at most kCritTableSize.
std::vector<TAttractorRec> ComputeAttractors(TFormula& f, const TCriticalPoints& cp, const TCycleSearch& search);

struct TCycleStats {
    int32_t Count = 0;
    int32_t Cyclical = 0;  // cycles with a period above 1
    int32_t MaxPeriod = 0;
};
TCycleStats CycleStats(const std::vector<TAttractorRec>& cycles);

// The lines of the basin information window.
std::vector<std::string> BasinInfoLines(const std::vector<TAttractorRec>& cycles);

// Keeps MandelCritPoint2 consistent with a choice of critical point v (1-based).
void ChooseCriticalPoint(TRenderParams& r, bool useSameCP, int v);
void SetUseSameCP(TRenderParams& r, bool& useSameCP, bool on);

}  // namespace kel
