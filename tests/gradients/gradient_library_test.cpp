// The shipped gradient library: every entry reads, is written back unchanged, shows
// a gradient worth choosing, and the perceptual maps match their published colours.

#include "gradients/gradient.h"
#include "gradients/gradient_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kel {
namespace {

// One "name=text" line of the preset file. Category comes from the last [section] header above it,
// and Line counts from 1 with blank and comment lines included, so a failure message points at the
// real line.
struct TEntry {
    std::string Category, Name, Text;
    int Line = 0;
};

class GradientLibrary : public testing::Test {
protected:
    // Runs once, before the first test of the suite, and fills both statics. The tests only read
    // them, so pointers into s_entries stay valid.
    static void SetUpTestSuite() {
        // Binary mode keeps every CR in s_text, which the line-ending check in LayoutAndCategories
        // depends on.
        std::ifstream in(std::string(KEL_PRESET_DATA) + "/KelSystem.pcg", std::ios::binary);
        ASSERT_TRUE(in) << "KelSystem.pcg is missing";
        std::stringstream ss;
        ss << in.rdbuf();
        s_text = ss.str();
        std::string category;
        std::size_t pos = 0;
        int line = 0;
        while (pos < s_text.size()) {
            ++line;
            std::size_t end = s_text.find('\n', pos);
            // A last line without LF runs to the end of the text; pos then becomes size + 1 and
            // the loop stops.
            if (end == std::string::npos) end = s_text.size();
            std::string l = s_text.substr(pos, end - pos);
            pos = end + 1;
            if (!l.empty() && l.back() == '\r') l.pop_back();
            if (l.empty() || l.front() == ';') continue;
            if (l.front() == '[' && l.back() == ']') {
                category = l.substr(1, l.size() - 2);
                continue;
            }
            // The split is at the first '=', so any further '=' stays in Text.
            const auto eq = l.find('=');
            ASSERT_NE(eq, std::string::npos) << "line " << line;
            s_entries.push_back({category, l.substr(0, eq), l.substr(eq + 1), line});
        }
    }

    static std::vector<TColorRec> table(const TEntry& e) {
        TGradientSrc g;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(g.readText(e.Text)) << e.Name;
        std::vector<TColorRec> t(400);
        g.sampleInto(t.data(), 400);
        return t;
    }

    // Returns the first entry of that name in file order, whatever its category, or null when
    // there is none.
    static const TEntry* find(const std::string& name) {
        for (const auto& e : s_entries)
            if (e.Name == name) return &e;
        return nullptr;
    }

    static inline std::string s_text;
    static inline std::vector<TEntry> s_entries;
};

TEST_F(GradientLibrary, LayoutAndCategories) {
    // CR LF throughout.
    for (std::size_t i = 0; i < s_text.size(); ++i) {
        if (s_text[i] == '\n') {
            ASSERT_TRUE(i > 0 && s_text[i - 1] == '\r') << "bare LF at byte " << i;
        }
    }
    EXPECT_GE(s_entries.size(), 60u);
    std::map<std::string, int> perCategory;
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& e : s_entries) {
        ++perCategory[e.Category];
        // The key is the pair, so a name may appear in two categories but not twice in one.
        EXPECT_TRUE(seen.insert({e.Category, e.Name}).second) << "duplicate " << e.Name;
        EXPECT_EQ(SanitizePresetName(e.Name), e.Name) << "line " << e.Line;
    }
    // operator[] yields 0 for an absent category, so a missing or renamed section fails the count
    // instead of going unnoticed.
    for (const char* c : {"Classic Fractal", "Natural", "Metals", "Neon", "Pastel", "Monochrome", "Diverging",
                          "Perceptually Uniform"})
        EXPECT_GE(perCategory[c], 5) << c;
}

TEST_F(GradientLibrary, EveryEntryReadsAndWritesBackUnchanged) {
    for (const auto& e : s_entries) {
        TGradientSrc g;
        std::string error;
        ASSERT_TRUE(g.readText(e.Text, false, &error)) << e.Name << " (line " << e.Line << "): " << error;
        // Exact string equality: the stored text must already have the form that writeText
        // produces, down to the number formatting.
        EXPECT_EQ(g.writeText(), e.Text) << e.Name;
        EXPECT_LE(g.count(), kMaxSnippetNodes) << e.Name;
        EXPECT_FLOAT_EQ(g.node(0).Pos, 0.0f) << e.Name;
        EXPECT_FLOAT_EQ(g.node(g.count() - 1).Pos, 1.0f) << e.Name;
    }
}

TEST_F(GradientLibrary, EveryGradientShowsColourAndDiffersFromTheOthers) {
    std::vector<std::vector<TColorRec>> tables;
    for (const auto& e : s_entries) {
        const auto t = table(e);
        // The widest channel range: hue-only pastels count as much as dark-to-light ramps.
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        // The ranges start inverted so that the first sample sets both ends. A run from (255, 180,
        // 180) to (180, 255, 180) scores 75 and passes.
        for (const auto& c : t) {
            const int v[3] = {c.R, c.G, c.B};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], v[k]);
                hi[k] = std::max(hi[k], v[k]);
            }
        }
        EXPECT_GE(std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}), 40) << e.Name << " is nearly flat";
        // Comparing with the earlier tables checks each pair once. tables[j] belongs to
        // s_entries[j] because tables are pushed in entry order. One channel differing by 25 at a
        // single sample is enough to pass.
        for (std::size_t j = 0; j < tables.size(); ++j) {
            int diff = 0;
            for (std::size_t k = 0; k < t.size(); ++k)
                diff = std::max({diff, std::abs(t[k].R - tables[j][k].R), std::abs(t[k].G - tables[j][k].G),
                                 std::abs(t[k].B - tables[j][k].B)});
            EXPECT_GT(diff, 24) << e.Name << " looks like " << s_entries[j].Name;
        }
        tables.push_back(t);
    }
}

TEST_F(GradientLibrary, PerceptualMapsMatchTheirPublishedColours) {
    struct Anchor {
        const char* name;
        int rgb[3][3];  // at 0, 0.5 and 1
    };
    const Anchor anchors[] = {
        {"Viridis", {{68, 1, 84}, {33, 145, 140}, {253, 231, 37}}},
        {"Magma", {{0, 0, 4}, {183, 55, 121}, {252, 253, 191}}},
        {"Inferno", {{0, 0, 4}, {188, 55, 84}, {252, 255, 164}}},
        {"Plasma", {{13, 8, 135}, {204, 71, 120}, {240, 249, 33}}},
        {"Cividis", {{0, 34, 78}, {124, 123, 120}, {254, 232, 56}}},
    };
    for (const auto& a : anchors) {
        const TEntry* e = find(a.name);
        ASSERT_NE(e, nullptr) << a.name;
        // find ignores categories, so a same-named entry earlier in the file would be picked up
        // and fail here.
        EXPECT_EQ(e->Category, "Perceptually Uniform");
        TGradientSrc g;
        ASSERT_TRUE(g.readText(e->Text));
        TFGradient f(kRegionGradientSize, &g);
        f.Refresh();
        for (int k = 0; k < 3; ++k) {
            const TColorRec c = f.LookupFrac(k * 0.5);
            EXPECT_NEAR(c.R, a.rgb[k][0], 3) << a.name << " at " << k * 0.5;
            EXPECT_NEAR(c.G, a.rgb[k][1], 3) << a.name << " at " << k * 0.5;
            EXPECT_NEAR(c.B, a.rgb[k][2], 3) << a.name << " at " << k * 0.5;
        }
    }
}

}  // namespace
}  // namespace kel
