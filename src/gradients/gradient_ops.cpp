// Whole-gradient operations of the gradient tools: colour randomisation and snippets.

#include "gradients/gradient.h"

#include <algorithm>

namespace kel {

namespace {

// Uniform in [0, 1).
double unitRandom(TGradientRandom& rng) { return static_cast<double>(rng()) * (1.0 / 4294967296.0); }

// Uniform in 0 .. n - 1.
int indexRandom(TGradientRandom& rng, int n) { return static_cast<int>(unitRandom(rng) * n); }

// One turn is enough for the sums made below when the starting hue lies in 0..360: the largest,
// 360 + 240 + 30 = 630, comes back as 270, and the smallest, 0 - 15, as 345. Exactly 360 stays
// 360.
double wrapOnce(double h) {
    if (h < 0) return h + 360;
    if (h > 360) return h - 360;
    return h;
}

}  // namespace

void TGradientSrc::randomiseColors(int hueRule, int satRule, int valRule, TGradientRandom& rng) {
    HueRule = hueRule;
    SatRule = satRule;
    ValRule = valRule;
    auto x = [&rng] { return unitRandom(rng); };
    auto k = [&rng](int n) { return static_cast<double>(indexRandom(rng, n)); };

    // The three base values are drawn whatever the rules are, so one generator state gives the
    // same starting draws under any rule. Adding or moving a draw changes the colours that a given
    // state yields.
    double h0 = 360 * x();
    double s0 = x();
    double v0 = x();
    // Squaring favours strong colours: a draw of 0.5 gives 1 - 0.9 * 0.25 = 0.775, and the result
    // stays above 0.1.
    if (satRule == 1) s0 = 1 - 0.9 * s0 * s0;
    if (satRule == 2) s0 = 0.8 * s0 + 0.2;
    if (valRule == 1) v0 = 1 - 0.6 * v0 * v0;
    if (valRule == 2) v0 = 0.8 * v0 + 0.2;

    for (auto& n : m_nodes) {
        float hf, sf, vf;
        RGBToHSV(n.Color, hf, sf, vf);
        double h = hf, s = sf, v = vf;
        // Rule 6 restarts from the node's own component, so nodes vary around their own colours
        // instead of one base shared by the whole gradient.
        if (hueRule == 6) h0 = h;
        if (satRule == 6) s0 = s;
        if (valRule == 6) v0 = v;
        switch (hueRule) {
            case 1: h = h0; break;
            case 2: h = 360 * x(); break;
            case 3: h = h0 + 60 * x(); break;
            case 4: h = h0 + 30 * x(); break;
            case 5: h = h0 + 180 * k(2) + 30 * x(); break;
            case 6: h = h0 + 120 * k(3) + 30 * x(); break;
            case 7: h = h0 + 30 * x() - 15; break;
            default: break;
        }
        h = wrapOnce(h);
        switch (satRule) {
            case 1: s = s0; break;
            case 2: s = std::min(s0 + 0.4 * x(), 1.0); break;
            case 3: s = x(); break;
            // k(5) yields 0 to 4, so the saturation is one of 0, 0.25, 0.5, 0.75 and 1.
            case 4: s = 0.25 * k(5); break;
            case 5:
            case 7: s = 0; break;
            case 6: s = std::clamp(s0 + 0.2 * x() - 0.1, 0.0, 1.0); break;
            default: break;
        }
        switch (valRule) {
            case 1: v = v0; break;
            case 2: v = std::min(v0 + 0.4 * x(), 1.0); break;
            case 3: {
                const double r = x();
                v = 1 - r * r;
                break;
            }
            case 4: v = 0.2 * k(6); break;
            case 5:
            case 7: v = 0; break;
            case 6: v = std::clamp(v0 + 0.2 * x() - 0.1, 0.0, 1.0); break;
            default: break;
        }
        n.Color = HSVToRGB(h, s, v);
        // Read back from the stored colour, so that Hue, Sat and Val agree with Color and not with
        // the values before conversion.
        RGBToHSV(n.Color, n.Hue, n.Sat, n.Val);
    }
}

void TGradientSrc::insertSnippet(const TGradientSrc& snippetIn, int index) {
    const std::vector<TGradNode> snippet = snippetIn.m_nodes;  // the snippet may be this gradient
    const int n = count();
    const int m = std::min(static_cast<int>(snippet.size()), kMaxSnippetNodes - n);
    if (m <= 0) return;
    const bool cut = m < static_cast<int>(snippet.size());
    // Needs at least one node, because an upper bound of -1 would make the clamp invalid.
    const int a = std::clamp(index, 0, n - 1);

    // After the last node a stand-in end node makes room for the snippet.
    const bool temporary = a == n - 1;
    if (temporary) {
        TGradNode t = m_nodes.back();
        t.Pos = 1.0001f;
        m_nodes.push_back(t);
    }
    // Spacing as if all n + m nodes were even. With n = 4, m = 3 and a = 1, b is 1/6: node 1 goes
    // to 1/6, node 2 to 5/6, and the snippet fills 2/6 to 4/6.
    const double b = 1.0 / (n + m - 1);
    if (a > 0) moveNodeRescale(0, a, static_cast<float>(a * b));
    if (a < count() - 2) moveNodeRescale(count() - 1, a + 1, static_cast<float>((a + m + 1) * b));

    const double c = m_nodes[static_cast<std::size_t>(a)].Pos + b;
    double d = b * (m - 1);
    // A shortened snippet is stretched so that its last kept node almost reaches the end of the
    // gap. The 0.001 also avoids dividing by zero when that node sits at 0.
    if (cut) d /= snippet[static_cast<std::size_t>(m - 1)].Pos + 0.001;
    for (int j = 0; j < m; ++j) {
        TGradNode node = snippet[static_cast<std::size_t>(j)];
        node.Pos = static_cast<float>(std::min(c + d * node.Pos, 1.0));
        // The search starts behind node a and goes past equal positions, so snippet nodes that
        // share a position keep their order.
        auto it = std::upper_bound(m_nodes.begin() + a + 1, m_nodes.end(), node.Pos,
                                   [](float v, const TGradNode& x) { return v < x.Pos; });
        m_nodes.insert(it, node);
    }
    if (temporary) {
        m_nodes.pop_back();
        m_nodes.back().Pos = 1;
    }
}

// When the snippet runs past the end, the tail from `index` on is replaced by the
// snippet laid over the rest of 0..1, so the nodes stay in order.
void TGradientSrc::pasteSnippetOver(const TGradientSrc& snippetIn, int index) {
    const std::vector<TGradNode> snippet = snippetIn.m_nodes;
    int n = count();
    const int a = std::clamp(index, 0, n - 1);
    const int m = std::min(static_cast<int>(snippet.size()), kMaxSnippetNodes - a);
    if (m < 2) return;
    const bool cut = m < static_cast<int>(snippet.size());
    if (a == n - 1) {
        TGradNode t = m_nodes.back();
        t.Pos = 1;
        m_nodes.push_back(t);
        ++n;
    }
    // If the snippet fits, it takes over the nodes in place and their positions stay, so the
    // snippet's own spacing is dropped.
    if (a + m <= n) {
        for (int j = 0; j < m; ++j) {
            TGradNode& dst = m_nodes[static_cast<std::size_t>(a + j)];
            const float pos = dst.Pos;
            dst = snippet[static_cast<std::size_t>(j)];
            dst.Pos = pos;
        }
        return;
    }
    m_nodes.erase(m_nodes.begin() + a + 1, m_nodes.end());
    // With a = 3 and m = 4 the snippet starts at 3/6 = 0.5 and covers 0.5 to 1. Node a serves only
    // to find that start; it is removed below and the first snippet node takes its place.
    if (a > 0) moveNodeRescale(0, a, static_cast<float>(a / (a + m - 1.0)));
    const double start = m_nodes[static_cast<std::size_t>(a)].Pos;
    double span = 1 - start;
    if (cut) span /= snippet[static_cast<std::size_t>(m - 1)].Pos + 0.001;
    m_nodes.pop_back();
    for (int j = 0; j < m; ++j) {
        TGradNode node = snippet[static_cast<std::size_t>(j)];
        node.Pos = static_cast<float>(std::clamp(start + span * node.Pos, start, 1.0));
        m_nodes.push_back(node);
    }
    // Rounding, or the 0.001 used for a shortened snippet, can leave the last node just below 1.
    m_nodes.back().Pos = 1;
}

}  // namespace kel
