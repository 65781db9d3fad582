#pragma once

// Compact parameter strings: one line holding one parameter group of a document, the
// values of preset files, default colour schemes and the start-up lighting.
//
//   std::string s = WriteColorString(doc);              // always the current version
//   TCompactResult r = ReadColorString(s, doc, locks);   // also older versions
//   if (!r) showMessage(r.Message);                      // doc is unchanged
//
// Each string starts with its version, then blank-separated numbers in a fixed order
// (every number followed by one blank, a point as decimal mark), then gradient texts
// between "<" and ">". Readers accept "." or "," as decimal mark, round integer tokens
// half to even and take a flag as set only for the token 1.
//
// Readers are all or nothing: they read into a copy and change the document only when
// the whole string is good. A refused string leaves the document exactly as it was and
// the message names the source, the token number and the key.

#include "model/document.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kel {

inline constexpr int kFormulaStringVersion = 13;
inline constexpr int kColorStringVersion = 27;        // orbit traps enabled
inline constexpr int kColorStringVersionNoTraps = 18; // orbit traps disabled
inline constexpr int kTrapStringVersion = 13;
inline constexpr int kLightingStringVersion = 23;

// No string the writers produce comes near this (twelve traps of 4096-node gradients
// would); longer strings are refused before anything is parsed.
inline constexpr std::size_t kMaxCompactStringBytes = 8u << 20;

struct TCompactResult {
    bool Ok = true;
    std::string Message;  // names the source and the token; empty when read
    int Version = 0;      // the string's version, 0 when it has none

    explicit operator bool() const noexcept { return Ok; }
};

// The colouring panels whose settings a colour string leaves alone.
struct TColorLocks {
    bool Boundary = false;
    bool Exterior = false;
    bool Interior = false;
    bool InSet = false;
    bool OrbitTraps = false;
};

struct TLightingReadOptions {
    // Only the string's first material and its two gradients are taken, into
    // ActiveMaterial (material 0 when the document's MatSync is set); nothing else changes.
    bool MaterialImport = false;
    int ActiveMaterial = 0;  // 0 .. kMaterialCount - 1
    // The environment-map lock: ReflectionSrc stays as it is.
    bool KeepReflectionSrc = false;
};

// Formula and view: mode, iterations, bailouts, zoom, centre, rotation, the seed (Julia)
// or the critical-point choice (Mandelbrot), the formula and its parameters.
std::string WriteFormulaString(const TKelDocument& doc);
// Versions 10 to 13. An unknown formula number above 56 selects Classic.
TCompactResult ReadFormulaString(std::string_view s, TKelDocument& doc,
                                 std::string_view source = "formula string");

// Colouring of every region with field lines, turbulence, fibers, In Set and all orbit
// traps (their placement, colouring and gradients; not their lighting).
std::string WriteColorString(const TKelDocument& doc);
// Versions 10 to 27. Locked regions keep their settings.
TCompactResult ReadColorString(std::string_view s, TKelDocument& doc, const TColorLocks& locks = {},
                               std::string_view source = "colour string");

// One orbit trap (index 0 .. kMaxOrbitTraps - 1): placement, colouring and gradient.
std::string WriteTrapString(const TKelDocument& doc, int trap);
// Versions 10 to 13 into trap `trap`. With `lockPlacement` the trap keeps its iteration
// window, position, size, angle, iteration step and iteration angle.
TCompactResult ReadTrapString(std::string_view s, int trap, TKelDocument& doc, bool lockPlacement = false,
                              std::string_view source = "orbit trap string");

// Lighting: region relief and materials, trap lighting, lights, materials with their
// gradients, environment map, fog.
std::string WriteLightingString(const TKelDocument& doc);
// Versions 10 to 17 and 20 to 23.
TCompactResult ReadLightingString(std::string_view s, TKelDocument& doc, const TLightingReadOptions& options = {},
                                  std::string_view source = "lighting string");

// The number of materials a lighting string carries: 1 with MatSync, else the highest
// material number in use.
int LightingStringMaterials(const TKelParams& p);

}  // namespace kel
