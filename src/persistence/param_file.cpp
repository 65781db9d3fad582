#include "persistence/param_file.h"

#include "engine/kel_draw.h"
#include "formulas/registry.h"
#include "base/number_text.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace kel {

namespace {

// What a reader does when a key is absent or its value empty.
enum class TAbsent { Required, Unchanged, Default };

struct TRule {
    TAbsent Kind = TAbsent::Unchanged;
    double Value = 0;
};
constexpr TRule kRequired{TAbsent::Required, 0};
constexpr TRule kUnchanged{TAbsent::Unchanged, 0};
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
constexpr TLimits kAnyReal{-1e9, 1e9};
constexpr TLimits kAnyInt{-1e9, 1e9};
constexpr TLimits kIterLimits{1, 1e8};
constexpr TLimits kZoomLimits{-100, 100};
constexpr TLimits kBailLimits{-1000, 1000};
constexpr TLimits kOctaveLimits{-64, 64};
constexpr TLimits kMaterialLimits{1, kMaterialCount};
constexpr TLimits kLightCountLimits{0, kMaxLights};
constexpr TLimits kColourLimits{0, 0xFFFFFF};
constexpr TLimits kVersionLimits{0, 1e8};

// A Scale this large carries more digits in its 15 decimals than Zoom in its 4.
constexpr Extended kPreciseScale = 1e-11L;
// Zoom's rounding to 4 decimals plus the Scale's own rounding, in zoom units.
constexpr Extended kZoomSlack = 1e-4L;
constexpr Extended kMinScale = 1e-15L;

std::string lowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// "'<text>' <what>", built by appending (operator+ chains trip a false GCC 12 warning).
std::string quoted(std::string_view text, std::string_view what) {
    std::string m;
    m.reserve(text.size() + what.size() + 3);
    m += '\'';
    m += text;
    m += "' ";
    m += what;
    return m;
}

// "OTShape" for trap 1 (index 0), "OTShape-3" for trap 3.
std::string trapKey(std::string_view key, int trap) {
    std::string k(key);
    if (trap > 0) {
        k += '-';
        AppendInteger(k, trap + 1);
    }
    return k;
}

std::string numberedKey(std::string_view key, int n) {
    std::string k(key);
    AppendInteger(k, n);
    return k;
}

uint32_t colourFromFile(long long v) {
    return static_cast<uint32_t>(ColorToInt(ColorFromOS(static_cast<int32_t>(v))));
}

int32_t colourToFile(uint32_t c) {
    return ColorToOS(ColorFromInt(static_cast<int32_t>(c & 0xFFFFFF)));
}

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
    void gradient(std::string_view key, const TGradientPair& g,
                  TGradAbsent = TGradAbsent::Unchanged, const TGradientPair* = nullptr) {
        text(key, g.Src.writeText());
    }

private:
    TParamLines& m_lines;
};

class TParamReader {
public:
    static constexpr bool kReading = true;

    TParamReader(const TParamLines& lines, std::string_view source) : m_source(source) {
        for (const std::string& line : lines) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            m_values.try_emplace(lowerAscii(std::string_view(line).substr(0, eq)),
                                 std::string_view(line).substr(eq + 1));
        }
    }

    bool ok() const noexcept { return m_error.empty(); }
    const std::string& error() const noexcept { return m_error; }

    // The value as written, or nothing when the key is absent.
    std::optional<std::string_view> raw(std::string_view key) const {
        const auto it = m_values.find(lowerAscii(key));
        if (it == m_values.end()) return std::nullopt;
        return it->second;
    }
    // True with the trimmed value when the key is present and not empty.
    bool value(std::string_view key, std::string_view& v) const {
        const auto r = raw(key);
        if (!r) return false;
        v = TrimBlanks(*r);
        return !v.empty();
    }

    bool fail(std::string_view key, std::string_view what) {
        if (ok()) {
            m_error = m_source;
            m_error += ": key \"";
            m_error += key;
            m_error += "\": ";
            m_error += what;
        }
        return false;
    }
    bool missing(std::string_view key) {
        if (ok()) {
            m_error = m_source;
            m_error += ": the required key \"";
            m_error += key;
            m_error += "\" is missing";
        }
        return false;
    }

    bool checkLimits(std::string_view key, std::string_view text, Extended v, TLimits lim) {
        if (!std::isfinite(v)) return fail(key, quoted(text, "is not a finite number"));
        if (v < lim.Lo || v > lim.Hi) {
            std::string what = quoted(text, "is outside the accepted range ");
            what += FormatFixed(lim.Lo, 0);
            what += " .. ";
            what += FormatFixed(lim.Hi, 0);
            return fail(key, what);
        }
        return true;
    }
    bool parseReal(std::string_view key, std::string_view text, TLimits lim, Extended& v) {
        if (!ParseDecimal(text, v))
            return fail(key, quoted(text, "is not a valid floating point value"));
        return checkLimits(key, text, v, lim);
    }
    bool parseInt(std::string_view key, std::string_view text, TLimits lim, long long& v) {
        if (!ParseInteger(text, v)) return fail(key, quoted(text, "is not a valid integer value"));
        return checkLimits(key, text, static_cast<Extended>(v), lim);
    }

    // Applies the rule of an absent key; false when nothing is to be stored.
    bool absent(std::string_view key, TRule rule) {
        if (rule.Kind == TAbsent::Required) missing(key);
        return rule.Kind == TAbsent::Default;
    }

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
    void flag(std::string_view key, bool& field, TRule rule) {
        if (!ok()) return;
        std::string_view v;
        if (!value(key, v)) {
            if (absent(key, rule)) field = rule.Value != 0;
            return;
        }
        Extended x = 0;
        if (parseReal(key, v, kAnyReal, x)) field = x != 0;
    }

    // Token readers for values that hold several numbers.
    bool tokenReal(std::string_view key, TTokens& t, Extended& v, TLimits lim = kAnyReal) {
        if (!t.remain()) return fail(key, "the value has too few numbers");
        const std::string_view tok = t.next();
        if (!ParseDecimalToken(tok, v))
            return fail(key, quoted(tok, "is not a valid floating point value"));
        return checkLimits(key, tok, v, lim);
    }
    // Decimal numbers rounded half to even.
    bool tokenInt(std::string_view key, TTokens& t, long long& v, TLimits lim = kAnyInt) {
        Extended x = 0;
        if (!tokenReal(key, t, x, lim)) return false;
        v = static_cast<long long>(std::nearbyint(x));
        return true;
    }
    // Whole numbers; on only when 1.
    bool tokenFlag(std::string_view key, TTokens& t, bool& on) {
        if (!t.remain()) return fail(key, "the value has too few numbers");
        const std::string_view tok = t.next();
        long long v = 0;
        if (!ParseInteger(tok, v)) return fail(key, quoted(tok, "is not a valid integer value"));
        on = v == 1;
        return true;
    }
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

    // Gradient texts are parsed now and applied with everything else.
    void gradient(std::string_view key, TGradientPair& target,
                  TGradAbsent rule = TGradAbsent::Unchanged,
                  const TGradientPair* copyOf = nullptr) {
        if (!ok()) return;
        std::string_view v;
        if (!value(key, v)) {
            if (rule == TGradAbsent::Grey) {
                TGradientSrc grey;
                grey.setTwoColors(MakeColor(128, 128, 128), MakeColor(128, 128, 128));
                stage(target, grey);
            } else if (rule == TGradAbsent::CopyOf && copyOf != nullptr) {
                stage(target, current(*copyOf));
            }
            return;
        }
        // A text of a gradient version this program does not know leaves the gradient as it was.
        long long version = 0;
        if (ParseInteger(v.substr(0, v.find(' ')), version) && (version < 8 || version > 11))
            return;
        TGradientSrc g;
        std::string err;
        if (!g.readText(v, false, &err)) {
            fail(key, err);
            return;
        }
        stage(target, g);
    }

    struct TStagedGradient {
        TGradientPair* Target;
        TGradientSrc Value;
    };
    std::vector<TStagedGradient>& staged() { return m_staged; }

private:
    void stage(TGradientPair& target, const TGradientSrc& value) {
        for (auto& s : m_staged)
            if (s.Target == &target) {
                s.Value.copyFrom(value);
                return;
            }
        TGradientSrc copy;
        copy.copyFrom(value);
        m_staged.push_back({&target, std::move(copy)});
    }
    const TGradientSrc& current(const TGradientPair& g) const {
        for (const auto& s : m_staged)
            if (s.Target == &g) return s.Value;
        return g.Src;
    }

    std::unordered_map<std::string, std::string_view> m_values;
    std::string m_source;
    std::string m_error;
    std::vector<TStagedGradient> m_staged;
};

// Colouring, field lines, turbulence, fibers and the orbit-trap switches.
template <class IO, class P> void colouringKeys(IO& io, P& p) {
    io.real("BndThickness", p.BndThickness, 3, kRequired);
    io.integer("BndAlpha", p.BndAlpha, dflt(0));
    io.flag("ExtDE", p.ExtDE, kRequired);
    io.real("ExtDensity", p.ExtDensity, 6, kRequired);
    io.real("ExtOffset", p.ExtOffset, 6, kRequired);
    io.flag("ExtWrap", p.ExtWrap, kRequired);
    io.integer("ExtDECurve", p.ExtDECurve, kRequired);
    io.integer("ExtPotlCurve", p.ExtPotlCurve, kRequired);
    io.real("ExtTexture", p.ExtTexture, 6, kRequired);
    io.integer("ExtPat1", p.ExtPat1, kRequired);
    io.integer("ExtPat2", p.ExtPat2, kRequired);
    io.flag("ExtAlt1", p.ExtAlt1, kRequired);
    io.flag("ExtAlt2", p.ExtAlt2, kRequired);
    io.real("ExtSkew1", p.ExtSkew1, 6, kRequired);
    io.real("ExtSkew2", p.ExtSkew2, 6, kRequired);
    io.integer("ExtFreqR", p.ExtFreqR, kRequired);
    io.integer("ExtFreqLong", p.ExtFreqLong, kRequired);
    io.real("ExtMix", p.ExtMix, 4, kRequired);
    io.real("ExtBlend", p.ExtBlend, 4, kRequired);
    io.real("ExtPatWave", p.ExtPatWave, 6, dflt(0));
    io.integer("ExtWaveType", p.ExtWaveType, dflt(0));
    io.real("ExtPatPower", p.ExtPatPower, 5, dflt(0));
    io.flag("ExtPatPowerMid", p.ExtPatPowerMid, dflt(0));
    io.real("ExtClip", p.ExtClip, 4, dflt(0));
    io.flag("ExtFlipTexture", p.ExtFlipTexture, dflt(0));
    io.real("IntDensity", p.IntDensity, 6, kRequired);
    io.real("IntOffset", p.IntOffset, 6, kRequired);
    io.flag("IntWrap", p.IntWrap, kRequired);
    io.integer("IntDE", p.IntDE, dflt(0));
    io.integer("IntCurve", p.IntCurve, kRequired);
    io.real("IntTextureMix", p.IntTextureMix, 5, dflt(0));
    io.real("IntPatPower", p.IntPatPower, 5, dflt(0));
    io.flag("IntPatPowerMid", p.IntPatPowerMid, dflt(0));
    io.integer("IntOctaves", p.IntOctaves, dflt(0), kOctaveLimits);
    io.real("IntOctRatio", p.IntOctRatio, 4, dflt(2));
    io.real("IntOctRoughness", p.IntOctRoughness, 4, dflt(0.5));
    io.real("IntBlend", p.IntBlend, 4, dflt(0));
    io.real("IntVariation1", p.IntVariation1, 6, dflt(0));
    io.real("IntSkew", p.IntSkew, 4, dflt(0));
    io.integer("IntRotate", p.IntRotate, dflt(0));
    io.real("IntPat2Freq", p.IntPat2Freq, 4, dflt(1));
    io.real("IntPat2Amt", p.IntPat2Amt, 4, dflt(0));
    io.real("IntPatFreqLong", p.IntPatFreqLong, 6, dflt(4));
    io.real("IntPatFreqLat", p.IntPatFreqLat, 6, dflt(1));
    io.integer("IntPattern1", p.IntPattern1, dflt(0));
    io.integer("IntPattern2", p.IntPattern2, dflt(0));
    io.flag("IntShift1", p.IntShift1, dflt(0));
    io.flag("IntAgate", p.IntAgate, dflt(0));
    io.integer("BasinFldMask", p.BasinFldMask, dflt(0));
    io.integer("BasinTextMask", p.BasinTextMask, dflt(0));
    io.real("BasinShift", p.BasinShift, 4, dflt(0));
    io.real("CycleShift", p.CycleShift, 4, dflt(0));
    io.integer("SetCurve", p.SetCurve, dflt(0));
    io.integer("SetGrad", p.SetGrad, dflt(1));
    io.integer("SetMeanZIter", p.SetMeanZIter, dflt(1));
    io.flag("SetGradWrap", p.SetGradWrap, dflt(0));
    io.real("SetDensity", p.SetDensity, 4, dflt(1));
    io.real("SetOffset", p.SetOffset, 4, dflt(0));
    io.flag("FieldLines", p.FieldLines, kRequired);
    io.integer("FldNumber", p.FldNumber, kRequired);
    io.integer("FldPhase", p.FldPhase, kRequired);
    io.real("FldTwist", p.FldTwist, 8, kRequired);
    io.real("FldThickness", p.FldThickness, 6, kRequired);
    io.real("FldTransition", p.FldTransition, 6, kRequired);
    io.real("FldDensityLat", p.FldDensityLat, 6, kRequired);
    io.real("FldDensityLong", p.FldDensityLong, 6, kRequired);
    io.flag("FldWrap", p.FldWrap, kRequired);
    if constexpr (IO::kReading) {
        // FldCentered is the older form of FldPattern 0 / 1.
        std::string_view v;
        if (io.value("FldPattern", v)) {
            io.integer("FldPattern", p.FldPattern, kUnchanged);
        } else if (io.value("FldCentered", v)) {
            bool centered = false;
            io.flag("FldCentered", centered, kUnchanged);
            p.FldPattern = centered ? 0 : 1;
        }
    } else {
        io.flag("FldCentered", p.FldPattern != 1);
        io.integer("FldPattern", p.FldPattern);
    }
    io.integer("FldPatFreq", p.FldPatFreq, dflt(1));
    io.real("FldWave", p.FldWave, 8, dflt(0));
    io.real("FldThickMod", p.FldThickMod, 8, dflt(0));
    io.real("FldOffset", p.FldOffset, 6, dflt(0));
    io.real("FldShift", p.FldShift, 5, dflt(0));
    io.real("TurbAmtBase", p.TurbAmtBase, 5, dflt(0));
    io.real("TurbAmtTexture", p.TurbAmtTexture, 5, dflt(0));
    io.real("TurbAmtField", p.TurbAmtField, 5, dflt(0));
    io.integer("TurbPattern1", p.TurbPattern1, dflt(0));
    io.real("TurbFreqLong", p.TurbFreqLong, 5, dflt(4));
    io.real("TurbFreqLat", p.TurbFreqLat, 5, dflt(1));
    io.integer("TurbOctaves", p.TurbOctaves, dflt(0), kOctaveLimits);
    io.real("TurbOctRatio", p.TurbOctRatio, 4, dflt(2));
    io.real("TurbOctRough", p.TurbOctRough, 4, dflt(0.5));
    io.flag("ExtFibers", p.ExtFibers, dflt(0));
    io.flag("FiberSine", p.FiberSine, dflt(0));
    io.flag("FiberSmooth", p.FiberSmooth, dflt(1));
    io.flag("FiberAltFlip", p.FiberAltFlip, dflt(0));
    io.real("FiberMerge", p.FiberMerge, 3, dflt(0));
    io.real("FiberShear", p.FiberShear, 3, dflt(1));
    io.real("FiberDensity", p.FiberDensity, 3, dflt(1));
    io.real("FiberAltFreq", p.FiberAltFreq, 3, dflt(1));
    io.flag("OTEnabled", p.OTEnabled, dflt(0));
    io.integer("OTMode", p.OTMode, dflt(0));
    if constexpr (IO::kReading) {
        // Counts outside 1 .. 12 are taken as the nearest of the two.
        long long n = p.OTNumTraps;
        io.integer("OTNumTraps", n, dflt(1));
        p.OTNumTraps = static_cast<int32_t>(std::clamp<long long>(n, 1, kMaxOrbitTraps));
    } else {
        io.integer("OTNumTraps", std::clamp(p.OTNumTraps, 1, kMaxOrbitTraps));
    }
}

// The keys of one trap except its gradient.
template <class IO, class T> void trapKeys(IO& io, T& t, int trap) {
    auto k = [trap](std::string_view key) { return trapKey(key, trap); };
    io.integer(k("OTShape"), t.OTShape, dflt(0));
    io.integer(k("OTMinits"), t.OTMinits, dflt(1));
    io.integer(k("OTMaxits"), t.OTMaxits, dflt(0));
    io.integer(k("OTIterstep"), t.OTIterstep, dflt(1));
    io.real(k("OTPosX"), t.OTPosX, 5, dflt(0));
    io.real(k("OTPosY"), t.OTPosY, 5, dflt(0));
    io.real(k("OTScale"), t.OTScale, 7, dflt(0.2));
    io.real(k("OTAspect"), t.OTAspect, 3, dflt(0));
    io.real(k("OTAngle"), t.OTAngle, 1, dflt(0));
    io.real(k("OTHole"), t.OTHole, 3, dflt(0));
    io.real(k("OTVariation"), t.OTVariation, 2, dflt(0));
    io.real(k("OTIterAngle"), t.OTIterAngle, 2, dflt(0));
    io.integer(k("OTBackregion"), t.OTBackregion, dflt(0));
    io.flag(k("OTFirst"), t.OTFirst, dflt(0));
    io.integer(k("OTBaseType"), t.OTBaseType, dflt(0));
    io.integer(k("OTPattern1"), t.OTPattern1, dflt(0));
    io.integer(k("OTOctaves"), t.OTOctaves, dflt(0), kOctaveLimits);
    io.integer(k("OTRotate"), t.OTRotate, dflt(0));
    io.integer(k("OTPattern2"), t.OTPattern2, dflt(0));
    io.integer(k("OTTurbPattern1"), t.OTTurbPattern1, dflt(0));
    io.integer(k("OTTurbOctaves"), t.OTTurbOctaves, dflt(0), kOctaveLimits);
    io.flag(k("OTGradWrap"), t.OTGradWrap, dflt(0));
    io.flag(k("OTCentered"), t.OTCentered, dflt(0));
    io.flag(k("OTPolar"), t.OTPolar, dflt(0));
    io.flag(k("OTTexturePowerMid"), t.OTTexturePowerMid, dflt(0));
    io.flag(k("OTPatAlt"), t.OTPatAlt, dflt(0));
    io.flag(k("OTAgate"), t.OTAgate, dflt(0));
    io.real(k("OTDensity"), t.OTDensity, 3, dflt(1));
    io.real(k("OTOffset"), t.OTOffset, 3, dflt(0));
    io.real(k("OTShift"), t.OTShift, 4, dflt(0));
    io.real(k("OTTexture"), t.OTTexture, 3, dflt(0));
    io.real(k("OTTexturePower"), t.OTTexturePower, 4, dflt(0));
    io.real(k("OTClip"), t.OTClip, 3, dflt(0));
    io.real(k("OTPatFreqLat"), t.OTPatFreqLat, 3, dflt(4));
    io.real(k("OTPatFreqLong"), t.OTPatFreqLong, 3, dflt(4));
    io.real(k("OTVariation1"), t.OTVariation1, 3, dflt(0));
    io.real(k("OTOctRatio"), t.OTOctRatio, 2, dflt(2));
    io.real(k("OTOctRoughness"), t.OTOctRoughness, 2, dflt(0.5));
    io.real(k("OTSkew"), t.OTSkew, 3, dflt(0));
    io.real(k("OTBlend"), t.OTBlend, 2, dflt(0));
    io.real(k("OTPat2Freq"), t.OTPat2Freq, 3, dflt(1));
    io.real(k("OTPat2Amt"), t.OTPat2Amt, 3, dflt(0));
    io.real(k("OTTextureCurve"), t.OTTextureCurve, 2, dflt(0));
    io.real(k("OTTurbAmtTexture"), t.OTTurbAmtTexture, 3, dflt(0));
    io.real(k("OTTurbFreqLong"), t.OTTurbFreqLong, 3, dflt(4));
    io.real(k("OTTurbFreqLat"), t.OTTurbFreqLat, 3, dflt(4));
    io.real(k("OTTurbOctRough"), t.OTTurbOctRough, 2, dflt(0.5));
    io.real(k("OTTurbOctRatio"), t.OTTurbOctRatio, 2, dflt(2));
    io.real(k("OTShiftLat"), t.OTShiftLat, 3, dflt(0));
    io.real(k("OTShiftLong"), t.OTShiftLong, 3, dflt(0));
    io.real(k("OTTurbPhase"), t.OTTurbPhase, 2, dflt(0));
    io.real(k("OTTextureFade"), t.OTTextureFade, 1, dflt(0));
    io.real(k("OTMoveLat"), t.OTMoveLat, 3, dflt(0));
    io.real(k("OTMoveLong"), t.OTMoveLong, 3, dflt(0));
    io.flag(k("OTHardFade"), t.OTHardFade, dflt(0));
    io.real(k("OTPartOffset"), t.OTPartOffset, 3, dflt(0));
}

// The lighting keys of one trap.
template <class IO, class T> void trapLightingKeys(IO& io, T& t, int trap) {
    auto k = [trap](std::string_view key) { return trapKey(key, trap); };
    io.integer(k("OTMaterial"), t.OTMaterial, dflt(1), kMaterialLimits);
    io.integer(k("OTContour"), t.OTContour, dflt(0));
    io.integer(k("OTClipMaterial"), t.OTClipMaterial, dflt(1), kMaterialLimits);
    io.flag(k("OTBumpPowerMid"), t.OTBumpPowerMid, dflt(0));
    io.flag(k("OTClipCT"), t.OTClipCT, dflt(1));
    io.real(k("OTDepth"), t.OTDepth, 1, dflt(100));
    io.real(k("OTPower"), t.OTPower, 1, dflt(0));
    io.real(k("OTBump"), t.OTBump, 1, dflt(0));
    io.real(k("OTBumpPower"), t.OTBumpPower, 1, dflt(0));
}

// The region lighting keys, up to SyncOT.
template <class IO, class P> void lightingKeys(IO& io, P& p) {
    io.flag("LightBoundary", p.LightBoundary, dflt(0));
    io.real("FOV", p.FOV, 1, dflt(0));
    io.real("PanEnvMapH", p.PanEnvMapH, 1, dflt(0));
    io.real("PanEnvMapV", p.PanEnvMapV, 1, dflt(0));
    io.real("EnvMapGamma", p.EnvMapGamma, 2, dflt(1));
    io.real("FillLight", p.FillLight, 1, dflt(0));
    if constexpr (IO::kReading) {
        p.ReflectionSrc = std::string(io.raw("ReflectionSrc").value_or(""));
    } else {
        // A line end inside the name would end the line early.
        std::string name = p.ReflectionSrc;
        std::replace(name.begin(), name.end(), '\r', ' ');
        std::replace(name.begin(), name.end(), '\n', ' ');
        io.text("ReflectionSrc", name);
    }
    io.integer("ExtContour", p.ExtContour, kRequired);
    io.real("ExtDepth", p.ExtDepth, 2, dflt(100));
    io.real("ExtBump", p.ExtBump, 2, dflt(0));
    io.real("ExtBumpPower", p.ExtBumpPower, 2, dflt(0));
    io.flag("ExtBumpPowerMid", p.ExtBumpPowerMid, dflt(0));
    io.real("ExtBumpRipple", p.ExtBumpRipple, 2, dflt(0));
    io.real("ExtBumpRippleFreq", p.ExtBumpRippleFreq, 3, dflt(0));
    if constexpr (IO::kReading)
        io.flag("ExtSplitMat", p.ExtSplitMat, dflt(1));
    else
        io.flag("ExtSplitMat", p.ExtMaterial != p.ExtClipMaterial);
    io.integer("IntContour", p.IntContour, kRequired);
    io.real("IntDepth", p.IntDepth, 2, dflt(100));
    io.real("IntBump", p.IntBump, 2, dflt(0));
    io.real("IntBumpPower", p.IntBumpPower, 2, dflt(0));
    io.flag("IntAddBump", p.IntAddBump, dflt(0));
    if constexpr (IO::kReading)
        io.integer("IntFldSplitMat", p.IntFldSplitMat, dflt(0));
    else
        io.text("IntFldSplitMat", "0");
    io.real("IntTextureBump", p.IntTextureBump, 2, dflt(0));
    io.real("IntTextBumpPower", p.IntTextBumpPower, 2, dflt(0));
    io.flag("IntTextBumpPowerMid", p.IntTextBumpPowerMid, dflt(0));
    io.integer("LightSetCurve", p.LightSetCurve, dflt(p.LightBoundary ? 1 : 0));
    io.integer("SetMaterial", p.SetMaterial, dflt(1), kMaterialLimits);
    io.real("SetDepth", p.SetDepth, 2, dflt(p.LightBoundary ? 0 : 100));
    io.integer("ExtMaterial", p.ExtMaterial, dflt(1), kMaterialLimits);
    io.integer("ExtClipMaterial", p.ExtClipMaterial, dflt(p.ExtSplitMat ? 2 : 1), kMaterialLimits);
    io.integer("IntMaterial", p.IntMaterial, dflt(p.IntFldSplitMat == 2 ? 1 : 2), kMaterialLimits);
    io.integer("FldMaterial", p.FldMaterial, dflt(p.IntFldSplitMat == 1 ? 1 : 2), kMaterialLimits);
    io.flag("SyncOT", p.SyncOT, dflt(1));
}

// The 21 fields of a material line, in file order, with their decimals (-1: integer or flag).
template <class M, class F> void forMaterialFields(M& m, F&& f) {
    f(m.Diffuse, 1);
    f(m.DiffuseColor, 1);
    f(m.Shininess, 1);
    f(m.Metallic, 1);
    f(m.Reflection, 1);
    f(m.Emission, 1);
    f(m.NoiseAmt, 1);
    f(m.NoiseFreq, 2);
    f(m.NoiseOcts, -1);
    f(m.NoiseType, -1);
    f(m.NoisePower, 1);
    f(m.NoisePowerMid, -1);
    f(m.Refraction, 1);
    f(m.IOR, 1);
    f(m.Falloff, 2);
    f(m.Specular, 1);
    f(m.DiffGradMode, -1);
    f(m.SpecGradMode, -1);
    f(m.NoiseRot, 1);
    f(m.NoiseOctRotate, -1);
    f(m.NoiseRatio, 2);
}

std::string materialText(const TMaterialRec& m) {
    std::string s;
    forMaterialFields(m, [&s](const auto& v, int decimals) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>)
            s += v ? '1' : '0';
        else if constexpr (std::is_integral_v<T>)
            AppendInteger(s, v);
        else
            AppendFixed(s, v, decimals);
        s += ' ';
    });
    return s;
}

// Shorter lines of older files: the first six fields, then whole groups while tokens remain.
bool readMaterial(TParamReader& in, std::string_view key, std::string_view text, TMaterialRec& m) {
    TTokens t(text);
    auto read = [&](auto&... fields) { return (in.tokenInto(key, t, fields) && ...); };
    if (!read(m.Diffuse, m.DiffuseColor, m.Shininess, m.Metallic, m.Reflection, m.Emission))
        return false;
    m.NoiseAmt = 0;
    m.NoiseFreq = 8;
    m.NoiseOcts = 0;
    if (t.remain() && !read(m.NoiseAmt, m.NoiseFreq, m.NoiseOcts)) return false;
    if (m.NoiseOcts < kOctaveLimits.Lo || m.NoiseOcts > kOctaveLimits.Hi)
        return in.fail(key, "the noise octave count is outside the accepted range -64 .. 64");
    m.NoiseType = 0;
    m.NoisePower = 0;
    m.NoisePowerMid = false;
    if (t.remain() && !read(m.NoiseType, m.NoisePower, m.NoisePowerMid)) return false;
    m.Refraction = 0;
    m.IOR = 1.33f;
    if (t.remain() && !read(m.Refraction, m.IOR)) return false;
    m.Falloff = 1;
    m.Specular = 100 - m.Diffuse;
    m.DiffGradMode = 1;
    m.SpecGradMode = 1;
    if (t.remain() && !read(m.Falloff, m.Specular, m.DiffGradMode, m.SpecGradMode)) return false;
    m.NoiseRot = 0;
    m.NoiseOctRotate = false;
    m.NoiseRatio = 2;
    if (t.remain() && !read(m.NoiseRot, m.NoiseOctRotate, m.NoiseRatio)) return false;
    return true;
}

// K: 1 with MatSync, else the highest material number in use, at least 2.
int materialsInUse(const TKelParams& p) {
    if (p.MatSync) return 1;
    int k = std::max(
        {2, p.ExtMaterial, p.ExtClipMaterial, p.IntMaterial, p.SetMaterial, p.FldMaterial});
    if (p.OTEnabled)
        for (int t = 0; t < std::clamp(p.OTNumTraps, 1, kMaxOrbitTraps); ++t)
            k = std::max({k, p.OT[static_cast<size_t>(t)].OTMaterial,
                          p.OT[static_cast<size_t>(t)].OTClipMaterial});
    return std::clamp(k, 1, kMaterialCount);
}

std::string lightText(const TLightSrc& l, bool withAngles) {
    std::string s = FormatFixed(l.Intensity, 1);
    s += ' ';
    AppendInteger(s, colourToFile(l.Color));
    s += l.On ? " 1" : " 0";
    if (withAngles) {
        s += ' ';
        AppendFixed(s, l.Direction, 1);
        s += ' ';
        AppendFixed(s, l.Elevation, 1);
    }
    return s;
}

bool readLight(TParamReader& in, std::string_view key, TLightSrc& l, bool withAngles) {
    std::string_view v;
    if (!in.value(key, v)) return in.missing(key);
    TTokens t(v);
    Extended intensity = 0, direction = l.Direction, elevation = l.Elevation;
    long long colour = 0;
    bool on = false;
    if (!in.tokenReal(key, t, intensity) || !in.tokenInt(key, t, colour, kColourLimits) ||
        !in.tokenFlag(key, t, on))
        return false;
    if (withAngles && (!in.tokenReal(key, t, direction) || !in.tokenReal(key, t, elevation)))
        return false;
    l.Intensity = static_cast<float>(intensity);
    l.Color = colourFromFile(colour);
    l.On = on;
    l.Direction = static_cast<float>(direction);
    l.Elevation = static_cast<float>(elevation);
    l.computeVector();
    return true;
}

// V: round(1000 x KelProgVersion), else the legacy KelVersion; nothing when neither parses.
std::optional<int> fileVersion(const TParamReader& in) {
    std::string_view v;
    Extended x = 0;
    if (in.value("KelProgVersion", v) && ParseDecimal(v, x) && std::isfinite(x)) {
        x = std::nearbyint(1000 * x);
        if (x >= kVersionLimits.Lo && x <= kVersionLimits.Hi) return static_cast<int>(x);
    }
    long long n = 0;
    if (in.value("KelVersion", v) && ParseInteger(v, n) && n >= kVersionLimits.Lo &&
        n <= kVersionLimits.Hi)
        return static_cast<int>(n);
    return std::nullopt;
}

// Zoom is preferred; its 4 decimals are coarser than Scale's 15 for any picture up to a
// zoom of about 11, so a Scale that agrees with Zoom is kept as it is.
void readView(TParamReader& in, TKelParams& p) {
    std::string_view zoomText, scaleText;
    const bool hasZoom = in.value("Zoom", zoomText);
    const bool hasScale = in.value("Scale", scaleText);
    Extended scale = 0;
    if (hasScale && !in.parseReal("Scale", scaleText, kAnyReal, scale)) return;
    if (hasZoom) {
        Extended zoom = 0;
        if (!in.parseReal("Zoom", zoomText, kZoomLimits, zoom)) return;
        p.Zoom = zoom;
        p.Scale = 2.5L * std::pow(10.0L, -zoom);
        if (hasScale && scale >= kPreciseScale &&
            std::fabs(-std::log10(0.4L * scale) - zoom) <= kZoomSlack)
            p.Scale = scale;
        return;
    }
    if (!hasScale) {
        in.missing("Scale");
        return;
    }
    p.Scale = std::max(scale, kMinScale);
    p.Zoom = -std::log10(0.4L * p.Scale);
}

void readShowRegions(TParamReader& in, TKelParams& p) {
    std::string_view v;
    if (!in.value("ShowRegions", v)) {
        p.ShowRegions = {true, true, true};
        return;
    }
    TTokens t(v);
    for (bool& on : p.ShowRegions)
        if (!in.tokenFlag("ShowRegions", t, on)) return;
}

// FormulaID and Param1..Param10; the formula's definitions give count, defaults and ranges.
void readFormula(TParamReader& in, TKelParams& p, int version, int& formulaID) {
    std::string_view v;
    long long id = 0;
    if (!in.value("FormulaID", v)) {
        in.missing("FormulaID");
        return;
    }
    if (!in.parseInt("FormulaID", v, TLimits{0, kAnyInt.Hi}, id)) return;
    if (id == kFormulaCount && version > 4099 && version <= 4200)
        id = 5;
    else if (id >= kFormulaCount)
        id = 0;
    if (version < 860 && id == 4) id = 5;
    if (!FormulaAvailable(static_cast<int>(id))) {
        std::string what = "formula ";
        what += FormatInteger(id);
        what += " (";
        what += FormulaInfo(static_cast<int>(id)).Name;
        what += ") is not available in this build";
        in.fail("FormulaID", what);
        return;
    }
    TFormulaContext scratch;
    const auto formula = CreateFormula(static_cast<int>(id), scratch);
    const ParamDefs& defs = formula->GetParamDefs();
    const int count = std::min(static_cast<int>(defs.Rows.size()), kMaxFormulaParams);
    for (int k = 1; k <= kMaxFormulaParams; ++k) {
        double& param = p.Param[static_cast<size_t>(k - 1)];
        if (k > count) {
            param = 0;
            continue;
        }
        const TParamDef& row = defs.Rows[static_cast<size_t>(k - 1)];
        const std::string key = numberedKey("Param", k);
        if (!in.value(key, v)) {
            param = row.defaultValue();
            continue;
        }
        Extended x = 0;
        if (!ParseDecimal(v, x)) {
            in.fail(key, quoted(v, "is not a valid floating point value"));
            return;
        }
        // Number rows keep to their range; list rows to their items. A value that does
        // not compare (NaN) takes the lowest.
        double lo = row.MinValue, hi = row.MaxValue;
        if (row.isList()) {
            lo = row.firstItemValue();
            hi = row.Options.empty() ? lo : lo + static_cast<double>(row.Options.size()) - 1;
        }
        param = std::isnan(x) ? lo : std::clamp(static_cast<double>(x), lo, hi);
    }
    if (version < 860 && id == 5 && count >= 5 && p.Param[2] == 0) p.Param[4] = 1;
    formulaID = static_cast<int>(id);
}

// Contour numbers of files before 1202: 1 -> 0 and 4 -> 1 with the depth negated, 3 -> 1,
// 5 -> 4, 6 -> 3.
template <class D> void remapContour(int32_t& contour, D& depth) {
    switch (contour) {
    case 1:
        contour = 0;
        depth = -depth;
        break;
    case 3:
        contour = 1;
        break;
    case 4:
        contour = 1;
        depth = -depth;
        break;
    case 5:
        contour = 4;
        break;
    case 6:
        contour = 3;
        break;
    default:
        break;
    }
}

} // namespace

std::string ProgramVersionText(const TProgramVersion& v) {
    std::string s = FormatInteger(v.Major);
    s += '.';
    if (v.Minor >= 0 && v.Minor <= 9) s += '0';
    AppendInteger(s, v.Minor);
    AppendInteger(s, v.Release);
    if (v.Build != 0) AppendInteger(s, v.Build);
    return s;
}

void WriteParams(const TKelDraw& engine, TParamLines& lines) {
    const TKelParams& p = engine.P;
    TParamWriter out(lines);

    out.text("KelProgVersion", ProgramVersionText());
    out.flag("Mandelmode", p.Mandelmode);
    out.integer("MaxIterations", p.Main.MaxIterations);
    out.integer("MaxIterationsM", p.Main.MaxIterationsM);
    out.real("HighBail", p.Main.HighBail, 3);
    out.real("LowBail", p.Main.LowBail, 3);
    out.text("InteriorRes", "160");
    out.real("Scale", p.Scale, 15);
    out.real("Zoom", p.Zoom, 4);
    out.real("CenterX", p.CenterX, 18);
    out.real("CenterY", p.CenterY, 18);
    out.flag("FlipVertical", p.FlipVertical);
    out.real("ViewAngle", p.ViewAngle, 4);
    std::string regions;
    for (bool on : p.ShowRegions)
        regions += on ? "1 " : "0 ";
    regions.pop_back();
    out.text("ShowRegions", regions);

    if (p.Mandelmode) {
        out.integer("MandelOption", p.MandelOption);
        out.flag("UseSameCP", p.UseSameCP);
        out.integer("MandelCritPoint1", p.Main.MandelCritPoint1);
        out.integer("MandelCritPoint2", p.Main.MandelCritPoint2);
    } else {
        out.real("CReal", p.Main.CReal, 18);
        out.real("CImag", p.Main.CImag, 18);
    }

    const int id = engine.formulaID();
    out.text("FormulaName", FormulaInfo(id).Name);
    out.integer("FormulaID", id);
    const int count =
        std::min(static_cast<int>(engine.formula().GetParamDefs().Rows.size()), kMaxFormulaParams);
    for (int k = 1; k <= count; ++k)
        out.real(numberedKey("Param", k), p.Param[static_cast<size_t>(k - 1)], 10);

    colouringKeys(out, p);
    const int traps = std::clamp(p.OTNumTraps, 1, kMaxOrbitTraps);
    if (p.OTEnabled) {
        for (int t = 0; t < traps; ++t) {
            trapKeys(out, p.OT[static_cast<size_t>(t)], t);
            out.gradient(trapKey("OTGradient", t), engine.OTGradient[static_cast<size_t>(t)]);
        }
    }

    out.gradient("BndGradient", engine.BndGradient);
    out.gradient("ExtGradient", engine.ExtGradient);
    out.gradient("IntGradient", engine.IntGradient);
    out.gradient("FldGradient", engine.FldGradient);
    out.flag("LightingEnabled", p.LightingEnabled);
    if (!p.LightingEnabled) return;

    lightingKeys(out, p);
    if (p.OTEnabled) {
        const int lit = p.SyncOT ? 1 : traps;
        for (int t = 0; t < lit; ++t)
            trapLightingKeys(out, p.OT[static_cast<size_t>(t)], t);
    }
    out.text("Light0", lightText(p.Lights[0], false));
    const int lights = std::clamp(p.NumLights, 0, kMaxLights);
    out.integer("NumLights", lights);
    for (int n = 1; n <= lights; ++n)
        out.text(numberedKey("Light", n), lightText(p.Lights[static_cast<size_t>(n)], true));
    out.flag("MatSync", p.MatSync);
    const int materials = materialsInUse(p);
    for (int k = 1; k <= materials; ++k) {
        const auto i = static_cast<size_t>(k - 1);
        out.text(numberedKey("Mat", k), materialText(p.Mats[i]));
        out.gradient(numberedKey("MatDiffGradient", k), engine.MatDiffGradient[i]);
        out.gradient(numberedKey("MatSpecGradient", k), engine.MatSpecGradient[i]);
    }
    out.real("FogAmt", p.FogAmt, 2);
    out.real("FogStart", p.FogStart, 1);
    out.real("FogCurve", p.FogCurve, 3);
    out.gradient("FogGradient", engine.FogGradient);
}

TParamResult ReadParams(const TParamLines& lines, TKelDraw& engine, std::string_view source) {
    TParamResult result;
    TParamReader in(lines, source);

    const std::optional<int> version = fileVersion(in);
    if (!version || *version <= 599) {
        result.Status = TParamStatus::NoVersion;
        result.Version = version.value_or(0);
        result.Message =
            std::string(source) +
            (version
                 ? ": the parameter file's version is too old to be read"
                 : ": not a parameter file (no usable \"KelProgVersion\" or \"KelVersion\" key)");
        return result;
    }
    const int V = *version;
    result.Version = V;

    TKelParams p = engine.P;
    in.flag("Mandelmode", p.Mandelmode, kUnchanged);
    in.integer("MaxIterations", p.Main.MaxIterations, kRequired, kIterLimits);
    in.integer("MaxIterationsM", p.Main.MaxIterationsM, dflt(p.Main.MaxIterations), kIterLimits);
    in.real("HighBail", p.Main.HighBail, 3, kRequired, kBailLimits);
    in.real("LowBail", p.Main.LowBail, 3, kRequired, kBailLimits);
    if (in.ok()) readView(in, p);
    in.real("CenterX", p.CenterX, 18, kRequired);
    in.real("CenterY", p.CenterY, 18, kRequired);
    in.flag("FlipVertical", p.FlipVertical, dflt(0));
    in.real("ViewAngle", p.ViewAngle, 4, dflt(0));
    if (in.ok()) readShowRegions(in, p);

    if (p.Mandelmode) {
        in.integer("MandelOption", p.MandelOption, kUnchanged);
        long long same = 0;
        in.integer("UseSameCP", same, dflt(0));
        p.UseSameCP = same > 0;
        in.integer("MandelCritPoint1", p.Main.MandelCritPoint1, kUnchanged);
        in.integer("MandelCritPoint2", p.Main.MandelCritPoint2, kUnchanged);
    } else {
        in.real("CReal", p.Main.CReal, 18, kUnchanged);
        in.real("CImag", p.Main.CImag, 18, kUnchanged);
    }

    int formulaID = 0;
    if (in.ok()) readFormula(in, p, V, formulaID);
    if (V < 3101 && formulaID >= 18 && formulaID <= 20 && p.Main.HighBail > 3) p.Main.HighBail = 3;

    colouringKeys(in, p);
    if (p.OTEnabled) {
        for (int t = 0; t < p.OTNumTraps; ++t) {
            trapKeys(in, p.OT[static_cast<size_t>(t)], t);
            in.gradient(trapKey("OTGradient", t), engine.OTGradient[static_cast<size_t>(t)]);
        }
    }

    in.gradient("BndGradient", engine.BndGradient);
    in.gradient("ExtGradient", engine.ExtGradient);
    in.gradient("IntGradient", engine.IntGradient);
    in.gradient("FldGradient", engine.FldGradient);
    in.flag("LightingEnabled", p.LightingEnabled, dflt(0));

    if (in.ok() && p.LightingEnabled) {
        lightingKeys(in, p);
        if (p.EnvMapGamma < 0.09f) p.EnvMapGamma = 1;
        if (V < 1202) {
            remapContour(p.ExtContour, p.ExtDepth);
            remapContour(p.IntContour, p.IntDepth);
        }
        if (p.OTEnabled) {
            const int lit = p.SyncOT ? 1 : p.OTNumTraps;
            for (int t = 0; t < lit; ++t)
                trapLightingKeys(in, p.OT[static_cast<size_t>(t)], t);
        }
        if (in.ok()) readLight(in, "Light0", p.Lights[0], false);
        long long lights = 0;
        if (in.ok()) {
            in.integer("NumLights", lights, kRequired, kLightCountLimits);
            p.NumLights = static_cast<int32_t>(lights);
        }
        for (int n = 1; n <= lights && in.ok(); ++n)
            readLight(in, numberedKey("Light", n), p.Lights[static_cast<size_t>(n)], true);
        in.flag("MatSync", p.MatSync, dflt(0));
        for (int k = 1; k <= kMaterialCount && in.ok(); ++k) {
            const auto i = static_cast<size_t>(k - 1);
            const std::string key = numberedKey("Mat", k);
            if (auto r = in.raw(key); r && !r->empty()) {
                TMaterialRec m = p.Mats[i];
                if (readMaterial(in, key, *r, m)) p.Mats[i] = m;
            } else if (k > 1) {
                p.Mats[i] = p.Mats[0];
            }
            const TGradAbsent rule = k > 1 ? TGradAbsent::CopyOf : TGradAbsent::Unchanged;
            in.gradient(numberedKey("MatDiffGradient", k), engine.MatDiffGradient[i], rule,
                        &engine.MatDiffGradient[0]);
            in.gradient(numberedKey("MatSpecGradient", k), engine.MatSpecGradient[i], rule,
                        &engine.MatSpecGradient[0]);
        }
        in.real("FogAmt", p.FogAmt, 2, dflt(0));
        in.real("FogStart", p.FogStart, 1, dflt(0));
        in.real("FogCurve", p.FogCurve, 3, dflt(0));
        in.gradient("FogGradient", engine.FogGradient, TGradAbsent::Grey);
    }

    if (!in.ok()) {
        result.Status = TParamStatus::Refused;
        result.Message = in.error();
        return result;
    }

    // Everything is good: apply it.
    engine.SelectFormula(formulaID);
    engine.P = p;
    engine.P.FormulaID = engine.formulaID();
    for (auto& g : in.staged()) {
        g.Target->Src.copyFrom(g.Value);
        g.Target->refresh();
    }
    engine.InvalidateSetup();
    engine.InvalidateCycles();
    return result;
}

std::string ParamLinesText(const TParamLines& lines) {
    std::size_t size = 0;
    for (const auto& l : lines)
        size += l.size() + 2;
    std::string text;
    text.reserve(size);
    for (const auto& l : lines) {
        text += l;
        text += "\r\n";
    }
    return text;
}

TParamLines SplitParamLines(std::string_view text) {
    TParamLines lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(pos));
            break;
        }
        lines.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
        if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    }
    return lines;
}

bool HasVersionKey(const TParamLines& lines) {
    for (const auto& l : lines) {
        const auto eq = l.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = lowerAscii(std::string_view(l).substr(0, eq));
        if (key == "kelversion" || key == "kelprogversion") return true;
    }
    return false;
}

} // namespace kel
