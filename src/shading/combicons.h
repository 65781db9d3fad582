#pragma once

// Concentric-ring tiles ("Combicons"): each unit cell draws sets of concentric rings
// around centres on a 0..10 grid, chosen by a set number.
namespace kel {

struct TCombiconSettings {
    int Set = 30;
    int OptionA = 0;  // per-ring amplitude: 0 none, 1 random per cell, 2 by cell parity, 3 by ring index (mod 4)
    int OptionB = 0;  // ring width: 0 full, 1 thin, 2 thick, 3 every other ring (mod 4)
    int Flags = 4;    // 1: invert the rings, 4: sine profile instead of a triangle
};

inline constexpr int kCombiconInvert = 1;
inline constexpr int kCombiconSine = 4;

// Sets 0..29 draw one fixed centre list; 30..44 two lists together; 45..74 one of two
// lists by a cell parity; 75..77 by the cell's place in a 2 × 2 block; 78..97 lists
// drawn from the cell's seed; 98 three random centres; 99 one to six random centres;
// 100 and above the four corners. 0..1.
double Combicons(int set, int optionA, int optionB, double x, double y, int flags) noexcept;

inline double Combicons(const TCombiconSettings& s, double x, double y) noexcept {
    return Combicons(s.Set, s.OptionA, s.OptionB, x, y, s.Flags);
}

}  // namespace kel
