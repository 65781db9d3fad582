// GIMP gradients (".ggr"): segments with their own blending and colouring, read into
// node gradients by sampling, and node gradients written back as segments.

#include "gradients/exchange_text.h"
#include "gradients/gradient_exchange.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kel {

using namespace exchange;

namespace {

constexpr double kEpsilon = 1e-10;
constexpr double kPi = 3.14159265358979323846;
// Segment ends further apart than this are a gap, not a rounding difference.
constexpr double kJoinTolerance = 1e-4;

// GIMP's blending factors; `middle` and `pos` are fractions of the segment.
double linearFactor(double middle, double pos) {
    if (pos <= middle) return middle < kEpsilon ? 0.0 : 0.5 * pos / middle;
    pos -= middle;
    middle = 1.0 - middle;
    return middle < kEpsilon ? 1.0 : 0.5 + 0.5 * pos / middle;
}

double blendFactor(int blend, double middle, double pos) {
    switch (blend) {
        case 1: return std::pow(pos, std::log(0.5) / std::log(std::max(middle, kEpsilon)));
        case 2: return (std::sin(-kPi / 2.0 + kPi * linearFactor(middle, pos)) + 1.0) / 2.0;
        case 3: {
            const double p = linearFactor(middle, pos) - 1.0;
            return std::sqrt(std::max(0.0, 1.0 - p * p));
        }
        case 4: {
            const double p = linearFactor(middle, pos);
            return 1.0 - std::sqrt(std::max(0.0, 1.0 - p * p));
        }
        case 5: return pos >= middle ? 1.0 : 0.0;
        default: return linearFactor(middle, pos);
    }
}

// Hue in [0, 1).
void rgbToHsv(const double* c, double& h, double& s, double& v) {
    const double mx = std::max({c[0], c[1], c[2]});
    const double mn = std::min({c[0], c[1], c[2]});
    const double d = mx - mn;
    v = mx;
    s = mx > 0 ? d / mx : 0.0;
    h = 0;
    if (s == 0 || d == 0) return;
    if (c[0] == mx)
        h = (c[1] - c[2]) / d;
    else if (c[1] == mx)
        h = 2 + (c[2] - c[0]) / d;
    else
        h = 4 + (c[0] - c[1]) / d;
    h /= 6;
    if (h < 0) h += 1;
}

void hsvToRgb(double h, double s, double v, double* out) {
    if (s == 0) {
        out[0] = out[1] = out[2] = v;
        return;
    }
    double hue = h * 6;
    if (hue >= 6) hue = 0;
    const int i = static_cast<int>(std::floor(hue));
    const double f = hue - i;
    const double w = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    const double table[6][3] = {{v, t, w}, {q, v, w}, {w, v, t}, {w, q, v}, {t, w, v}, {v, w, q}};
    const int k = std::clamp(i, 0, 5);
    for (int c = 0; c < 3; ++c) out[c] = table[k][c];
}

void appendNumber(std::string& out, double v) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    out.append(buf, res.ptr);
}

std::string segmentLine(double left, double middle, double right, TColorRec a, TColorRec b, int blend,
                        int coloring) {
    std::string line;
    auto num = [&line](double v) {
        appendNumber(line, v);
        line += ' ';
    };
    num(left);
    num(middle);
    num(right);
    for (TColorRec c : {a, b}) {
        num(c.R / 255.0);
        num(c.G / 255.0);
        num(c.B / 255.0);
        num(1.0);
    }
    line += std::to_string(blend) + " " + std::to_string(coloring) + " 0 0\n";
    return line;
}

std::string quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '\'';
    out += s;
    out += '\'';
    return out;
}

int channel(TColorRec c, int k) { return k == 0 ? c.R : k == 1 ? c.G : c.B; }

// Greedy linear pieces through table entries [from, to] (inclusive) that stay within
// one level of every entry; returns the entry indices of the piece ends. A piece spans
// at most kMaxPieceEntries entries: each candidate end checks every entry before it, so
// unbounded pieces made a long nearly straight stretch cubic in the table size.
constexpr int kMaxPieceEntries = 256;

std::vector<int> linearPieces(const std::vector<TColorRec>& table, int from, int to) {
    std::vector<int> ends{from};
    int a = from;
    while (a < to) {
        int best = a + 1;
        const int last = std::min(to, a + kMaxPieceEntries);
        for (int b = a + 2; b <= last; ++b) {
            bool ok = true;
            for (int i = a + 1; i < b && ok; ++i) {
                const double u = static_cast<double>(i - a) / (b - a);
                for (int k = 0; k < 3 && ok; ++k) {
                    const double v = channel(table[a], k) + (channel(table[b], k) - channel(table[a], k)) * u;
                    ok = std::abs(v - channel(table[i], k)) <= 1.0;
                }
            }
            if (!ok) break;
            best = b;
        }
        ends.push_back(best);
        a = best;
    }
    return ends;
}

// The GIMP colouring that draws a hue-mode segment of Kel exactly, or -1.
int hueColoring(const TGradNode& l, const TGradNode& s) {
    float h1, s1, v1, h2, s2, v2;
    RGBToHSV(l.Color, h1, s1, v1);
    RGBToHSV(s.Color, h2, s2, v2);
    double d = h2 - h1;
    switch (l.ColorMode) {
        case 1:
            if (h1 + 180 < h2) d -= 360;
            else if (h2 < h1 - 180) d += 360;
            break;
        case 2:
            if (h1 - 180 < h2 && h2 <= h1) d += 360;
            else if (h1 <= h2 && h2 < h1 + 180) d -= 360;
            break;
        case 3:
            if (h1 > h2) d += 360;
            break;
        case 4:
            if (h1 < h2) d -= 360;
            break;
        default: return -1;
    }
    // GIMP turns a full circle between equal hues; Kel keeps the hue.
    if (std::abs(d) < 1e-6) return -1;
    return d > 0 ? 1 : 2;
}

}  // namespace

bool ParseGgr(std::string_view text, const std::string& fileName, TGgrGradient& out, std::string& error) {
    std::vector<TLine> lines;
    if (!SplitLines(text, fileName, lines, error)) return false;
    // Blank lines carry nothing; GIMP writes none.
    std::erase_if(lines, [](const TLine& l) { return Trim(l.Text).empty(); });
    std::size_t i = 0;
    if (lines.empty() || Trim(lines[0].Text) != "GIMP Gradient") {
        error = LineError(fileName, lines.empty() ? 1 : lines[0].Number,
                          "not a GIMP gradient (the first line must be \"GIMP Gradient\")");
        return false;
    }
    ++i;
    TGgrGradient g;
    if (i < lines.size() && Trim(lines[i].Text).starts_with("Name:")) {
        g.Name = SanitizePresetName(Trim(lines[i].Text).substr(5));
        ++i;
    }
    long long count = 0;
    if (i >= lines.size() || !ParseInt(Trim(lines[i].Text), count) || count < 1 || count > kMaxGgrSegments) {
        error = LineError(fileName, i < lines.size() ? lines[i].Number : lines.back().Number + 1,
                          "expected the segment count, a whole number from 1 to " + std::to_string(kMaxGgrSegments));
        return false;
    }
    const int lineCount = i < lines.size() ? lines[i].Number : 0;
    ++i;
    if (lines.size() - i < static_cast<std::size_t>(count)) {
        error = LineError(fileName, lineCount,
                          "the file announces " + std::to_string(count) + " segments but holds " +
                              std::to_string(lines.size() - i));
        return false;
    }
    for (long long k = 0; k < count; ++k, ++i) {
        const TLine& line = lines[i];
        auto fail = [&](const std::string& what) {
            error = LineError(fileName, line.Number, "segment " + std::to_string(k + 1) + ": " + what);
            return false;
        };
        const auto words = Words(line.Text);
        if (words.size() != 11 && words.size() != 13 && words.size() != 15)
            return fail("expected 13 or 15 numbers, found " + std::to_string(words.size()));
        double v[11];
        for (int w = 0; w < 11; ++w)
            if (!ParseReal(words[static_cast<std::size_t>(w)], v[w]))
                return fail(quoted(words[static_cast<std::size_t>(w)]) + " is not a number");
        long long kinds[4] = {0, 0, 0, 0};
        for (std::size_t w = 11; w < words.size(); ++w)
            if (!ParseInt(words[w], kinds[w - 11]))
                return fail(quoted(words[w]) + " is not a whole number");
        TGgrSegment s;
        s.Left = v[0];
        s.Middle = v[1];
        s.Right = v[2];
        if (!(s.Left >= -kJoinTolerance && s.Left <= s.Middle && s.Middle <= s.Right &&
              s.Right <= 1 + kJoinTolerance))
            return fail("positions must run 0 <= left <= middle <= right <= 1");
        const double expectedLeft = k == 0 ? 0.0 : g.Segments.back().Right;
        if (std::abs(s.Left - expectedLeft) > kJoinTolerance)
            return fail(k == 0 ? "the first segment does not start at 0"
                               : "the segment does not start where the one before ends");
        s.Left = expectedLeft;
        s.Middle = std::clamp(s.Middle, s.Left, std::max(s.Left, s.Right));
        s.Right = std::clamp(s.Right, s.Left, 1.0);
        for (int c = 0; c < 4; ++c) {
            s.L[c] = std::clamp(v[3 + c], 0.0, 1.0);
            s.R[c] = std::clamp(v[7 + c], 0.0, 1.0);
        }
        if (kinds[0] < 0 || kinds[0] > 5) return fail("blending " + std::to_string(kinds[0]) + " is not 0 to 5");
        if (kinds[1] < 0 || kinds[1] > 2) return fail("colouring " + std::to_string(kinds[1]) + " is not 0 to 2");
        for (int e = 2; e < 4; ++e)
            if (kinds[e] < 0 || kinds[e] > 4)
                return fail("end colour type " + std::to_string(kinds[e]) + " is not 0 to 4");
        s.Blend = static_cast<int>(kinds[0]);
        s.Coloring = static_cast<int>(kinds[1]);
        // Ends that follow the painting colours take GIMP's defaults, black and white.
        for (int e = 0; e < 2; ++e) {
            double* c = e == 0 ? s.L : s.R;
            const long long type = kinds[2 + e];
            if (type == 1 || type == 2) c[0] = c[1] = c[2] = 0;
            if (type == 3 || type == 4) c[0] = c[1] = c[2] = 1;
            if (type == 2 || type == 4) c[3] = 0;
        }
        g.Segments.push_back(s);
    }
    if (std::abs(g.Segments.back().Right - 1.0) > kJoinTolerance) {
        error = LineError(fileName, lines[i - 1].Number, "the last segment does not end at 1");
        return false;
    }
    g.Segments.back().Right = 1.0;
    if (i < lines.size()) {
        error = LineError(fileName, lines[i].Number, "text after the last segment");
        return false;
    }
    out = std::move(g);
    return true;
}

void EvaluateGgr(const TGgrGradient& g, double t, double rgb[3]) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    if (g.Segments.empty()) return;
    t = std::clamp(t, 0.0, 1.0);
    // The first segment holding t: at a shared end the left segment wins.
    const TGgrSegment* seg = &g.Segments.back();
    for (const auto& s : g.Segments)
        if (t >= s.Left && t <= s.Right) {
            seg = &s;
            break;
        }
    const double len = seg->Right - seg->Left;
    double middle = 0.5, pos = 0.5;
    if (len >= kEpsilon) {
        middle = (seg->Middle - seg->Left) / len;
        pos = (t - seg->Left) / len;
    }
    const double f = blendFactor(seg->Blend, middle, std::clamp(pos, 0.0, 1.0));
    if (seg->Coloring == 0) {
        for (int c = 0; c < 3; ++c) rgb[c] = seg->L[c] + (seg->R[c] - seg->L[c]) * f;
        return;
    }
    double h0, s0, v0, h1, s1, v1;
    rgbToHsv(seg->L, h0, s0, v0);
    rgbToHsv(seg->R, h1, s1, v1);
    const double s = s0 + (s1 - s0) * f;
    const double v = v0 + (v1 - v0) * f;
    double h;
    if (seg->Coloring == 1) {
        if (h0 < h1) {
            h = h0 + (h1 - h0) * f;
        } else {
            h = h0 + (1.0 - (h0 - h1)) * f;
            if (h > 1.0) h -= 1.0;
        }
    } else {
        if (h1 < h0) {
            h = h0 - (h0 - h1) * f;
        } else {
            h = h0 - (1.0 - (h1 - h0)) * f;
            if (h < 0.0) h += 1.0;
        }
    }
    hsvToRgb(h, s, v, rgb);
}

namespace {

long levelOf(double v) { return std::lrint(std::clamp(v, 0.0, 1.0) * 255.0); }

// The integer blend the gradient sampler uses between two plain nodes.
TColorRec samplerBlend(TColorRec a, TColorRec b, double x) {
    const long c = std::lrint(std::clamp(x, 0.0, 1.0) * 256.0);
    const long r = a.R + ((c * (b.R - a.R)) >> 8);
    const long g = a.G + ((c * (b.G - a.G)) >> 8);
    const long bl = a.B - ((c * (a.B - b.B) + 255) >> 8);
    return MakeColor(static_cast<int>(std::clamp(r, 0L, 255L)), static_cast<int>(std::clamp(g, 0L, 255L)),
                     static_cast<int>(std::clamp(bl, 0L, 255L)));
}

bool withinLevel(TColorRec c, const TColorRec& target) {
    return std::abs(c.R - target.R) <= 1 && std::abs(c.G - target.G) <= 1 && std::abs(c.B - target.B) <= 1;
}

}  // namespace

TGradientSrc GgrToGradient(const TGgrGradient& g) {
    // Nodes sit on the 0.001 grid that gradient texts store, so the stored gradient
    // is the converted one; the 400 samples judge every choice.
    constexpr int n = kGgrCheckSamples;
    constexpr int grid = 1000;
    auto colorAt = [&g](double t) {
        double rgb[3];
        EvaluateGgr(g, t, rgb);
        return MakeColor(levelOf(rgb[0]), levelOf(rgb[1]), levelOf(rgb[2]));
    };
    auto sampleT = [](int k) { return static_cast<double>(k) / (n - 1); };
    auto gridPos = [](int q) { return static_cast<float>(static_cast<double>(q) / grid); };
    std::vector<TColorRec> target(n);
    for (int k = 0; k < n; ++k) target[static_cast<std::size_t>(k)] = colorAt(sampleT(k));

    // The samples a segment (pa, pb] covers, as the sampler assigns them.
    auto firstSampleAfter = [&](double p) {
        int k = static_cast<int>(std::floor(p * (n - 1)));
        while (k < n && !(sampleT(k) > p)) ++k;
        while (k > 0 && sampleT(k - 1) > p) --k;
        return k;
    };
    auto fits = [&](float pa, TColorRec ca, float pb, TColorRec cb) {
        for (int k = firstSampleAfter(pa); k < n && sampleT(k) <= pb; ++k) {
            const double f = (sampleT(k) - pa) / (static_cast<double>(pb) - pa);
            if (!withinLevel(samplerBlend(ca, cb, f), target[static_cast<std::size_t>(k)])) return false;
        }
        return true;
    };
    // A node may take the colour at its position, hold the colour of the sample just
    // before or after it (so a jump between two samples stays sharp), or take the
    // colour that makes the blend meet the last sample it spans exactly (so a curve
    // that starts or ends vertically is followed).
    auto options = [&](int qa, TColorRec ca, int q, TColorRec out[4]) {
        const double pa = gridPos(qa), p = gridPos(q);
        const int after = std::min(firstSampleAfter(p), n - 1);
        const int before = std::max(after - 1, 0);
        out[0] = colorAt(p);
        out[1] = target[static_cast<std::size_t>(before)];
        out[2] = target[static_cast<std::size_t>(after)];
        out[3] = out[0];
        const double f = (sampleT(before) - pa) / (p - pa);
        if (sampleT(before) > pa && f > 0.05) {
            const TColorRec t = target[static_cast<std::size_t>(before)];
            auto solve = [f](int from, int to) {
                return static_cast<int>(std::clamp(std::lrint(from + (to - from) / f), 0L, 255L));
            };
            out[3] = MakeColor(solve(ca.R, t.R), solve(ca.G, t.G), solve(ca.B, t.B));
        }
    };

    struct TChosen {
        int Q;
        TColorRec Color;
    };
    std::vector<TChosen> chosen{{0, target.front()}};
    int a = 0;
    int edgeAt = -1;  // where a hard edge was put, so each position gets at most one
    while (a < grid) {
        const TColorRec ca = chosen.back().Color;
        // A node's own colour as far as it reaches; a held colour only where its own
        // colour cannot span one more sample (a jump), and the solved colour, which
        // may overshoot, only where neither can.
        auto farthest = [&](int from, int to) {
            TChosen best{-1, ca};
            for (int b = a + 1; b <= grid; ++b) {
                TColorRec opts[4];
                options(a, ca, b, opts);
                if (b == grid) opts[0] = opts[1] = opts[2] = opts[3] = target.back();
                bool any = false;
                for (int o = from; o <= to && !any; ++o) {
                    if (fits(gridPos(a), ca, gridPos(b), opts[o])) {
                        best = {b, opts[o]};
                        any = true;
                    }
                }
                // Past a sample that no colour can reach, further nodes cannot help.
                if (!any && b > a + 1 && firstSampleAfter(gridPos(b - 1)) != firstSampleAfter(gridPos(b))) break;
            }
            return best;
        };
        TChosen best = farthest(0, 0);
        if (best.Q < 0) best = farthest(1, 2);
        if (best.Q < 0) best = farthest(3, 3);
        if (best.Q < 0 && edgeAt != a) {
            // The colour the last node took to fit its span (held or overshooting), or a
            // curve that turns between two grid positions, may leave the next sample out
            // of reach of any blend: restart at the next sample's own colour, as a hard
            // edge the sampler keeps, from which holding that colour reaches it.
            const int next = std::min(firstSampleAfter(gridPos(a)), n - 1);
            const TColorRec own = target[static_cast<std::size_t>(next)];
            if (!(own == ca)) {
                chosen.push_back({a, own});
                edgeAt = a;
                continue;
            }
        }
        if (best.Q < 0) {
            TColorRec opts[4];
            options(a, ca, a + 1, opts);
            best = {a + 1, a + 1 == grid ? target.back() : opts[3]};
        }
        chosen.push_back(best);
        a = best.Q;
    }

    TGradientSrc out;
    out.node(0).Color = chosen.front().Color;
    out.node(1).Color = chosen.back().Color;
    for (std::size_t j = 1; j + 1 < chosen.size(); ++j) out.addNode(chosen[j].Color, gridPos(chosen[j].Q));
    return out;
}

bool ReadGgrGradient(std::string_view text, const std::string& fileName, TNamedGradient& out,
                     std::string& error) {
    TGgrGradient g;
    if (!ParseGgr(text, fileName, g, error)) return false;
    out.Name = g.Name;
    out.Gradient = GgrToGradient(g);
    return true;
}

std::string WriteGgrGradient(const std::string& name, const TGradientSrc& gradient) {
    std::vector<std::string> segments;
    std::vector<TColorRec> table;  // sampled only when a segment needs it
    constexpr int tableSize = kRegionGradientSize;
    auto tableIndex = [](double p) { return static_cast<int>(std::lrint(p * (tableSize - 1))); };
    const auto& nodes = gradient.nodes();
    const int n = gradient.count();
    const double first = nodes.front().Pos, last = nodes.back().Pos;
    auto sampled = [&] {
        if (table.empty()) {
            table.resize(tableSize);
            gradient.sampleInto(table.data(), tableSize);
        }
    };
    // Before the first node and after the last the gradient wraps from its last node to its
    // first, so those stretches are copied from the sampled table rather than assumed flat.
    auto tableSegments = [&](double a, double b) {
        sampled();
        const int from = tableIndex(a), to = tableIndex(b);
        if (to <= from) {
            segments.push_back(segmentLine(a, (a + b) / 2, b, table[static_cast<std::size_t>(from)],
                                           table[static_cast<std::size_t>(to)], 0, 0));
            return;
        }
        const auto ends = linearPieces(table, from, to);
        for (std::size_t j = 0; j + 1 < ends.size(); ++j) {
            const double pa = j == 0 ? a : static_cast<double>(ends[j]) / (tableSize - 1);
            const double pb = j + 2 == ends.size() ? b : static_cast<double>(ends[j + 1]) / (tableSize - 1);
            segments.push_back(segmentLine(pa, (pa + pb) / 2, pb, table[static_cast<std::size_t>(ends[j])],
                                           table[static_cast<std::size_t>(ends[j + 1])], 0, 0));
        }
    };
    if (first > 0) tableSegments(0, first);
    for (int i = 0; i + 1 < n; ++i) {
        const TGradNode& l = nodes[static_cast<std::size_t>(i)];
        const TGradNode& s = nodes[static_cast<std::size_t>(i + 1)];
        const double a = l.Pos, b = s.Pos;
        if (!(b > a)) continue;  // a hard edge: the next segment starts with its own colour
        const bool simple = l.Ghost == 0 && s.Ghost == 0 && !l.hasModifiers() && l.Freq == 0;
        const bool centred = std::abs(l.Mid - 0.5f) < 5e-4f;
        int blend = -1;
        if (simple && (l.Interp == 0 || l.Amount <= 0.00001f)) blend = centred ? 0 : 1;
        else if (simple && l.Interp == 1 && centred && l.Amount >= 0.99999f) blend = 2;
        int coloring = l.ColorMode == 0 ? 0 : hueColoring(l, s);
        if (blend >= 0 && coloring >= 0) {
            segments.push_back(segmentLine(a, a + (b - a) * l.Mid, b, l.Color, s.Color, blend, coloring));
            continue;
        }
        sampled();
        const int from = tableIndex(a), to = tableIndex(b);
        if (to <= from) {  // narrower than a table step
            segments.push_back(segmentLine(a, (a + b) / 2, b, l.Color, table[static_cast<std::size_t>(to)], 0, 0));
            continue;
        }
        const auto ends = linearPieces(table, from, to);
        for (std::size_t j = 0; j + 1 < ends.size(); ++j) {
            const double pa = j == 0 ? a : static_cast<double>(ends[j]) / (tableSize - 1);
            const double pb = j + 2 == ends.size() ? b : static_cast<double>(ends[j + 1]) / (tableSize - 1);
            const TColorRec ca = j == 0 ? l.Color : table[static_cast<std::size_t>(ends[j])];
            const TColorRec cb = table[static_cast<std::size_t>(ends[j + 1])];
            segments.push_back(segmentLine(pa, (pa + pb) / 2, pb, ca, cb, 0, 0));
        }
    }
    if (last < 1) tableSegments(last, 1);
    if (segments.empty())  // every node at one position
        segments.push_back(segmentLine(0, 0.5, 1, nodes.front().Color, nodes.back().Color, 0, 0));
    std::string out = "GIMP Gradient\nName: " + SanitizePresetName(name) + "\n" + std::to_string(segments.size()) + "\n";
    for (const auto& s : segments) out += s;
    return out;
}

}  // namespace kel
