#pragma once

// Internal to the parameter file: how one key is written or read, and the groups of keys
// in file order. param_file.cpp writes and reads whole files with them.
//
// A writer and a reader offer the same calls (real, integer, flag, gradient), so one key
// group serves both directions: the writer formats the value, the reader parses it into
// the field, applying the key's rule when the key is absent and refusing values outside
// the key's limits. The first failure is kept; every later call does nothing.

#include "persistence/param_file.h"

#include "base/number_text.h"
#include "gradients/gradient.h"
#include "model/parameter_set.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace kel::param_format {

// What a reader does when a key is absent or its value empty.
enum class TAbsent { Required, Unchanged, Default };

struct TRule {
    TAbsent Kind = TAbsent::Unchanged;
    double Value = 0;
};
inline constexpr TRule kRequired{TAbsent::Required, 0};
inline constexpr TRule kUnchanged{TAbsent::Unchanged, 0};
constexpr TRule dflt(double v) { return {TAbsent::Default, v}; }

// Accepted values. The program never writes values outside these bounds; a file that
// holds them is damaged or not a parameter file and is refused, not clamped:
//  - any decimal: finite and within +-1e9 (no control goes beyond +-1e5);
//  - any integer: within +-1e9, which the 32-bit fields hold;
//  - MaxIterations, MaxIterationsM: 1 .. 1e8 (the control stops at 4194304; more would
//    keep a single pixel busy for seconds);
//  - Zoom: -100 .. 100 (80-bit arithmetic resolves about 19 digits, so nothing draws
//    beyond about 20, and the scale stays far inside the extended range);
//  - HighBail, LowBail: -1000 .. 1000 (powers of ten of the bailout radii);
//  - octave counts: -64 .. 64 (each octave is one pattern evaluation per pixel);
//  - material numbers 1 .. 4, NumLights 0 .. 10, light colours 0 .. $FFFFFF;
//  - gradient texts: at most kMaxGradientNodes nodes (checked by the gradient reader
//    before it allocates anything).
struct TLimits {
    double Lo;
    double Hi;
};
inline constexpr TLimits kAnyReal{-1e9, 1e9};
inline constexpr TLimits kAnyInt{-1e9, 1e9};
inline constexpr TLimits kIterLimits{1, 1e8};
inline constexpr TLimits kZoomLimits{-100, 100};
inline constexpr TLimits kBailLimits{-1000, 1000};
inline constexpr TLimits kOctaveLimits{-64, 64};
inline constexpr TLimits kMaterialLimits{1, kMaterialCount};
// "First" .. "Cells", "Circle" .. "Spiral balls", "Off" .. "All".
inline constexpr TLimits kTrapModeLimits{0, 3};
inline constexpr TLimits kTrapShapeLimits{0, 39};
inline constexpr TLimits kTrapRegionLimits{0, 5};
inline constexpr TLimits kLightCountLimits{0, kMaxLights};
inline constexpr TLimits kColourLimits{0, 0xFFFFFF};
inline constexpr TLimits kVersionLimits{0, 1e8};
// Lighting: intensities in percent, angles in degrees, depths of the surfaces.
inline constexpr TLimits kLightIntensityLimits{-500, 500};
inline constexpr TLimits kAngleLimits{-360, 360};
inline constexpr TLimits kElevationLimits{-90, 90};
inline constexpr TLimits kDepthLimits{-300, 300};

std::string lowerAscii(std::string_view s);
// "'<text>' <what>".
std::string quoted(std::string_view text, std::string_view what);
// "OTShape" for trap 1 (index 0), "OTShape-3" for trap 3.
std::string trapKey(std::string_view key, int trap);
// "Param" and 3 give "Param3".
std::string numberedKey(std::string_view key, int n);

// A value's tokens: runs of characters up to the next blank, which is consumed, so two
// blanks in a row make an empty token.
class TTokens {
  public:
    explicit TTokens(std::string_view text) : m_text(text) {}
    bool remain() const noexcept { return m_pos < m_text.size(); }
    std::string_view next() noexcept {
        auto end = m_text.find(' ', m_pos);
        if (end == std::string_view::npos) end = m_text.size();
        const std::string_view tok = m_text.substr(m_pos, end - m_pos);
        m_pos = std::min(end + 1, m_text.size());
        return tok;
    }

  private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// What a reader does with a gradient whose key is absent: keep it, make it grey, or
// copy another gradient of the document.
enum class TGradAbsent { Unchanged, Grey, CopyOf };

class TParamWriter {
  public:
    static constexpr bool kReading = false;

    explicit TParamWriter(TParamLines& lines) : m_lines(lines) {}

    void text(std::string_view key, std::string_view value) {
        std::string line(key);
        line += '=';
        line += value;
        m_lines.push_back(std::move(line));
    }
    template <class T>
    void real(std::string_view key, const T& v, int decimals, TRule = {}, TLimits = kAnyReal) {
        text(key, FormatFixed(static_cast<Extended>(v), decimals));
    }
    template <class T>
    void integer(std::string_view key, const T& v, TRule = {}, TLimits = kAnyInt) {
        text(key, FormatInteger(static_cast<long long>(v)));
    }
    void flag(std::string_view key, bool v, TRule = {}) { text(key, v ? "1" : "0"); }
    void gradient(std::string_view key, const TGradientSrc& g, TGradAbsent = TGradAbsent::Unchanged,
                  const TGradientSrc* = nullptr) {
        text(key, g.writeText());
    }

  private:
    TParamLines& m_lines;
};

// Reads the keys of a parameter list; key names ignore letter case and the first of
// repeated keys counts.
class TParamReader {
  public:
    static constexpr bool kReading = true;

    TParamReader(const TParamLines& lines, std::string_view source);

    bool ok() const noexcept { return m_error.empty(); }
    const std::string& error() const noexcept { return m_error; }

    // The value as written, or nothing when the key is absent.
    std::optional<std::string_view> raw(std::string_view key) const;
    // True with the trimmed value when the key is present and not empty.
    bool value(std::string_view key, std::string_view& v) const;

    // Both record the first failure only and return false.
    bool fail(std::string_view key, std::string_view what);
    bool missing(std::string_view key);

    bool checkLimits(std::string_view key, std::string_view text, Extended v, TLimits lim);
    bool parseReal(std::string_view key, std::string_view text, TLimits lim, Extended& v);
    bool parseInt(std::string_view key, std::string_view text, TLimits lim, long long& v);

    // Applies the rule of an absent key; false when nothing is to be stored.
    bool absent(std::string_view key, TRule rule);

    template <class T>
    void real(std::string_view key, T& field, int, TRule rule, TLimits lim = kAnyReal) {
        if (!ok()) return;
        std::string_view v;
        if (!value(key, v)) {
            if (absent(key, rule)) field = static_cast<T>(rule.Value);
            return;
        }
        Extended x = 0;
        if (parseReal(key, v, lim, x)) field = static_cast<T>(x);
    }
    template <class T>
    void integer(std::string_view key, T& field, TRule rule, TLimits lim = kAnyInt) {
        if (!ok()) return;
        std::string_view v;
        if (!value(key, v)) {
            if (absent(key, rule)) field = static_cast<T>(rule.Value);
            return;
        }
        long long x = 0;
        if (parseInt(key, v, lim, x)) field = static_cast<T>(x);
    }
    // Off for 0, on for any other number.
    void flag(std::string_view key, bool& field, TRule rule);

    // Token readers for values that hold several numbers.
    bool tokenReal(std::string_view key, TTokens& t, Extended& v, TLimits lim = kAnyReal);
    // Decimal numbers rounded half to even.
    bool tokenInt(std::string_view key, TTokens& t, long long& v, TLimits lim = kAnyInt);
    // Whole numbers; on only when 1.
    bool tokenFlag(std::string_view key, TTokens& t, bool& on);
    template <class T> bool tokenInto(std::string_view key, TTokens& t, T& field) {
        if constexpr (std::is_same_v<T, bool>) {
            return tokenFlag(key, t, field);
        } else if constexpr (std::is_integral_v<T>) {
            long long v = 0;
            if (!tokenInt(key, t, v)) return false;
            field = static_cast<T>(v);
            return true;
        } else {
            Extended v = 0;
            if (!tokenReal(key, t, v)) return false;
            field = static_cast<T>(v);
            return true;
        }
    }

    // Replaces the nodes of `target` (a gradient of the document being read); its other
    // settings stay. A text of a gradient version this program does not know leaves the
    // gradient as it was.
    void gradient(std::string_view key, TGradientSrc& target,
                  TGradAbsent rule = TGradAbsent::Unchanged, const TGradientSrc* copyOf = nullptr);

  private:
    std::unordered_map<std::string, std::string_view> m_values;
    std::string m_source;
    std::string m_error;
};

// The key groups in file order.
// Colouring, field lines, turbulence, fibers and the orbit-trap switches.
void colouringKeys(TParamWriter& out, const TKelParams& p);
void colouringKeys(TParamReader& in, TKelParams& p);
// The keys of one trap except its gradient.
void trapKeys(TParamWriter& out, const TOrbitTrapParams& t, int trap);
void trapKeys(TParamReader& in, TOrbitTrapParams& t, int trap);
// The lighting keys of one trap.
void trapLightingKeys(TParamWriter& out, const TOrbitTrapParams& t, int trap);
void trapLightingKeys(TParamReader& in, TOrbitTrapParams& t, int trap);
// The region lighting keys, up to SyncOT.
void lightingKeys(TParamWriter& out, const TKelParams& p);
void lightingKeys(TParamReader& in, TKelParams& p);

// Values that hold several numbers.
std::string showRegionsText(const TKelParams& p);
void readShowRegions(TParamReader& in, TKelParams& p);
std::string lightText(const TLightSrc& l, bool withAngles);
bool readLight(TParamReader& in, std::string_view key, TLightSrc& l, bool withAngles);
// The 21 fields of a material, each followed by a blank.
std::string materialText(const TMaterialRec& m);
// Shorter lines of older files: the first six fields, then whole groups while tokens remain.
bool readMaterial(TParamReader& in, std::string_view key, std::string_view text, TMaterialRec& m);
// The number of material lines a file holds: 1 with MatSync, else the highest material
// number in use, at least 2.
int materialsInUse(const TKelParams& p);

} // namespace kel::param_format
