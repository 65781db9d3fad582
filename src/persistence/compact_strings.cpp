// The compact strings. One template per block of tokens serves both directions: the
// writer formats each field, the reader parses the next token into it. Tokens that older
// versions lack are set to the values those versions meant.

#include "persistence/compact_strings.h"

#include "persistence/param_keys.h"

#include "base/number_text.h"
#include "formulas/registry.h"
#include "model/view.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace kel {

using param_format::kAnyInt;
using param_format::kAnyReal;
using param_format::kBailLimits;
using param_format::kColourLimits;
using param_format::kIterLimits;
using param_format::kLightCountLimits;
using param_format::kMaterialLimits;
using param_format::kOctaveLimits;
using param_format::kZoomLimits;
using param_format::TLimits;

namespace {

// The largest field-line pattern number; the colour string's FldCentered token carries
// patterns 2 and above as their number, which older readers take as "Linear".
constexpr int kMaxFieldLinePattern = 64;

// Writes numbers and flags as text, each followed by one blank, which is what TStringReader::token
// splits on. It offers the same integer, real, flag and set calls as the reader, so a block
// template compiles for both. Keys and limits are ignored here: the reader checks ranges and names
// tokens in messages.
class TStringWriter {
  public:
    static constexpr bool kReading = false;

    // The version goes out first, since it is the token start() reads. It is also kept, because
    // the block templates ask version() which token groups to write.
    explicit TStringWriter(int version) : m_version(version) { number(version); }

    int version() const noexcept { return m_version; }
    // Gives out the buffer itself, so the writers can append gradient text after the tokens and
    // then move the finished string out.
    std::string& text() noexcept { return m_out; }

    template <class T> void integer(const char*, const T& v, TLimits = kAnyInt) {
        number(static_cast<long long>(v));
    }
    // Digits beyond `decimals` are lost, so a value may come back slightly changed: with 1
    // decimal, 12.34 is written as 12.3. The reader ignores the count, so raising it for a field
    // does not affect older strings.
    template <class T> void real(const char*, const T& v, int decimals, TLimits = kAnyReal) {
        AppendFixed(m_out, static_cast<Extended>(v), decimals);
        m_out += ' ';
    }
    void flag(const char*, bool v) { m_out += v ? "1 " : "0 "; }
    // What a reader of an older version sets; nothing to write.
    template <class T, class V> void set(const T&, const V&) {}

    void number(long long v) {
        AppendInteger(m_out, v);
        m_out += ' ';
    }
    void raw(std::string_view s) { m_out += s; }

  private:
    int m_version;
    std::string m_out;
};

// Walks the string from left to right with one position, m_pos. The first failure is stored in
// m_error, and from then on the token reads return without consuming text or touching their field.
// A block template can therefore run to its end unchecked and the caller tests ok() afterwards;
// loops over counted items test it as well to stop early.
class TStringReader {
  public:
    static constexpr bool kReading = true;

    // m_text is only a view, so the caller's string has to outlive the reader. The source name is
    // copied and opens each error message.
    TStringReader(std::string_view s, std::string_view source) : m_text(TrimBlanks(s)), m_source(source) {}

    // Reads the version token; false (with the message) when the string is empty, too
    // long or its version is not one of `accepted`.
    template <class Accept> bool start(Accept accepted) {
        if (m_text.empty()) return failText("the string is empty");
        if (m_text.size() > kMaxCompactStringBytes) return failText("the string is too long");
        const std::string_view tok = token("version");
        long long v = 0;
        if (!ParseInteger(tok, v)) return failText(param_format::quoted(tok, "is not a version number"));
        // The upper bound is tested on the long long, before the cast to int: 4294967306 would
        // otherwise narrow to 10 and pass for version 10.
        if (v < 0 || v > 1000000 || !accepted(static_cast<int>(v))) {
            std::string what = "version ";
            what += tok;
            what += " cannot be read";
            return failText(what);
        }
        m_version = static_cast<int>(v);
        return true;
    }

    int version() const noexcept { return m_version; }
    bool ok() const noexcept { return m_error.empty(); }
    const std::string& error() const noexcept { return m_error; }

    // The field changes only after a successful read. The cast to the field's type checks nothing,
    // so the limits passed in have to fit that type.
    template <class T> void integer(const char* key, T& field, TLimits lim = kAnyInt) {
        long long v = 0;
        if (readInt(key, v, lim)) field = static_cast<T>(v);
    }
    template <class T> void real(const char* key, T& field, int, TLimits lim = kAnyReal) {
        Extended v = 0;
        if (readReal(key, v, lim)) field = static_cast<T>(v);
    }
    // Unlike integer(), this does not go through the real parser, and 1 alone means true: 0, 2 and
    // -1 all give false without an error.
    void flag(const char* key, bool& field) {
        if (!ok()) return;
        const std::string_view tok = token(key);
        long long v = 0;
        if (!ok()) return;
        if (!ParseInteger(tok, v)) {
            fail(key, param_format::quoted(tok, "is not a valid integer value"));
            return;
        }
        field = v == 1;
    }
    // The counterpart of the writer's empty set(): it supplies the value for a token the string's
    // version does not have. It runs even after a failure, so its target has to be a working copy
    // that is dropped on error.
    template <class T, class V> void set(T& field, const V& v) { field = static_cast<T>(v); }

    bool readReal(const char* key, Extended& v, TLimits lim) {
        // ok() is tested twice: here so that a failed reader does not move on, and after token()
        // because the string may have ended, in which case there is nothing to parse.
        if (!ok()) return false;
        const std::string_view tok = token(key);
        if (!ok()) return false;
        if (!ParseDecimalToken(tok, v)) return fail(key, param_format::quoted(tok, "is not a valid floating point value"));
        if (!std::isfinite(v)) return fail(key, param_format::quoted(tok, "is not a finite number"));
        // Both ends of the range are accepted. A NaN would pass this test, since comparisons with
        // it are false, so the finite test has to come first.
        if (v < lim.Lo || v > lim.Hi) {
            std::string what = param_format::quoted(tok, "is outside the accepted range ");
            what += FormatFixed(lim.Lo, 0);
            what += " .. ";
            what += FormatFixed(lim.Hi, 0);
            return fail(key, what);
        }
        return true;
    }
    // Whole numbers go through the real parser, so a fraction is rounded: 2.5 gives 2 and 3.5
    // gives 4. The limits apply before the rounding; with limits 0 to 2, a token 2.4 is refused
    // although it would round to 2.
    bool readInt(const char* key, long long& v, TLimits lim) {
        Extended x = 0;
        if (!readReal(key, x, lim)) return false;
        v = static_cast<long long>(std::nearbyint(x));  // half to even
        return true;
    }

    // The text between the next "<" and the next ">" after it; empty when there is none.
    std::string_view bracketed(char open, char close) {
        // Whatever lies before the opening mark is skipped, be it unread tokens or the commas
        // between gradients. The closing mark is searched from one place further on, so the same
        // character can serve as both, as with the environment map's name.
        const auto a = m_text.find(open, m_pos);
        if (a == std::string_view::npos) {
            // With no opening mark left, the position jumps to the end: later gradients then come
            // out empty too, and a later token fails.
            m_pos = m_text.size();
            return {};
        }
        const auto b = m_text.find(close, a + 1);
        if (b == std::string_view::npos) {
            // A missing closing mark is no error; the rest of the string counts as the text.
            m_pos = m_text.size();
            return m_text.substr(a + 1);
        }
        m_pos = b + 1;
        return m_text.substr(a + 1, b - a - 1);
    }

    // A gradient not found or empty leaves the target as it was; a gradient of a version
    // this program does not know too; a malformed one refuses the string.
    void gradient(const char* key, TGradientSrc& target) {
        if (!ok()) return;
        const std::string_view text = TrimBlanks(bracketed('<', '>'));
        if (text.empty()) return;
        long long version = 0;
        // The first word of the text is its version. A number outside 8 to 11 is passed over
        // silently, so 12 leaves the target alone and reading goes on. If the word is not an
        // integer, the text goes on to readText, which decides.
        if (ParseInteger(text.substr(0, text.find(' ')), version) && (version < 8 || version > 11)) return;
        // Parsing into a separate gradient keeps a malformed text from leaving the target half
        // changed.
        TGradientSrc g;
        std::string err;
        if (!g.readText(text, false, &err)) {
            // Gradients are not counted as tokens, so the message carries the number of the last
            // token read before them.
            fail(key, err);
            return;
        }
        target.copyFrom(g);
    }

    // token() ends at the next blank, so a blank at the current position would yield an empty
    // token. This matters where tokens follow a bracketed part, because bracketed() stops right
    // behind the closing mark.
    void skipBlanks() {
        while (m_pos < m_text.size() && m_text[m_pos] == ' ') ++m_pos;
    }

    // Keeps the first failure and ignores later ones, so the message names the place where reading
    // went wrong. The false result lets readReal end with a plain return of this call.
    bool fail(const char* key, std::string_view what) {
        if (ok()) {
            m_error = m_source;
            m_error += ": token ";
            AppendInteger(m_error, m_tokenNumber);
            m_error += " (";
            m_error += key;
            m_error += "): ";
            m_error += what;
        }
        return false;
    }

  private:
    // The run up to the next blank, which is consumed; at the end of the string it fails.
    std::string_view token(const char* key) {
        // The version counts as token 1, and the number goes up before the end test, so a string
        // that stops short names the first absent token: after "13 1 500" the next read fails as
        // token 4.
        ++m_tokenNumber;
        if (m_pos >= m_text.size()) {
            fail(key, "the string ends before this value");
            return {};
        }
        auto end = m_text.find(' ', m_pos);
        if (end == std::string_view::npos) end = m_text.size();
        const std::string_view tok = m_text.substr(m_pos, end - m_pos);
        // One blank is consumed with the token; the minimum keeps the position at the end of the
        // text when no blank follows. Two blanks in a row therefore produce an empty token.
        m_pos = std::min(end + 1, m_text.size());
        return tok;
    }

    // For failures of the string as a whole, where a token number and key would say nothing.
    bool failText(std::string_view what) {
        if (ok()) {
            m_error = m_source;
            m_error += ": ";
            m_error += what;
        }
        return false;
    }

    std::string_view m_text;
    std::string m_source;
    std::string m_error;
    // Shared by token(), bracketed() and skipBlanks(). It may reach m_text.size() but not pass it,
    // because substr throws for a start beyond the end.
    std::size_t m_pos = 0;
    int m_tokenNumber = 0;
    int m_version = 0;
};

// Version is 0 when the string was refused before its version was accepted, since the reader
// stores the version only then.
TCompactResult resultOf(const TStringReader& in) {
    TCompactResult r;
    r.Ok = in.ok();
    r.Message = in.error();
    r.Version = in.version();
    return r;
}

// ---- formula ----

ParamDefs formulaRows(int id) {
    // The created formula is used without a test for null, so the callers settle on an id before
    // they come here.
    ParamDefs defs = CreateFormula(id)->GetParamDefs();
    // Cutting surplus rows lets the callers use a row's index on p.Param as well.
    if (defs.Rows.size() > static_cast<std::size_t>(kMaxFormulaParams))
        defs.Rows.resize(static_cast<std::size_t>(kMaxFormulaParams));
    return defs;
}

// ---- colour ----

// Which trap tokens a version carries.
struct TTrapGates {
    bool IterStep = true;    // OTIterstep, OTIterAngle
    bool BackRegion = true;  // OTBackregion
    bool First = true;       // OTFirst
    bool FadeMove = true;    // OTTextureFade, OTMoveLat, OTMoveLong
    bool HardFade = true;    // OTHardFade, OTPartOffset
};

// The braces fill the gates in the order of their declaration, so a new gate has to go in the same
// place here and in trapStringGates. A colour string of version 24 gives IterStep and FadeMove
// true and the other three false.
TTrapGates colourTrapGates(int v) { return {v >= 22, v >= 26, v >= 27, v >= 24, v >= 25}; }
// Trap strings count their versions separately, starting at 10, and the groups behind the two
// fixed gates are present from there on. Version 12 has each group but OTFirst.
TTrapGates trapStringGates(int v) { return {true, v >= 12, v >= 13, true, v >= 11}; }

// IO is the writer or the reader, and T is const when writing. The order of the calls is the
// format itself: after swapping two lines, writer and reader would still agree with each other,
// but strings saved earlier would land in the wrong fields. A new token needs a version gate, and
// a set() for versions without it.
template <class IO, class T> void trapPlacement(IO& io, T& t, const TTrapGates& g) {
    io.integer("OTShape", t.OTShape);
    io.integer("OTMinits", t.OTMinits);
    io.integer("OTMaxits", t.OTMaxits);
    io.real("OTPosX", t.OTPosX, 5);
    io.real("OTPosY", t.OTPosY, 5);
    io.real("OTScale", t.OTScale, 7);
    io.real("OTAspect", t.OTAspect, 3);
    io.real("OTAngle", t.OTAngle, 1);
    io.real("OTHole", t.OTHole, 3);
    io.real("OTVariation", t.OTVariation, 2);
    if (g.IterStep) {
        io.integer("OTIterstep", t.OTIterstep);
        io.real("OTIterAngle", t.OTIterAngle, 2);
    } else {
        io.set(t.OTIterstep, 1);
        io.set(t.OTIterAngle, 0);
    }
    if (g.BackRegion)
        io.integer("OTBackregion", t.OTBackregion);
    else
        io.set(t.OTBackregion, 0);
    if (g.First)
        io.flag("OTFirst", t.OTFirst);
    else
        io.set(t.OTFirst, false);
}

// Follows trapPlacement with the same gates, as the two together form one trap's run of tokens.
// The two octave counts are the only tokens here with limits of their own.
template <class IO, class T> void trapColouring(IO& io, T& t, const TTrapGates& g) {
    io.integer("OTBaseType", t.OTBaseType);
    io.integer("OTPattern1", t.OTPattern1);
    io.integer("OTOctaves", t.OTOctaves, kOctaveLimits);
    io.integer("OTRotate", t.OTRotate);
    io.integer("OTPattern2", t.OTPattern2);
    io.integer("OTTurbPattern1", t.OTTurbPattern1);
    io.integer("OTTurbOctaves", t.OTTurbOctaves, kOctaveLimits);
    io.flag("OTGradWrap", t.OTGradWrap);
    io.flag("OTCentered", t.OTCentered);
    io.flag("OTPolar", t.OTPolar);
    io.flag("OTTexturePowerMid", t.OTTexturePowerMid);
    io.flag("OTPatAlt", t.OTPatAlt);
    io.flag("OTAgate", t.OTAgate);
    io.real("OTDensity", t.OTDensity, 3);
    io.real("OTOffset", t.OTOffset, 3);
    io.real("OTShift", t.OTShift, 4);
    io.real("OTTexture", t.OTTexture, 3);
    io.real("OTTexturePower", t.OTTexturePower, 2);
    io.real("OTClip", t.OTClip, 3);
    io.real("OTPatFreqLat", t.OTPatFreqLat, 3);
    io.real("OTPatFreqLong", t.OTPatFreqLong, 3);
    io.real("OTVariation1", t.OTVariation1, 3);
    io.real("OTOctRatio", t.OTOctRatio, 2);
    io.real("OTOctRoughness", t.OTOctRoughness, 2);
    io.real("OTSkew", t.OTSkew, 3);
    io.real("OTBlend", t.OTBlend, 2);
    io.real("OTPat2Freq", t.OTPat2Freq, 3);
    io.real("OTPat2Amt", t.OTPat2Amt, 3);
    io.real("OTTextureCurve", t.OTTextureCurve, 2);
    io.real("OTTurbAmtTexture", t.OTTurbAmtTexture, 3);
    io.real("OTTurbFreqLong", t.OTTurbFreqLong, 3);
    io.real("OTTurbFreqLat", t.OTTurbFreqLat, 3);
    io.real("OTTurbOctRough", t.OTTurbOctRough, 2);
    io.real("OTTurbOctRatio", t.OTTurbOctRatio, 2);
    io.real("OTShiftLat", t.OTShiftLat, 3);
    io.real("OTShiftLong", t.OTShiftLong, 3);
    io.real("OTTurbPhase", t.OTTurbPhase, 2);
    if (g.FadeMove) {
        io.real("OTTextureFade", t.OTTextureFade, 1);
        io.real("OTMoveLat", t.OTMoveLat, 3);
        io.real("OTMoveLong", t.OTMoveLong, 3);
    } else {
        io.set(t.OTTextureFade, 0);
        io.set(t.OTMoveLat, 0);
        io.set(t.OTMoveLong, 0);
    }
    if (g.HardFade) {
        io.flag("OTHardFade", t.OTHardFade);
        io.real("OTPartOffset", t.OTPartOffset, 3);
    } else {
        io.set(t.OTHardFade, false);
        io.set(t.OTPartOffset, 0);
    }
}

// FldCentered: 1 for "Centered" (pattern 0), 0 for "Linear" (1), the pattern's number
// for the patterns 2 and above. Versions 10 and 11 wrote the flag inverted.
void fieldLinePattern(TStringWriter& out, const TKelParams& p) {
    // The reader's overload below undoes this mapping; 0 and 1 trade places and a pattern such as
    // 3 goes out as 3.
    out.number(p.FldPattern == 0 ? 1 : p.FldPattern == 1 ? 0 : p.FldPattern);
}
// From version 12 on, token 1 gives pattern 0, 2 to 64 stand for themselves, and anything else,
// such as 0 or 65, gives pattern 1. Up to version 11, token 1 gives pattern 1 and anything else
// pattern 0. After a failed read the pattern is left alone.
void fieldLinePattern(TStringReader& in, TKelParams& p) {
    long long t = 0;
    if (!in.readInt("FldCentered", t, kAnyInt)) return;
    if (in.version() <= 11)
        p.FldPattern = t == 1 ? 1 : 0;
    else if (t >= 2 && t <= kMaxFieldLinePattern)
        p.FldPattern = static_cast<int32_t>(t);
    else
        p.FldPattern = t == 1 ? 0 : 1;
}

// Blocks 1 to 5: every region's colouring except the orbit traps.
template <class IO, class P> void colourRegions(IO& io, P& p) {
    // The version picks the token groups in both directions: the writer's own version passes
    // through the same gates, so writing under a lower number leaves out exactly the tokens the
    // reader will not look for.
    const int v = io.version();
    const TKelParams d;  // the values of tokens older versions lack
    // Block 1.
    io.integer("BndAlpha", p.BndAlpha);
    io.flag("ExtDE", p.ExtDE);
    io.flag("ExtWrap", p.ExtWrap);
    io.integer("ExtDECurve", p.ExtDECurve);
    io.integer("ExtPotlCurve", p.ExtPotlCurve);
    io.integer("ExtPat1", p.ExtPat1);
    io.integer("ExtPat2", p.ExtPat2);
    io.flag("ExtAlt1", p.ExtAlt1);
    io.flag("ExtAlt2", p.ExtAlt2);
    io.integer("ExtFreqR", p.ExtFreqR);
    io.integer("ExtFreqLong", p.ExtFreqLong);
    io.integer("ExtWaveType", p.ExtWaveType);
    io.integer("IntCurve", p.IntCurve);
    io.flag("IntWrap", p.IntWrap);
    io.flag("FieldLines", p.FieldLines);
    io.integer("FldNumber", p.FldNumber);
    io.integer("FldPhase", p.FldPhase);
    io.flag("FldWrap", p.FldWrap);
    fieldLinePattern(io, p);
    // Block 2.
    io.real("BndThickness", p.BndThickness, 3);
    io.real("ExtDensity", p.ExtDensity, 4);
    io.real("ExtOffset", p.ExtOffset, 3);
    io.real("ExtTexture", p.ExtTexture, 3);
    io.real("ExtSkew1", p.ExtSkew1, 3);
    io.real("ExtSkew2", p.ExtSkew2, 3);
    io.real("ExtMix", p.ExtMix, 2);
    io.real("ExtBlend", p.ExtBlend, 2);
    io.real("ExtPatWave", p.ExtPatWave, 3);
    io.real("ExtPatPower", p.ExtPatPower, 2);
    io.real("IntDensity", p.IntDensity, 3);
    io.real("IntOffset", p.IntOffset, 3);
    io.real("FldTwist", p.FldTwist, 5);
    io.real("FldThickness", p.FldThickness, 2);
    io.real("FldTransition", p.FldTransition, 3);
    io.real("FldDensityLat", p.FldDensityLat, 3);
    io.real("FldDensityLong", p.FldDensityLong, 3);
    io.real("FldWave", p.FldWave, 4);
    io.real("FldThickMod", p.FldThickMod, 4);
    if (v >= 11)
        io.real("FldOffset", p.FldOffset, 3);
    else
        io.set(p.FldOffset, 0);
    if (v >= 12) {
        io.flag("ExtPatPowerMid", p.ExtPatPowerMid);
        io.integer("FldPatFreq", p.FldPatFreq);
    } else {
        io.set(p.ExtPatPowerMid, false);
        io.set(p.FldPatFreq, 1);
    }
    // Block 3.
    if (v >= 13) {
        io.flag("ExtFibers", p.ExtFibers);
        io.flag("FiberSine", p.FiberSine);
        io.flag("FiberSmooth", p.FiberSmooth);
        io.flag("FiberAltFlip", p.FiberAltFlip);
        io.real("FiberMerge", p.FiberMerge, 3);
        io.real("FiberShear", p.FiberShear, 2);
        io.real("FiberDensity", p.FiberDensity, 3);
        io.real("FiberAltFreq", p.FiberAltFreq, 1);
    } else {
        // Only the switch is set; the other fibre fields keep the document's values.
        // ReadColorString copies the fibre group only when this switch is on, so they are not
        // carried over.
        io.set(p.ExtFibers, false);
    }
    if (v >= 14)
        io.integer("IntDE", p.IntDE);
    else
        io.set(p.IntDE, 0);
    if (v >= 15) {
        io.flag("ExtFlipTexture", p.ExtFlipTexture);
        io.real("ExtClip", p.ExtClip, 3);
    } else {
        io.set(p.ExtFlipTexture, false);
        io.set(p.ExtClip, 0);
    }
    // Block 4: interior texture and turbulence.
    if (v >= 16) {
        io.real("FldShift", p.FldShift, 3);
        io.real("IntTextureMix", p.IntTextureMix, 3);
        io.real("IntPatPower", p.IntPatPower, 2);
        io.flag("IntPatPowerMid", p.IntPatPowerMid);
        io.integer("IntOctaves", p.IntOctaves, kOctaveLimits);
        io.real("IntOctRatio", p.IntOctRatio, 2);
        io.real("IntOctRoughness", p.IntOctRoughness, 2);
        io.real("IntBlend", p.IntBlend, 2);
        io.real("IntVariation1", p.IntVariation1, 3);
        io.real("IntSkew", p.IntSkew, 2);
        io.integer("IntRotate", p.IntRotate);
        io.real("IntPat2Freq", p.IntPat2Freq, 2);
        io.real("IntPat2Amt", p.IntPat2Amt, 3);
        io.real("IntPatFreqLong", p.IntPatFreqLong, 2);
        io.real("IntPatFreqLat", p.IntPatFreqLat, 3);
        io.integer("IntPattern1", p.IntPattern1);
        io.integer("IntPattern2", p.IntPattern2);
        io.flag("IntShift1", p.IntShift1);
        io.flag("IntAgate", p.IntAgate);
        io.real("TurbAmtBase", p.TurbAmtBase, 3);
        io.real("TurbAmtTexture", p.TurbAmtTexture, 3);
        io.real("TurbAmtField", p.TurbAmtField, 3);
        io.integer("TurbPattern1", p.TurbPattern1);
        io.real("TurbFreqLong", p.TurbFreqLong, 2);
        io.real("TurbFreqLat", p.TurbFreqLat, 3);
        io.integer("TurbOctaves", p.TurbOctaves, kOctaveLimits);
        io.real("TurbOctRatio", p.TurbOctRatio, 2);
        io.real("TurbOctRough", p.TurbOctRough, 2);
    } else {
        // Strings below version 16 have none of these tokens, so the fields go to the values of a
        // fresh TKelParams and do not keep those of the document being read into.
        io.set(p.FldShift, d.FldShift);
        io.set(p.IntTextureMix, d.IntTextureMix);
        io.set(p.IntPatPower, d.IntPatPower);
        io.set(p.IntPatPowerMid, d.IntPatPowerMid);
        io.set(p.IntOctaves, d.IntOctaves);
        io.set(p.IntOctRatio, d.IntOctRatio);
        io.set(p.IntOctRoughness, d.IntOctRoughness);
        io.set(p.IntBlend, d.IntBlend);
        io.set(p.IntVariation1, d.IntVariation1);
        io.set(p.IntSkew, d.IntSkew);
        io.set(p.IntRotate, d.IntRotate);
        io.set(p.IntPat2Freq, d.IntPat2Freq);
        io.set(p.IntPat2Amt, d.IntPat2Amt);
        io.set(p.IntPatFreqLong, d.IntPatFreqLong);
        io.set(p.IntPatFreqLat, d.IntPatFreqLat);
        io.set(p.IntPattern1, d.IntPattern1);
        io.set(p.IntPattern2, d.IntPattern2);
        io.set(p.IntShift1, d.IntShift1);
        io.set(p.IntAgate, d.IntAgate);
        // The turbulence fields are reset as one group, while the tokens above name them singly.
        io.set(p.turbulence(), d.turbulence());
    }
    // Block 5: basins and In Set.
    if (v >= 17) {
        io.integer("BasinFldMask", p.BasinFldMask);
        io.integer("BasinTextMask", p.BasinTextMask);
        io.real("BasinShift", p.BasinShift, 3);
        io.real("CycleShift", p.CycleShift, 3);
    } else {
        io.set(p.BasinFldMask, 0);
        io.set(p.BasinTextMask, 0);
        io.set(p.BasinShift, 0);
        io.set(p.CycleShift, 0);
    }
    if (v >= 18) {
        io.integer("SetCurve", p.SetCurve);
        io.integer("SetGrad", p.SetGrad);
        io.integer("SetMeanZIter", p.SetMeanZIter);
        io.flag("SetGradWrap", p.SetGradWrap);
        io.real("SetDensity", p.SetDensity, 3);
        io.real("SetOffset", p.SetOffset, 3);
    } else {
        io.set(p.SetCurve, 0);
        io.set(p.SetGrad, 1);
        io.set(p.SetMeanZIter, 1);
        io.set(p.SetGradWrap, false);
        io.set(p.SetDensity, 1);
        io.set(p.SetOffset, 0);
    }
}

// OTNumTraps may be out of range, and the result bounds loops over p.OT. Trap 1 counts even when
// OTNumTraps is 0.
int trapCount(const TKelParams& p) { return std::clamp(p.OTNumTraps, 1, kMaxOrbitTraps); }

// ---- lighting ----

template <class IO, class T> void trapLighting(IO& io, T& t) {
    // Used for trap 2 and up. Trap 1 carries the same nine fields in another order, mixed with the
    // region materials, so WriteLightingString and ReadLightingString spell it out themselves.
    io.integer("OTMaterial", t.OTMaterial, kMaterialLimits);
    io.integer("OTContour", t.OTContour);
    io.integer("OTClipMaterial", t.OTClipMaterial, kMaterialLimits);
    io.flag("OTBumpPowerMid", t.OTBumpPowerMid);
    io.flag("OTClipCT", t.OTClipCT);
    io.real("OTDepth", t.OTDepth, 1);
    io.real("OTPower", t.OTPower, 1);
    io.real("OTBump", t.OTBump, 1);
    io.real("OTBumpPower", t.OTBumpPower, 1);
}

// The 21 material fields; IOR has three decimals here. Older versions lack groups.
template <class IO, class M> void material(IO& io, M& m) {
    const int v = io.version();
    io.real("Diffuse", m.Diffuse, 1);
    io.real("DiffuseColor", m.DiffuseColor, 1);
    io.real("Shininess", m.Shininess, 1);
    io.real("Metallic", m.Metallic, 1);
    io.real("Reflection", m.Reflection, 1);
    io.real("Emission", m.Emission, 1);
    io.real("NoiseAmt", m.NoiseAmt, 1);
    io.real("NoiseFreq", m.NoiseFreq, 2);
    io.integer("NoiseOcts", m.NoiseOcts, kOctaveLimits);
    if (v >= 12) {
        io.integer("NoiseType", m.NoiseType);
        io.real("NoisePower", m.NoisePower, 1);
        io.flag("NoisePowerMid", m.NoisePowerMid);
    } else {
        io.set(m.NoiseType, 0);
        io.set(m.NoisePower, 0);
        io.set(m.NoisePowerMid, false);
    }
    if (v >= 15) {
        io.real("Refraction", m.Refraction, 1);
        io.real("IOR", m.IOR, 3);
    } else {
        io.set(m.Refraction, 0);
        io.set(m.IOR, 1.33f);
    }
    if (v >= 22) {
        io.real("Falloff", m.Falloff, 2);
        io.real("Specular", m.Specular, 1);
        io.integer("DiffGradMode", m.DiffGradMode);
        io.integer("SpecGradMode", m.SpecGradMode);
        io.real("NoiseRot", m.NoiseRot, 1);
        io.flag("NoiseOctRotate", m.NoiseOctRotate);
        io.real("NoiseRatio", m.NoiseRatio, 2);
    } else {
        io.set(m.Falloff, 1);
        // Diffuse has been read by now, and its token has to stay ahead of this line: a Diffuse of
        // 70 gives a Specular of 30.
        io.set(m.Specular, 100 - m.Diffuse);
        io.set(m.DiffGradMode, 1);
        io.set(m.SpecGradMode, 1);
        io.set(m.NoiseRot, 0);
        io.set(m.NoiseOctRotate, false);
        io.set(m.NoiseRatio, 2);
    }
}

// These twelve fields also stand in the colour string, with the same decimals. ReadColorString
// leaves them alone when the texture shapes the relief, and the lighting string then supplies them
// through this function.
template <class IO, class P> void exteriorTexture(IO& io, P& p) {
    io.integer("ExtPat1", p.ExtPat1);
    io.integer("ExtPat2", p.ExtPat2);
    io.flag("ExtAlt1", p.ExtAlt1);
    io.flag("ExtAlt2", p.ExtAlt2);
    io.integer("ExtFreqR", p.ExtFreqR);
    io.integer("ExtFreqLong", p.ExtFreqLong);
    io.integer("ExtWaveType", p.ExtWaveType);
    io.real("ExtSkew1", p.ExtSkew1, 3);
    io.real("ExtSkew2", p.ExtSkew2, 3);
    io.real("ExtMix", p.ExtMix, 2);
    io.real("ExtBlend", p.ExtBlend, 2);
    io.real("ExtPatWave", p.ExtPatWave, 3);
}

// Old contour numbers: 1 -> 0 and 4 -> 1 with the depth negated, 3 -> 1, 5 -> 4, 6 -> 3.
void remapContour(int32_t& contour, float& depth) {
    // Each old number is mapped once, so an old 3 that becomes 1 is not mapped on to 0. An old 4
    // with depth 30 ends as 1 with depth -30; 0, 2 and unknown numbers stay.
    switch (contour) {
    case 1: contour = 0; depth = -depth; break;
    case 3: contour = 1; break;
    case 4: contour = 1; depth = -depth; break;
    case 5: contour = 4; break;
    case 6: contour = 3; break;
    default: break;
    }
}

// Depths, bumps, the view of the environment map, the In Set surface and fog. Readers of
// older versions take the values those versions implied.
template <class IO, class P> void lightingRelief(IO& io, P& p) {
    // When reading, LightBoundary, ExtContour and IntContour must already be in p, because the
    // branch for versions below 16 derives values from them. The caller reads those tokens first.
    const int v = io.version();
    io.real("ExtDepth", p.ExtDepth, 1);
    io.real("IntDepth", p.IntDepth, 1);
    io.real("ExtBump", p.ExtBump, 1);
    io.real("IntBump", p.IntBump, 1);
    io.real("IntBumpPower", p.IntBumpPower, 1);
    io.real("ExtBumpPower", p.ExtBumpPower, 1);
    io.real("ExtBumpRipple", p.ExtBumpRipple, 1);
    io.real("ExtBumpRippleFreq", p.ExtBumpRippleFreq, 2);
    io.real("FOV", p.FOV, 1);
    io.real("PanEnvMapH", p.PanEnvMapH, 1);
    io.real("EnvMapGamma", p.EnvMapGamma, 2);
    // p is const when writing, so assignments to it have to sit behind if constexpr or the
    // writer's instance would not compile. A gamma below 0.05, 0 included, becomes 1.
    if constexpr (IO::kReading)
        if (p.EnvMapGamma < 0.05f) p.EnvMapGamma = 1;
    if (v >= 14) {
        io.real("IntTextureBump", p.IntTextureBump, 1);
        io.real("IntTextBumpPower", p.IntTextBumpPower, 1);
    } else {
        io.set(p.IntTextureBump, 0);
        io.set(p.IntTextBumpPower, 0);
    }
    if (v >= 15)
        io.real("PanEnvMapV", p.PanEnvMapV, 1);
    else
        io.set(p.PanEnvMapV, 0);
    if (v >= 16) {
        io.integer("LightSetCurve", p.LightSetCurve);
        // The lower limit is the general one, so 0 is accepted and then raised to 1 on the next
        // line, while a number above kMaterialCount refuses the string.
        io.integer("SetMaterial", p.SetMaterial, TLimits{kAnyInt.Lo, kMaterialCount});
        if constexpr (IO::kReading) p.SetMaterial = std::max(p.SetMaterial, 1);
        io.real("SetDepth", p.SetDepth, 1);
    } else if constexpr (IO::kReading) {
        // With LightBoundary on, the In Set surface gets curve 1 and depth 0, otherwise curve 0
        // and depth 100. The depths handed to remapContour were read at the top of this function,
        // so the remapping cannot move ahead of them.
        p.LightSetCurve = p.LightBoundary ? 1 : 0;
        p.SetMaterial = 1;
        p.SetDepth = p.LightBoundary ? 0 : 100;
        remapContour(p.ExtContour, p.ExtDepth);
        remapContour(p.IntContour, p.IntDepth);
    }
    if (v >= 17)
        io.real("FillLight", p.FillLight, 1);
    else
        io.set(p.FillLight, 0);
    if (v >= 23) {
        io.real("FogAmt", p.FogAmt, 2);
        io.real("FogStart", p.FogStart, 1);
        io.real("FogCurve", p.FogCurve, 3);
    } else if constexpr (IO::kReading) {
        p.fog() = {};
    }
}

// A light: the ambient light (index 0) has no direction.
template <class IO, class L> void light(IO& io, L& l, bool withAngles) {
    io.real("Intensity", l.Intensity, 1);
    if constexpr (IO::kReading) {
        long long colour = 0;
        io.readInt("Color", colour, kColourLimits);
        // Undoes the writer's two conversions in reverse order. After a failed read this stores
        // the colour made from 0, into a copy the caller drops.
        l.Color = static_cast<uint32_t>(ColorToInt(ColorFromOS(static_cast<int32_t>(colour))));
    } else {
        // Only the low 24 bits are written; whatever the top byte of Color holds does not reach
        // the string.
        io.number(ColorToOS(ColorFromInt(static_cast<int32_t>(l.Color & 0xFFFFFF))));
    }
    io.flag("On", l.On);
    if (withAngles) {
        io.real("Direction", l.Direction, 1);
        io.real("Elevation", l.Elevation, 1);
    }
    // Has to follow the angle tokens, so that the vector belongs to the new Direction and
    // Elevation.
    if constexpr (IO::kReading) l.computeVector();
}

// 18 and 19 are refused, which leaves two families of strings: 10 to 17 and 20 to 23.
// ReadLightingString tells them apart with v >= 20.
bool lightingVersion(int v) { return (v >= 10 && v <= 17) || (v >= 20 && v <= 23); }

// A file name between two "*": neither a "*" nor a line end can stand inside it.
std::string reflectionText(const std::string& name) {
    // The replacement is not undone: a*b is written as a_b and read back as a_b.
    std::string s = name;
    for (char& c : s)
        if (c == '*' || c == '\r' || c == '\n') c = '_';
    return s;
}

}  // namespace

// ---- formula ----

std::string WriteFormulaString(const TKelDocument& doc) {
    const TKelParams& p = doc.P;
    TStringWriter out(kFormulaStringVersion);
    out.flag("Mandelmode", p.Mandelmode);
    out.integer("MaxIterations", p.Main.MaxIterations);
    out.real("HighBail", p.Main.HighBail, 3);
    out.real("LowBail", p.Main.LowBail, 3);
    // A fixed token: the reader parses it and drops the value. Its place still counts, since
    // removing it would shift the tokens behind it.
    out.number(960);
    out.real("Zoom", p.Zoom, 4);
    out.real("CenterX", p.CenterX, 18);
    out.real("CenterY", p.CenterY, 18);
    out.flag("FlipVertical", p.FlipVertical);
    out.real("ViewAngle", p.ViewAngle, 1);
    out.integer("MaxIterationsM", p.Main.MaxIterationsM);
    // Another fixed token, expected from version 12 on and ignored.
    out.number(0);
    // The mode flag near the start tells the reader which of the two groups stands here. The other
    // group is not written, so its values stay as they are in the document that reads the string.
    if (p.Mandelmode) {
        out.integer("MandelOption", p.MandelOption);
        out.integer("MandelCritPoint1", p.Main.MandelCritPoint1);
        out.integer("MandelCritPoint2", p.Main.MandelCritPoint2);
        out.flag("UseSameCP", p.UseSameCP);
    } else {
        out.real("CReal", p.Main.CReal, 18);
        out.real("CImag", p.Main.CImag, 18);
    }
    // An unavailable formula is written as 0. The count comes from the formula actually written,
    // so id, count and number of Param tokens agree.
    const int id = FormulaAvailable(p.FormulaID) ? p.FormulaID : 0;
    const int count = static_cast<int>(formulaRows(id).Rows.size());
    out.number(id);
    out.number(count);
    for (int i = 0; i < count; ++i)
        out.real("Param", p.Param[static_cast<size_t>(i)], 10);
    // text() returns a reference, so without the move the whole string would be copied.
    return std::move(out.text());
}

TCompactResult ReadFormulaString(std::string_view s, TKelDocument& doc, std::string_view source) {
    TStringReader in(s, source);
    if (!in.start([](int v) { return v >= 10 && v <= kFormulaStringVersion; })) return resultOf(in);
    const int v = in.version();
    // Values are read into this copy and stored at the very end, so a string that fails halfway
    // leaves the document as it was.
    TKelParams p = doc.P;
    long long ignored = 0;
    in.flag("Mandelmode", p.Mandelmode);
    in.integer("MaxIterations", p.Main.MaxIterations, kIterLimits);
    in.real("HighBail", p.Main.HighBail, 3, kBailLimits);
    in.real("LowBail", p.Main.LowBail, 3, kBailLimits);
    in.readInt("constant 960", ignored, kAnyInt);
    in.real("Zoom", p.Zoom, 4, kZoomLimits);
    in.real("CenterX", p.CenterX, 18);
    in.real("CenterY", p.CenterY, 18);
    in.flag("FlipVertical", p.FlipVertical);
    in.real("ViewAngle", p.ViewAngle, 1);
    // Version 10 has a single iteration count. With Mandelmode on it serves for both limits;
    // otherwise MaxIterationsM keeps the document's value.
    if (v >= 11)
        in.integer("MaxIterationsM", p.Main.MaxIterationsM, kIterLimits);
    else if (p.Mandelmode)
        p.Main.MaxIterationsM = p.Main.MaxIterations;
    if (v >= 12) in.readInt("constant 0", ignored, kAnyInt);
    if (p.Mandelmode) {
        in.integer("MandelOption", p.MandelOption, TLimits{0, 2});
        in.integer("MandelCritPoint1", p.Main.MandelCritPoint1);
        in.integer("MandelCritPoint2", p.Main.MandelCritPoint2);
        if (v >= 13)
            in.flag("UseSameCP", p.UseSameCP);
        else
            p.UseSameCP = false;
    } else {
        in.real("CReal", p.Main.CReal, 18);
        in.real("CImag", p.Main.CImag, 18);
    }
    long long id = 0, n = 0;
    in.readInt("FormulaID", id, TLimits{0, kAnyInt.Hi});
    in.readInt("parameter count", n, TLimits{0, kAnyInt.Hi});
    // Tested before id and n are used: after a failure they could still be 0 and pass for formula
    // 0 without parameters.
    if (!in.ok()) return resultOf(in);
    // A number past the end of the table falls back to 0, whereas one inside it that this build
    // does not offer refuses the string.
    if (id >= kFormulaCount) id = 0;
    if (!FormulaAvailable(static_cast<int>(id))) {
        std::string what = "formula ";
        what += FormatInteger(id);
        what += " is not available in this build";
        in.fail("FormulaID", what);
        return resultOf(in);
    }
    const ParamDefs defs = formulaRows(static_cast<int>(id));
    const int count = static_cast<int>(defs.Rows.size());
    // Covers the whole array, so no value of the previous formula survives. With 3 rows and 2
    // tokens, the first two are read, the third takes its default and the rest become 0. Tokens
    // beyond the rows are read, but their parameters become 0. Tokens past kMaxFormulaParams stay
    // unread, as nothing follows them.
    for (int i = 0; i < kMaxFormulaParams && in.ok(); ++i) {
        double& param = p.Param[static_cast<size_t>(i)];
        if (i >= n) {
            param = i < count ? defs.Rows[static_cast<size_t>(i)].defaultValue() : 0;
            continue;
        }
        Extended x = 0;
        if (!in.readReal("Param", x, kAnyReal)) break;
        if (i >= count) {
            param = 0;
            continue;
        }
        // Number rows keep to their range, list rows to their items.
        const TParamDef& row = defs.Rows[static_cast<size_t>(i)];
        double lo = row.MinValue, hi = row.MaxValue;
        if (row.isList()) {
            lo = row.firstItemValue();
            // Items have consecutive values: a first value of 0 and 4 items allow 0 to 3. An empty
            // list uses lo for both ends, because size - 1 would put hi below lo, which std::clamp
            // does not permit.
            hi = row.Options.empty() ? lo : lo + static_cast<double>(row.Options.size()) - 1;
        }
        param = std::clamp(static_cast<double>(x), lo, hi);
    }
    if (!in.ok()) return resultOf(in);
    p.FormulaID = static_cast<int32_t>(id);
    // Scale has no token and is derived from the zoom, or the old scale would stay beside the new
    // zoom. A zoom of 2 gives 0.025.
    p.Scale = ScaleOfZoom(p.Zoom);
    doc.P = p;
    return resultOf(in);
}

// ---- colour ----

std::string WriteColorString(const TKelDocument& doc) {
    const TKelParams& p = doc.P;
    // The version is the reader's only sign of whether trap tokens follow. It expects them from 20
    // on, so the version without traps has to lie below that.
    TStringWriter out(p.OTEnabled ? kColorStringVersion : kColorStringVersionNoTraps);
    colourRegions(out, p);
    const int traps = trapCount(p);
    const TTrapGates gates = colourTrapGates(out.version());
    if (p.OTEnabled) {
        out.integer("OTMode", p.OTMode);
        trapPlacement(out, p.OT[0], gates);
        trapColouring(out, p.OT[0], gates);
        // The count stands behind trap 1, not before it: the reader takes trap 1 the same way from
        // version 20 on and looks for a count only from 21.
        out.number(traps);
        for (int t = 1; t < traps; ++t) {
            trapPlacement(out, p.OT[static_cast<size_t>(t)], gates);
            trapColouring(out, p.OT[static_cast<size_t>(t)], gates);
        }
    }
    std::string& s = out.text();
    // The reader takes the gradients by position, so their order must match the gradient() calls
    // in ReadColorString. An empty one still needs its pair of marks, or those after it would move
    // up one place.
    s += '<';
    s += doc.BndGradient.writeText();
    s += ">,<";
    s += doc.ExtGradient.writeText();
    s += ">,<";
    s += doc.IntGradient.writeText();
    s += ">,<";
    s += doc.FldGradient.writeText();
    if (p.OTEnabled) {
        s += ">,<";
        s += doc.OTGradient[0].writeText();
    }
    s += '>';
    if (p.OTEnabled)
        for (int t = 1; t < traps; ++t) {
            s += ",<";
            s += doc.OTGradient[static_cast<size_t>(t)].writeText();
            s += '>';
        }
    return std::move(s);
}

TCompactResult ReadColorString(std::string_view s, TKelDocument& doc, const TColorLocks& locks,
                               std::string_view source) {
    TStringReader in(s, source);
    if (!in.start([](int v) { return v >= 10 && v <= kColorStringVersion; })) return resultOf(in);
    const int v = in.version();
    // The copy takes the values of locked sections too, because their tokens have to be consumed
    // in any case. The locks come into play when the sections are copied back.
    TKelDocument d = doc;
    TKelParams& p = d.P;
    colourRegions(in, p);
    const TTrapGates gates = colourTrapGates(v);
    int traps = 0;
    if (v >= 20) {
        if (v >= 23)
            in.integer("OTMode", p.OTMode);
        else
            p.OTMode = 0;
        trapPlacement(in, p.OT[0], gates);
        trapColouring(in, p.OT[0], gates);
        long long n = 1;
        if (v >= 21) in.readInt("OTNumTraps", n, kAnyInt);
        // The clamp works on long long so that a large token is not narrowed first. If the string
        // names more traps than kMaxOrbitTraps, the surplus tokens stay unread and the first
        // gradient() call skips them while it looks for its opening mark.
        traps = static_cast<int>(std::clamp<long long>(n, 1, kMaxOrbitTraps));
        for (int t = 1; t < traps && in.ok(); ++t) {
            trapPlacement(in, p.OT[static_cast<size_t>(t)], gates);
            trapColouring(in, p.OT[static_cast<size_t>(t)], gates);
        }
        p.OTNumTraps = traps;
        p.OTEnabled = true;
    } else {
        p.OTEnabled = false;
    }
    in.gradient("BndGradient", d.BndGradient);
    in.gradient("ExtGradient", d.ExtGradient);
    in.gradient("IntGradient", d.IntGradient);
    in.gradient("FldGradient", d.FldGradient);
    // traps is still 0 for versions below 20, so no trap gradient is looked for there.
    for (int t = 0; t < traps; ++t)
        in.gradient("OTGradient", d.OTGradient[static_cast<size_t>(t)]);
    if (!in.ok()) return resultOf(in);

    // Only the unlocked sections change.
    TKelParams& q = doc.P;
    // The exterior is copied field by field, not as a group like the other sections, because its
    // pattern fields stay behind in one case.
    if (!locks.Exterior) {
        q.ExtDE = p.ExtDE;
        q.ExtWrap = p.ExtWrap;
        q.ExtDECurve = p.ExtDECurve;
        q.ExtPotlCurve = p.ExtPotlCurve;
        q.ExtDensity = p.ExtDensity;
        q.ExtOffset = p.ExtOffset;
        q.ExtPatPower = p.ExtPatPower;
        q.ExtPatPowerMid = p.ExtPatPowerMid;
        q.ExtClip = p.ExtClip;
        q.ExtFibers = p.ExtFibers;
        // With the fibres off, the document keeps its own fibre settings for the next time they
        // are switched on.
        if (p.ExtFibers) q.fibers() = p.fibers();
        doc.ExtGradient = d.ExtGradient;
        // With a lit exterior relief and no colour texture, the texture belongs to the
        // relief, which the lighting string sets.
        if (!q.LightingEnabled || q.ExtBump == 0 || p.ExtTexture != 0) {
            q.ExtPat1 = p.ExtPat1;
            q.ExtPat2 = p.ExtPat2;
            q.ExtFreqR = p.ExtFreqR;
            q.ExtFreqLong = p.ExtFreqLong;
            q.ExtWaveType = p.ExtWaveType;
            q.ExtBlend = p.ExtBlend;
            q.ExtSkew1 = p.ExtSkew1;
            q.ExtSkew2 = p.ExtSkew2;
            q.ExtMix = p.ExtMix;
            q.ExtPatWave = p.ExtPatWave;
            q.ExtAlt1 = p.ExtAlt1;
            q.ExtAlt2 = p.ExtAlt2;
            q.ExtFlipTexture = p.ExtFlipTexture;
        }
        // Taken in either case, even when the pattern fields above stay with the relief.
        q.ExtTexture = p.ExtTexture;
    }
    if (!locks.Boundary) {
        q.boundary() = p.boundary();
        doc.BndGradient = d.BndGradient;
    }
    if (!locks.Interior) {
        q.interior() = p.interior();
        q.fieldLines() = p.fieldLines();
        q.turbulence() = p.turbulence();
        doc.IntGradient = d.IntGradient;
        doc.FldGradient = d.FldGradient;
    }
    if (!locks.InSet) q.inSet() = p.inSet();
    if (!locks.OrbitTraps) {
        q.traps() = p.traps();
        // The whole array is taken. Gradients of traps beyond the string's count equal the
        // document's, as d began as its copy.
        doc.OTGradient = d.OTGradient;
    }
    return resultOf(in);
}

// ---- one trap ----

std::string WriteTrapString(const TKelDocument& doc, int trap) {
    // The index starts at 0 and is clamped, so -1 writes the first trap, whereas ReadTrapString
    // refuses it.
    const auto k = static_cast<size_t>(std::clamp(trap, 0, kMaxOrbitTraps - 1));
    TStringWriter out(kTrapStringVersion);
    const TTrapGates gates = trapStringGates(kTrapStringVersion);
    trapPlacement(out, doc.P.OT[k], gates);
    trapColouring(out, doc.P.OT[k], gates);
    std::string& s = out.text();
    s += '<';
    s += doc.OTGradient[k].writeText();
    s += '>';
    return std::move(s);
}

TCompactResult ReadTrapString(std::string_view s, int trap, TKelDocument& doc, bool lockPlacement,
                              std::string_view source) {
    TStringReader in(s, source);
    // Tested ahead of start(), so a bad index is reported whatever the string holds.
    if (trap < 0 || trap >= kMaxOrbitTraps) {
        in.fail("trap", "there is no such orbit trap");
        return resultOf(in);
    }
    if (!in.start([](int v) { return v >= 10 && v <= kTrapStringVersion; })) return resultOf(in);
    const auto k = static_cast<size_t>(trap);
    TOrbitTrapParams t = doc.P.OT[k];
    TGradientSrc g = doc.OTGradient[k];
    const TTrapGates gates = trapStringGates(in.version());
    trapPlacement(in, t, gates);
    trapColouring(in, t, gates);
    in.gradient("OTGradient", g);
    if (!in.ok()) return resultOf(in);
    // The locked fields are put back after reading, since their tokens had to be consumed anyway.
    // OTShape, OTAspect, OTHole and OTVariation still come from the string, although trapPlacement
    // reads them too.
    if (lockPlacement) {
        const TOrbitTrapParams& old = doc.P.OT[k];
        t.OTMinits = old.OTMinits;
        t.OTMaxits = old.OTMaxits;
        t.OTPosX = old.OTPosX;
        t.OTPosY = old.OTPosY;
        t.OTScale = old.OTScale;
        t.OTAngle = old.OTAngle;
        t.OTIterstep = old.OTIterstep;
        t.OTIterAngle = old.OTIterAngle;
    }
    doc.P.OT[k] = t;
    doc.OTGradient[k] = g;
    return resultOf(in);
}

// ---- lighting ----

int LightingStringMaterials(const TKelParams& p) {
    // Material numbers start at 1, so the highest one in use is the count to write: with
    // ExtMaterial 2 and FldMaterial 4 as the highest, four materials go out, the third included
    // even if unused. With MatSync one is enough, because the reader fills the remaining slots
    // from the first.
    if (p.MatSync) return 1;
    int k = std::max({1, p.ExtMaterial, p.ExtClipMaterial, p.IntMaterial, p.SetMaterial, p.FldMaterial});
    if (p.OTEnabled)
        for (int t = 0; t < trapCount(p); ++t)
            k = std::max({k, p.OT[static_cast<size_t>(t)].OTMaterial, p.OT[static_cast<size_t>(t)].OTClipMaterial});
    return std::clamp(k, 1, kMaterialCount);
}

std::string WriteLightingString(const TKelDocument& doc) {
    const TKelParams& p = doc.P;
    TStringWriter out(kLightingStringVersion);
    // Block 1.
    out.flag("LightBoundary", p.LightBoundary);
    out.integer("ExtContour", p.ExtContour);
    out.integer("IntContour", p.IntContour);
    out.flag("IntAddBump", p.IntAddBump);
    out.flag("ExtBumpPowerMid", p.ExtBumpPowerMid);
    out.flag("MatSync", p.MatSync);
    // Two fixed tokens in the places the reader calls the legacy split flag and number. It uses
    // their values only for versions below 20.
    out.number(0);
    out.number(0);
    out.flag("IntTextBumpPowerMid", p.IntTextBumpPowerMid);
    // Block 2.
    lightingRelief(out, p);
    // Block 3.
    const TOrbitTrapParams& t1 = p.OT[0];
    // One count serves the token below, the material blocks and the gradient pairs. They must
    // agree, since the reader runs its loops by that token.
    const int materials = LightingStringMaterials(p);
    out.integer("OTMaterial", t1.OTMaterial);
    out.integer("OTContour", t1.OTContour);
    out.integer("FldMaterial", p.FldMaterial);
    out.integer("IntMaterial", p.IntMaterial);
    out.integer("ExtMaterial", p.ExtMaterial);
    out.integer("ExtClipMaterial", p.ExtClipMaterial);
    out.integer("OTClipMaterial", t1.OTClipMaterial);
    out.flag("OTBumpPowerMid", t1.OTBumpPowerMid);
    out.flag("OTClipCT", t1.OTClipCT);
    out.number(materials);
    out.real("OTDepth", t1.OTDepth, 1);
    out.real("OTPower", t1.OTPower, 1);
    out.real("OTBump", t1.OTBump, 1);
    out.real("OTBumpPower", t1.OTBumpPower, 1);
    // Block 4: the other traps' lighting, unless every trap follows trap 1.
    const int traps = p.SyncOT ? 1 : trapCount(p);
    // The count doubles as a flag: the reader turns SyncOT on whenever it is below 2, so
    // synchronised traps need no token of their own.
    out.number(traps);
    for (int t = 1; t < traps; ++t)
        trapLighting(out, p.OT[static_cast<size_t>(t)]);
    // Blocks 5 and 6: lights.
    const int lights = std::clamp(p.NumLights, 0, kMaxLights);
    // Lights[0] stands outside the count, which covers lights 1 to NumLights; with a count of 0 it
    // is the only light in the string.
    light(out, p.Lights[0], false);
    out.number(lights);
    for (int n = 1; n <= lights; ++n)
        light(out, p.Lights[static_cast<size_t>(n)], true);
    // Block 7: materials.
    for (int k = 0; k < materials; ++k)
        material(out, p.Mats[static_cast<size_t>(k)]);
    // Blocks 8 and 9.
    std::string& s = out.text();
    s += '*';
    s += reflectionText(p.ReflectionSrc);
    s += "*,<";
    // Each pass closes its two gradients and opens the next bracket, so the fog text behind the
    // loop needs just the closing mark.
    for (int k = 0; k < materials; ++k) {
        s += doc.MatDiffGradient[static_cast<size_t>(k)].writeText();
        s += ">,<";
        s += doc.MatSpecGradient[static_cast<size_t>(k)].writeText();
        s += ">,<";
    }
    s += doc.FogGradient.writeText();
    s += '>';
    // Block 10.
    if (p.ExtBump != 0) exteriorTexture(out, p);
    // s refers to this same buffer, so texture tokens appended through out land behind the closing
    // mark written through s.
    return std::move(out.text());
}

TCompactResult ReadLightingString(std::string_view s, TKelDocument& doc, const TLightingReadOptions& options,
                                  std::string_view source) {
    TStringReader in(s, source);
    if (!in.start(lightingVersion)) return resultOf(in);
    const int v = in.version();
    TKelDocument d = doc;
    TKelParams& p = d.P;

    // 1 and 2.
    in.flag("LightBoundary", p.LightBoundary);
    in.integer("ExtContour", p.ExtContour);
    in.integer("IntContour", p.IntContour);
    in.flag("IntAddBump", p.IntAddBump);
    in.flag("ExtBumpPowerMid", p.ExtBumpPowerMid);
    in.flag("MatSync", p.MatSync);
    // These starting values apply to versions without the tokens: true and 0 lead to material 2
    // for ExtClipMaterial, IntMaterial and FldMaterial further down.
    bool legacyClip = true;
    long long legacySplit = 0;
    if (v >= 13) in.flag("legacy split flag", legacyClip);
    if (v >= 14) {
        in.readInt("legacy split number", legacySplit, kAnyInt);
        in.flag("IntTextBumpPowerMid", p.IntTextBumpPowerMid);
    } else {
        p.IntTextBumpPowerMid = false;
    }
    // 3 to 6.
    lightingRelief(in, p);
    // 7: region and trap materials.
    TOrbitTrapParams& t1 = p.OT[0];
    // Versions below 20 have no count token and carry two materials.
    long long materials = 2;
    if (v >= 20) {
        in.integer("OTMaterial", t1.OTMaterial, kMaterialLimits);
        in.integer("OTContour", t1.OTContour);
        in.integer("FldMaterial", p.FldMaterial, kMaterialLimits);
        in.integer("IntMaterial", p.IntMaterial, kMaterialLimits);
        in.integer("ExtMaterial", p.ExtMaterial, kMaterialLimits);
        in.integer("ExtClipMaterial", p.ExtClipMaterial, kMaterialLimits);
        in.integer("OTClipMaterial", t1.OTClipMaterial, kMaterialLimits);
        in.flag("OTBumpPowerMid", t1.OTBumpPowerMid);
        in.flag("OTClipCT", t1.OTClipCT);
        in.readInt("material count", materials, kMaterialLimits);
        in.real("OTDepth", t1.OTDepth, 1);
        in.real("OTPower", t1.OTPower, 1);
        in.real("OTBump", t1.OTBump, 1);
        in.real("OTBumpPower", t1.OTBumpPower, 1);
    } else {
        // These versions have no trap lighting, so trap 1 is reset and gets contour 1. A split
        // number of 1 puts FldMaterial on material 1, 2 does so for IntMaterial, and any other
        // value leaves both on material 2.
        t1.resetLighting();
        t1.OTContour = 1;
        p.ExtMaterial = 1;
        p.ExtClipMaterial = legacyClip ? 2 : 1;
        p.IntMaterial = legacySplit == 2 ? 1 : 2;
        p.FldMaterial = legacySplit == 1 ? 1 : 2;
    }
    // 8: the other traps' lighting.
    p.SyncOT = true;
    if (v >= 21) {
        long long n = 1;
        in.readInt("OTNumTraps", n, kAnyInt);
        p.SyncOT = n < 2;
        const int traps = static_cast<int>(std::clamp<long long>(n, 1, kMaxOrbitTraps));
        for (int t = 1; t < traps && in.ok(); ++t)
            trapLighting(in, p.OT[static_cast<size_t>(t)]);
    }
    // 9: lights.
    light(in, p.Lights[0], false);
    // Light 1 sits at index 1 of p.Lights, so the upper limit of this count must not exceed
    // kMaxLights.
    in.integer("NumLights", p.NumLights, kLightCountLimits);
    for (int n = 1; n <= p.NumLights && in.ok(); ++n)
        light(in, p.Lights[static_cast<size_t>(n)], true);
    // 10: materials.
    const int K = static_cast<int>(materials);
    for (int k = 0; k < K && in.ok(); ++k)
        material(in, p.Mats[static_cast<size_t>(k)]);
    // 11: the environment map between two "*".
    const std::string_view map = in.bracketed('*', '*');
    // 12 and 13: material gradients, fog gradient.
    for (int k = 0; k < K; ++k) {
        // The environment map has to be taken out first, even if its name is not kept: gradient()
        // looks for the next opening mark, and one inside the name would pass for the start of a
        // gradient.
        in.gradient("MatDiffGradient", d.MatDiffGradient[static_cast<size_t>(k)]);
        in.gradient("MatSpecGradient", d.MatSpecGradient[static_cast<size_t>(k)]);
    }
    if (v >= 23)
        in.gradient("FogGradient", d.FogGradient);
    else
        d.FogGradient = TwoColourGradient(MakeColor(128, 128, 128), MakeColor(128, 128, 128));
    if (!in.ok()) return resultOf(in);

    // An import takes the first material and its two gradients and drops the lights, regions and
    // other values read. The string still has to be readable up to its gradients, as the test
    // above comes first.
    if (options.MaterialImport) {
        // With MatSync on, the target is slot 0, the one the writer puts out in that state,
        // whatever material is active.
        const int target = doc.P.MatSync ? 0 : std::clamp(options.ActiveMaterial, 0, kMaterialCount - 1);
        const auto t = static_cast<size_t>(target);
        doc.P.Mats[t] = p.Mats[0];
        doc.MatDiffGradient[t] = d.MatDiffGradient[0];
        doc.MatSpecGradient[t] = d.MatSpecGradient[0];
        return resultOf(in);
    }

    // Slots the string does not fill get a copy of material 1, so none keeps a material of the
    // previous document. With K = 2, slots 2 and up are overwritten.
    for (int k = K; k < kMaterialCount; ++k) {
        const auto i = static_cast<size_t>(k);
        p.Mats[i] = p.Mats[0];
        d.MatDiffGradient[i] = d.MatDiffGradient[0];
        d.MatSpecGradient[i] = d.MatSpecGradient[0];
    }
    // map points into the caller's string, so the document gets a copy of its own.
    if (!options.KeepReflectionSrc) p.ReflectionSrc = std::string(map);
    // 14: the exterior texture that shapes the relief when the colouring uses none.
    if (v > 10 && p.ExtBump != 0 && p.ExtTexture == 0 && !p.ExtFibers) {
        // The writer adds these tokens whenever ExtBump is not 0. The reader takes them under a
        // narrower condition and otherwise leaves them unread, which disturbs nothing as they come
        // last. ExtTexture and ExtFibers are the document's own values here, since the lighting
        // string has no token for them.
        in.skipBlanks();
        TKelParams texture = p;
        exteriorTexture(in, texture);
        if (!in.ok()) return resultOf(in);
        p.exterior() = texture.exterior();
    }
    // A full read reaches the document only here; the failures return earlier with doc untouched.
    // p and t1 refer into d and must not be used after the move.
    doc = std::move(d);
    return resultOf(in);
}

}  // namespace kel
