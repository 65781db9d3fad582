// The one-line gradient text: version, node count, then the node fields, every
// token followed by one blank. Numbers use a point whatever the locale.

#include "gradients/gradient.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kel {

namespace {

// The numbers are compared by size as well as for equality: from kVersionFull on, a node carries
// the detail fields. Plain drops Mid, and ColorModes adds one more field after the colour. A new
// version number has to fit this order in both writeText and readText.
constexpr int kVersionCompact = 8;
constexpr int kVersionPlain = 9;
constexpr int kVersionFull = 10;
constexpr int kVersionColorModes = 11;
// More nodes than this and a fast read skips the detail fields.
constexpr int kFastReadNodes = 100;

// The conversion result needs no check: the longest finite float has a sign, 39 digits, a point
// and at most three decimals here, 44 characters in all.
void appendReal(std::string& out, float v, int decimals) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    // A tiny negative value would print as "-0.00"; write it without the sign.
    if (!s.empty() && s.front() == '-' && s.find_first_not_of("-0.") == std::string_view::npos)
        s.remove_prefix(1);
    out.append(s);
    out.push_back(' ');
}

void appendInt(std::string& out, long v) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
    out.push_back(' ');
}

// Hands out views into the caller's text without copying, so the text must outlive the reader and
// its tokens.
class TTokenReader {
public:
    explicit TTokenReader(std::string_view text) : m_text(text) {}

    bool next(std::string_view& token) {
        constexpr std::string_view kBlanks = " \t\r\n";
        // m_pos rests on the blank that ended the last token, or on the end of the text. When only
        // blanks remain, the call returns false and leaves both the token and m_pos alone.
        const auto start = m_text.find_first_not_of(kBlanks, m_pos);
        if (start == std::string_view::npos) return false;
        auto end = m_text.find_first_of(kBlanks, start);
        if (end == std::string_view::npos) end = m_text.size();
        token = m_text.substr(start, end - start);
        m_pos = end;
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// Reads one gradient text; the error text names the first problem.
class TGradientTextParser {
public:
    TGradientTextParser(std::string_view text, std::string& error) : m_tokens(text), m_error(error) {}

    // This and the readers built on it return false after recording the error, so callers can
    // chain them with || and stop at the first problem. The output value is written only on
    // success.
    bool token(std::string_view what, std::string_view& tok) {
        if (m_tokens.next(tok)) return true;
        return fail(std::string("missing ") + std::string(what));
    }

    bool integer(std::string_view what, long lo, long hi, long& value) {
        std::string_view tok;
        if (!token(what, tok)) return false;
        long v = 0;
        const auto res = std::from_chars(tok.data(), tok.data() + tok.size(), v);
        // The whole token must be used up, so "12x" is refused. A number too large for long ends
        // here too, as does "+5", since from_chars takes no plus sign.
        if (res.ec != std::errc() || res.ptr != tok.data() + tok.size())
            return fail(std::string(what) + " '" + std::string(tok) + "' is not a whole number");
        // Whole numbers outside the range are an error, whereas real() pulls its value to the
        // nearest limit.
        if (v < lo || v > hi)
            return fail(std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(lo) +
                        ".." + std::to_string(hi));
        value = v;
        return true;
    }

    bool real(std::string_view what, float lo, float hi, float& value) {
        std::string_view tok;
        if (!token(what, tok)) return false;
        float v = 0;
        const auto res = std::from_chars(tok.data(), tok.data() + tok.size(), v);
        // from_chars accepts "nan" and "inf", and a NaN would pass through the clamp unchanged, so
        // both are refused first.
        if (res.ec != std::errc() || res.ptr != tok.data() + tok.size() || !std::isfinite(v))
            return fail(std::string(what) + " '" + std::string(tok) + "' is not a finite number");
        value = std::clamp(v, lo, hi);
        return true;
    }

    // Moves past a field without looking at its content: a missing token is still an error, a
    // malformed one is not.
    bool skip(std::string_view what) {
        std::string_view tok;
        return token(what, tok);
    }

    // The text is added to the end of later messages. It is empty until the first node, so errors
    // in the version or node count name no node.
    void setContext(std::string context) { m_context = std::move(context); }

private:
    bool fail(std::string message) {
        m_error = "Gradient text: " + message + m_context;
        return false;
    }

    TTokenReader m_tokens;
    std::string& m_error;
    std::string m_context;
};

}  // namespace

std::string TGradientSrc::writeText() const {
    int version = kVersionFull;
    // The order of the tests decides: compact wins over everything, and the plain layout is used
    // only from ten nodes on. A plain gradient of nine nodes falls through to the later choices.
    if (m_compact)
        version = kVersionCompact;
    else if (isPlain() && count() > 9)
        version = kVersionPlain;
    else if (usesColorModes())
        version = kVersionColorModes;

    std::string out;
    out.reserve(static_cast<std::size_t>(count()) * 64 + 8);
    appendInt(out, version);
    appendInt(out, count());
    for (const auto& n : m_nodes) {
        // Three decimals are kept, so writing and reading back rounds: 0.12345 returns as 0.123.
        // The field order here must match the reading order in readText.
        appendReal(out, n.Pos, 3);
        if (version != kVersionPlain) appendReal(out, n.Mid, 3);
        if (version >= kVersionFull) {
            appendReal(out, n.Ghost, 2);
            appendReal(out, n.ModR, 2);
            appendReal(out, n.ModG, 2);
            appendReal(out, n.ModB, 2);
            appendReal(out, n.Amount, 2);
            appendInt(out, n.Freq);
        }
        appendInt(out, n.Interp);
        appendInt(out, ColorToOS(n.Color));
        if (version == kVersionColorModes) appendInt(out, n.ColorMode);
    }
    return out;
}

// Nodes are collected in a local vector and handed over only after the last one has been read, so
// a failure leaves the gradient unchanged. Text behind the last node is not looked at.
bool TGradientSrc::readText(std::string_view text, bool fast, std::string* error) {
    std::string localError;
    std::string& err = error ? *error : localError;
    TGradientTextParser in(text, err);

    long version = 0, nodeCount = 0;
    if (!in.integer("version", kVersionCompact, kVersionColorModes, version)) return false;
    // The limits are checked before the count sizes the vector below.
    if (!in.integer("node count", 2, kMaxGradientNodes, nodeCount)) return false;

    const bool full = version >= kVersionFull;
    const bool skipDetails = full && fast && nodeCount > kFastReadNodes;
    // Fields that the version lacks, or that a fast read skips, keep the defaults of TGradNode.
    std::vector<TGradNode> nodes(static_cast<std::size_t>(nodeCount));
    for (long i = 0; i < nodeCount; ++i) {
        TGradNode& n = nodes[static_cast<std::size_t>(i)];
        in.setContext(" (node " + std::to_string(i + 1) + " of " + std::to_string(nodeCount) + ")");
        if (!in.real("Pos", 0.0f, 1.0f, n.Pos)) return false;
        if (version != kVersionPlain && !in.real("Mid", 0.001f, 0.999f, n.Mid)) return false;
        if (skipDetails) {
            // The six tokens must still be consumed, otherwise Interp would be read from Ghost's
            // place.
            for (const char* field : {"Ghost", "ModR", "ModG", "ModB", "Amount", "Freq"})
                if (!in.skip(field)) return false;
        } else if (full) {
            long freq = 0;
            if (!in.real("Ghost", 0.0f, 1.0f, n.Ghost) || !in.real("ModR", -kMaxMod, kMaxMod, n.ModR) ||
                !in.real("ModG", -kMaxMod, kMaxMod, n.ModG) || !in.real("ModB", -kMaxMod, kMaxMod, n.ModB) ||
                !in.real("Amount", 0.0f, 1.0f, n.Amount) || !in.integer("Freq", -kMaxFreq, kMaxFreq, freq))
                return false;
            n.Freq = static_cast<std::int32_t>(freq);
        }
        long interp = 0, color = 0;
        if (!in.integer("Interp", 0, kInterpCount - 1, interp)) return false;
        if (!in.integer("colour", 0, 0xFFFFFF, color)) return false;
        n.Interp = static_cast<std::int32_t>(interp);
        n.Color = ColorFromOS(static_cast<std::int32_t>(color));
        if (version == kVersionColorModes) {
            long mode = 0;
            if (!in.integer("ColorMode", 0, kColorModeCount - 1, mode)) return false;
            // A compact gradient stores 0, but the token is still read and checked, so the next
            // node starts at the right place.
            n.ColorMode = m_compact ? 0 : static_cast<std::int32_t>(mode);
        }
        // Worked out after the fields are in. When the details were skipped, it reflects the
        // defaults.
        n.HasMods = n.hasModifiers() ? 1 : 0;
    }
    setNodes(std::move(nodes));
    // The text may list the positions in any order, so the nodes are sorted after they are set.
    sortNodes();
    err.clear();
    return true;
}

}  // namespace kel
