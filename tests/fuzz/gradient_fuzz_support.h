#pragma once

// What the gradient exchange targets share: sampling a gradient as the renderer's table
// and the largest channel difference between two tables.

#include "gradients/gradient.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kel::fuzz {

inline std::vector<TColorRec> sampleGradient(const TGradientSrc& g, int n = 400) {
    std::vector<TColorRec> t(static_cast<std::size_t>(n));
    g.sampleInto(t.data(), n);
    return t;
}

inline int maxChannelDiff(const std::vector<TColorRec>& a, const std::vector<TColorRec>& b) {
    int d = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        d = std::max({d, std::abs(a[i].R - b[i].R), std::abs(a[i].G - b[i].G), std::abs(a[i].B - b[i].B)});
    return d;
}

} // namespace kel::fuzz
