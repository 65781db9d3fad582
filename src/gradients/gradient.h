#pragma once

// Gradients: the editable node list and its sampled lookup table.
//
// Usage:
//   TGradientSrc src;                                   // white at 0, (63,63,63) at 1
//   std::string err;
//   if (!src.readText(text, false, &err)) { ... }       // src unchanged on failure
//   TFGradient table(4000, &src);                       // 4000 region, 1000 fog/material
//   table.Refresh();                                    // after every change of src
//   TColorRec c = table.LookupFrac(0.25);               // per pixel: no allocation
//   std::string saved = src.writeText();                // one-line GradientText
//
// Colours in memory are R*65536 + G*256 + B (TColorRec holds the bytes B, G, R);
// gradient texts store B*65536 + G*256 + R. Refresh writes the existing table in
// place, so a reader never sees freed memory, only possibly a mixed table; callers
// that need a consistent picture refresh while no worker reads the table.

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

// Three bytes in picture-row order.
struct TColorRec {
    std::uint8_t B = 0;
    std::uint8_t G = 0;
    std::uint8_t R = 0;
    friend bool operator==(const TColorRec&, const TColorRec&) = default;
};
static_assert(sizeof(TColorRec) == 3);

constexpr TColorRec MakeColor(int r, int g, int b) noexcept {
    return TColorRec{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                     static_cast<std::uint8_t>(r)};
}
// R*65536 + G*256 + B.
constexpr std::int32_t ColorToInt(TColorRec c) noexcept { return (c.R << 16) | (c.G << 8) | c.B; }
constexpr TColorRec ColorFromInt(std::int32_t v) noexcept {
    return MakeColor((v >> 16) & 255, (v >> 8) & 255, v & 255);
}
// The operating system's colour value B*65536 + G*256 + R, as stored in files.
constexpr std::int32_t ColorToOS(TColorRec c) noexcept { return (c.B << 16) | (c.G << 8) | c.R; }
constexpr TColorRec ColorFromOS(std::int32_t v) noexcept {
    return MakeColor(v & 255, (v >> 8) & 255, (v >> 16) & 255);
}

// Hue in degrees [0, 360), saturation and value in [0, 1].
void RGBToHSV(TColorRec c, float& hue, float& sat, float& val) noexcept;
// Hue is wrapped into [0, 360]; values beyond [0, 1] are clamped channel-wise.
TColorRec HSVToRGB(double hue, double sat, double val) noexcept;

inline constexpr int kInterpCount = 18;
inline constexpr int kColorModeCount = 5;
inline constexpr int kMaxFreq = 64;
inline constexpr float kMaxMod = 9.99f;
// No producer makes more than 512 nodes; texts claiming more than this are refused.
inline constexpr int kMaxGradientNodes = 4096;
// Snippets never grow a gradient beyond this.
inline constexpr int kMaxSnippetNodes = 512;
// Table sizes used by the engine.
inline constexpr int kRegionGradientSize = 4000;
inline constexpr int kSmallGradientSize = 1000;

extern const char* const kInterpNames[kInterpCount];        // "Linear" .. "Folds"
extern const char* const kColorModeNames[kColorModeCount];  // "RGB", "Hue<", "Hue>", "Hue+", "Hue-"

// Segment shape number `interp` (0..17) of x; unknown numbers act as "Linear".
double InterpShape(int interp, double x) noexcept;

// One node. Its settings describe the segment to its right.
struct TGradNode {
    float Pos = 0;
    float Mid = 0.5f;
    float Ghost = 0;
    float Amount = 1;
    float ModR = 0;
    float ModG = 0;
    float ModB = 0;
    std::int32_t Freq = 0;
    std::int32_t Interp = 0;
    std::int32_t ColorMode = 0;
    TColorRec Color;
    // Derived before sampling.
    float Hue = 0;
    float Sat = 0;
    float Val = 0;
    std::uint8_t HasMods = 0;

    bool hasModifiers() const noexcept { return ModR != 0 || ModG != 0 || ModB != 0; }
    // Everything but Pos and Color (and the colour's derived HSV).
    void copySettingsFrom(const TGradNode& other) noexcept;

    friend bool operator==(const TGradNode&, const TGradNode&) = default;
};

using TGradientRandom = std::mt19937;

class TGradientSrc {
public:
    TGradientSrc();  // white at 0, (63, 63, 63) at 1

    // Randomisation rule numbers (hue, saturation, value), kept for the randomiser.
    int HueRule = 0;
    int SatRule = 0;
    int ValRule = 0;

    int count() const noexcept { return static_cast<int>(m_nodes.size()); }
    const std::vector<TGradNode>& nodes() const noexcept { return m_nodes; }
    // Direct field access; move nodes with setNodePos so the order stays sorted.
    TGradNode& node(int i) { return m_nodes.at(static_cast<std::size_t>(i)); }
    const TGradNode& node(int i) const { return m_nodes.at(static_cast<std::size_t>(i)); }

    // A compact gradient is written as version 8 and never uses colour modes.
    bool compact() const noexcept { return m_compact; }
    void setCompact(bool on) noexcept;

    // second colour at 0, first at 1.
    void setTwoColors(TColorRec first, TColorRec second);
    void setTwoColorsShaped(int freq, float amount, float mid, TColorRec first, TColorRec second);
    void resetWhite(int n);
    // Plain node in Pos order; returns its index, or -1 at kMaxGradientNodes.
    int addNode(TColorRec color, float pos);
    // Whole node: near 0 replaces node 0, near 1 the last node; returns its index.
    int insertNodeRecord(const TGradNode& n);
    int setNodePos(int index, float pos);
    void moveNodeRescale(int from, int to, float pos);
    bool deleteNode(int index);
    bool deleteNodeCloseGap(int index);
    bool trimLeft(int index);
    bool trimRight(int index);
    void copyFrom(const TGradientSrc& other);
    void equaliseSpacing();
    void copyNodeTypeToAll(int index);
    void inheritSettings(int index);
    void reverseColors();
    void mirrorPositions();
    void reverseSettings();
    void reverseGradient();  // reverse colours, mirror positions, reverse settings
    void shuffleColors(TGradientRandom& rng);
    void randomisePositions(double strength, TGradientRandom& rng);
    // New colours by hue, saturation and value rules (0 keeps the component, 1..7);
    // the rules are stored in HueRule, SatRule, ValRule.
    void randomiseColors(int hueRule, int satRule, int valRule, TGradientRandom& rng);
    // Lays the snippet's nodes in after node `index`, spacing all nodes evenly around it.
    void insertSnippet(const TGradientSrc& snippet, int index);
    // Overwrites the nodes from `index` on with the snippet's nodes.
    void pasteSnippetOver(const TGradientSrc& snippet, int index);

    bool usesColorModes() const noexcept;
    bool isPlain() const noexcept;

    // Sets HasMods and, when colour modes are used, Hue/Sat/Val of every node.
    void updateDerived() noexcept;
    // Fills n >= 2 entries; does not modify the gradient.
    void sampleInto(TColorRec* table, int n) const;

    // One-line GradientText; every token is followed by a blank.
    std::string writeText() const;
    // Accepts versions 8 to 11. On failure returns false, fills *error when given,
    // and leaves the gradient unchanged. `fast` skips the detail fields of large
    // gradients (more than 100 nodes).
    bool readText(std::string_view text, bool fast = false, std::string* error = nullptr);

    // Keeps the nodes needed to stay within `tolerance` (in the space 10*Pos, R, G, B
    // with channels scaled to 0..1); `into` receives them.
    void simplify(TGradientSrc& into, double tolerance) const;

private:
    void sortNodes();
    void setNodes(std::vector<TGradNode> nodes) { m_nodes = std::move(nodes); }

public:
    friend bool operator==(const TGradientSrc&, const TGradientSrc&) = default;

private:

    std::vector<TGradNode> m_nodes;
    bool m_compact = false;
};

// A sampled gradient: a fixed-size table and a fast interpolating lookup.
class TFGradient {
public:
    explicit TFGradient(int size, const TGradientSrc* source = nullptr);

    int size() const noexcept { return m_size; }
    const TColorRec* table() const noexcept { return m_table.data(); }
    const TGradientSrc* source() const noexcept { return m_source; }
    void setSource(const TGradientSrc* source) noexcept { m_source = source; }

    // Samples the source into the table (in place); nothing without a source.
    void Refresh();

    // x in [0, 1]; below 0 (or NaN) gives the first entry, from 1 on the last.
    TColorRec LookupFrac(double x) const noexcept {
        const float a = static_cast<float>(m_last * x);
        if (!(a > 0.0f)) return m_table[0];
        if (!(a < m_last)) return m_table[m_size - 1];
        const long i = std::lrint(static_cast<double>(a) - 0.4999999);
        if (i >= m_size - 1) return m_table[m_size - 1];
        const double w = static_cast<double>(a) - static_cast<double>(i);
        const TColorRec& e0 = m_table[static_cast<std::size_t>(i)];
        const TColorRec& e1 = m_table[static_cast<std::size_t>(i) + 1];
        return TColorRec{mix(e0.B, e1.B, w), mix(e0.G, e1.G, w), mix(e0.R, e1.R, w)};
    }
    // Entry min(i, N - 1); negative indices give entry 0.
    TColorRec LookupIndex(int i) const noexcept {
        if (i >= m_size) return m_table[m_size - 1];
        return m_table[i > 0 ? static_cast<std::size_t>(i) : 0];
    }

private:
    static std::uint8_t mix(std::uint8_t a, std::uint8_t b, double w) noexcept {
        return static_cast<std::uint8_t>(std::lrint(a + (static_cast<int>(b) - a) * w));
    }

    int m_size;
    float m_last;
    std::vector<TColorRec> m_table;
    const TGradientSrc* m_source;
};

// An owning list of gradients (snippets, preset previews).
class TCustGradientList {
public:
    int count() const noexcept { return static_cast<int>(m_items.size()); }
    // Takes ownership; returns the new index.
    int add(std::unique_ptr<TGradientSrc> gradient);
    int add(const TGradientSrc& gradient);  // adds a copy
    TGradientSrc& get(int i) { return *m_items.at(static_cast<std::size_t>(i)); }
    const TGradientSrc& get(int i) const { return *m_items.at(static_cast<std::size_t>(i)); }
    void remove(int i);
    void clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TGradientSrc>> m_items;
};

}  // namespace kel
