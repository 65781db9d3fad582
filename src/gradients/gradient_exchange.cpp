// UltraFractal gradient text, map files, and the file-level import and export used
// by the gradient preset browser.

#include "gradients/gradient_exchange.h"

#include "base/safe_file.h"
#include "gradients/exchange_text.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

namespace kel {

using namespace exchange;

namespace {

// Converts gradients to and from exchange formats: UltraFractal text and map files are parsed
// here, while the GIMP format is delegated to the Ggr functions. On import, ImportGradientFile
// picks the reader by extension, reads the whole file under a size cap and collects named
// gradients, which MergeImportedGradients then offers to the caller's store through callbacks. On
// export, ExportGradientFile builds the full text in memory before it opens the target. Errors
// travel as strings: a reader that fails leaves its output untouched, and a failed import carries
// an error and no gradients.
constexpr const char* kCRLF = "\r\n";

// An UltraFractal block holds just positions, colours and one smooth flag for the whole gradient,
// so a node with a colour mode, ghost, frequency, modifiers or a shape other than 0 or 1 has
// settings that cannot be written. Mid is not written either; a slight shift within 0.4 to 0.6 is
// accepted as lost.
bool nodesUFCompatible(const TGradientSrc& g) {
    for (const auto& n : g.nodes()) {
        if (n.ColorMode != 0 || n.Ghost != 0 || n.Freq != 0 || (n.Interp != 0 && n.Interp != 1) ||
            n.hasModifiers() || n.Mid < 0.4f || n.Mid > 0.6f)
            return false;
    }
    return true;
}

// Looks at the leading version token only. The 8 or 9 must stand alone, so "8 ..." matches while
// "80 ..." and "10 ..." do not, and empty text is refused before front() is called.
bool plainVersion(std::string_view text) {
    text = Trim(text);
    return !text.empty() && (text.front() == '8' || text.front() == '9') && (text.size() == 1 || text[1] == ' ');
}

// A name UltraFractal reads back as the same block name and title.
std::string ufName(std::string_view name) {
    // Braces and double quotes are what the reader uses to find the block's start, end and quoted
    // title, so none may survive in a name. For example " ;; {a}" becomes " ;; (a)" here and "(a)"
    // after the trimming below.
    std::string out(name);
    for (auto& c : out) {
        if (c == '{') c = '(';
        if (c == '}') c = ')';
        if (c == '"') c = '\'';
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    }
    // A leading ";" makes the header a comment, and a reader drops the blanks around a
    // name: take both off until neither is left, so the name reads back as written.
    std::string_view kept = Trim(out);
    while (!kept.empty() && kept.front() == ';') kept = Trim(kept.substr(1));
    return kept.empty() ? std::string("Unnamed") : std::string(kept);
}

// Appends one complete block and leaves earlier text in out alone, so several gradients can share
// one file. It does not test compatibility; callers do that first, since settings that do not fit
// are dropped silently here.
void appendUFBlock(std::string& out, const std::string& rawName, const TGradientSrc& g) {
    const std::string name = ufName(rawName);
    out += name + " {" + kCRLF;
    out += std::string("; exported from Kel") + kCRLF;
    out += std::string("gradient:") + kCRLF;
    int sines = 0;
    for (const auto& n : g.nodes()) sines += n.Interp == 1 ? 1 : 0;
    // The format has one smooth flag for all segments, so the nodes vote. The half is an integer
    // division: with 5 nodes, 2 of shape 1 are enough for "yes".
    std::string line = "  title=\"" + name + "\" smooth=" + (sines >= g.count() / 2 ? "yes" : "no");
    for (const auto& n : g.nodes()) {
        // Each index stays on one line with its colour.
        line += " index=" + std::to_string(std::lrint(399.0 * static_cast<double>(n.Pos)));
        // Red is the low byte in this format: pure red is written as 255 and pure blue as
        // 16711680. buildUFGradient undoes this with ColorFromOS.
        line += " color=" + std::to_string(ColorToOS(n.Color));
        // The length is tested only after the colour is added, so a pair is never split. The new
        // line starts with one blank, and the next " index=" brings the second, which keeps the
        // two-blank indent.
        if (line.size() > 75) {
            out += line + kCRLF;
            line.assign(1, ' ');
        }
    }
    // After a flush on the last node the line holds a single blank; the test keeps that from being
    // written as an extra line.
    if (line.size() > 2) out += line + kCRLF;
    out += std::string("opacity:") + kCRLF;
    out += std::string("  smooth=no index=0 opacity=255") + kCRLF;
    out += std::string("}") + kCRLF;
    out += std::string(" ") + kCRLF;
}

// Tokens of a block body; a quoted value (title="a b") stays one token.
void bodyTokens(std::string_view line, std::vector<std::string_view>& out) {
    // The tokens are views into the line, so the text behind it must outlive them. An example:
    // title="a b" smooth=no gives two tokens. A quote that is never closed runs to the end of the
    // line, and its token takes everything up to there.
    std::size_t pos = 0;
    while (pos < line.size()) {
        const auto b = line.find_first_not_of(" \t", pos);
        if (b == std::string_view::npos) return;
        std::size_t e = b;
        bool quoted = false;
        while (e < line.size() && (quoted || (line[e] != ' ' && line[e] != '\t'))) {
            if (line[e] == '"') quoted = !quoted;
            ++e;
        }
        out.push_back(line.substr(b, e - b));
        pos = e;
    }
}

// A "}" that is not inside a quoted value ends a block.
bool closesBlock(std::string_view text) {
    // The quote state starts afresh on each call, so an open quote on one line does not hide a "}"
    // on the next.
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (c == '}' && !quoted) return true;
    }
    return false;
}

struct TUFBlock {
    std::string Name;
    // Supplies the fallback name "Gradient <line>" for a block whose name is empty after
    // sanitizing.
    int HeaderLine = 0;
    std::vector<TLine> Body;  // the header's rest first, then the following lines
};

// The gradient of one block, or false (with error) for a malformed number.
bool buildUFGradient(const TUFBlock& block, const std::string& fileName, TGradientSrc& out, bool& usable,
                     std::string& error) {
    // Indexes and colours are collected separately and paired by order: the k-th index belongs to
    // the k-th colour, even if other tokens stand between them.
    std::vector<long long> indexes;
    std::vector<long long> colors;
    // Smooth is the default; only the value "no", in any letter case, turns it off.
    bool smooth = true;
    std::vector<std::string_view> tokens;
    // The result has three outcomes: false with an error for bad numbers or too many nodes, true
    // with usable false for a block that holds no gradient, and true with usable true when out was
    // filled.
    usable = false;
    for (const auto& line : block.Body) {
        if (Trim(line.Text).starts_with(';')) continue;
        tokens.clear();
        bodyTokens(line.Text, tokens);
        bool stop = false;
        for (auto tok : tokens) {
            // The opacity section's label starts a token; inside a quoted title it is
            // part of the name (a block named so must still read back).
            if (closesBlock(tok) || Lower(tok).starts_with("opacity:")) {
                stop = true;
                break;
            }
            const auto eq = tok.find('=');
            if (eq == std::string_view::npos) continue;
            const std::string key = Lower(tok.substr(0, eq));
            const std::string_view value = tok.substr(eq + 1);
            if (key == "index" || key == "color") {
                long long v = 0;
                if (!ParseInt(value, v)) {
                    error = LineError(fileName, line.Number,
                                      "gradient '" + block.Name + "': " + key + " '" + std::string(value) +
                                          "' is not a whole number");
                    return false;
                }
                // The range check comes before the value is narrowed to 32 bits in ColorFromOS.
                // Indexes need no such check, because they are folded into range further down.
                if (key == "color" && (v < 0 || v > 0xFFFFFF)) {
                    error = LineError(fileName, line.Number,
                                      "gradient '" + block.Name + "': color " + std::to_string(v) +
                                          " is outside 0..16777215");
                    return false;
                }
                auto& list = key == "index" ? indexes : colors;
                // The limit applies to each list on its own and is checked before the push, so
                // neither list can grow past it.
                if (static_cast<int>(list.size()) >= kMaxUFBlockNodes) {
                    error = LineError(fileName, line.Number,
                                      "gradient '" + block.Name + "' has more than " +
                                          std::to_string(kMaxUFBlockNodes) + " colours");
                    return false;
                }
                list.push_back(v);
            } else if (key == "smooth") {
                smooth = !EqualsNoCase(value, "no");
            }
        }
        if (stop) break;
    }
    // No index, or fewer colours than indexes, means there is nothing to pair; the block is passed
    // over without an error. Surplus colours are ignored. Past this point colors[k] exists for
    // every index.
    if (indexes.empty() || colors.size() < indexes.size()) return true;

    // A new gradient already has nodes at 0 and 1, so end indexes recolour those two and the
    // others are added strictly between them. That keeps node 0 and node count() - 1 the ends
    // throughout the loop.
    TGradientSrc g;
    const int last = kUFIndexRange - 1;
    bool have0 = false, haveLast = false;
    for (std::size_t k = 0; k < indexes.size(); ++k) {
        long long i = indexes[k];
        // The remainder of a negative number is negative in C++, hence the second step: -1 becomes
        // kUFIndexRange - 1, the last index. Indexes too large are clamped to the last one instead
        // of wrapped.
        if (i < 0) i = (i % kUFIndexRange + kUFIndexRange) % kUFIndexRange;
        if (i > last) i = last;
        const TColorRec c = ColorFromOS(static_cast<std::int32_t>(colors[k]));
        if (i == 0) {
            g.node(0).Color = c;
            have0 = true;
        } else if (i == last) {
            g.node(g.count() - 1).Color = c;
            haveLast = true;
        } else {
            g.addNode(c, static_cast<float>(static_cast<double>(i) / last));
        }
    }
    const int n = g.count();
    // Without colours at the ends the gradient wraps: each end takes the colour
    // nearest to it from the other side.
    const TColorRec firstGiven = have0 ? g.node(0).Color : g.node(1).Color;
    // Both colours must be read before either end is overwritten below. With red at index 100 and
    // blue at 300, the start receives blue and the end red; with a single inner colour, both ends
    // receive it.
    const TColorRec lastGiven = haveLast ? g.node(n - 1).Color : g.node(n - 2).Color;
    if (!have0) g.node(0).Color = lastGiven;
    if (!haveLast) g.node(n - 1).Color = firstGiven;
    // Shape 1 is the one appendUFBlock counts for its smooth flag, so a smooth block stays smooth
    // when written again.
    if (smooth)
        for (int k = 0; k < n; ++k) g.node(k).Interp = 1;
    // The sole write to out, so each earlier return leaves it as it was.
    g.simplify(out, kImportSimplifyTolerance);
    usable = true;
    return true;
}

std::string readLimited(const std::filesystem::path& file, std::string& error) {
    // The error_code form reports a missing or unreadable file through ec instead of throwing.
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        error = file.string() + ": cannot read the file (" + ec.message() + ")";
        return {};
    }
    // Checked before the string is allocated, so an oversized file costs no memory.
    if (size > kMaxExchangeFileBytes) {
        error = file.string() + ": the file is larger than " + std::to_string(kMaxExchangeFileBytes >> 20) +
                " MB; not a gradient file";
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(size))) {
        error = file.string() + ": cannot read the file";
        return {};
    }
    // An empty file also returns an empty string, so a caller must test error and not the text to
    // detect failure.
    return text;
}

}  // namespace

// Writes the gradient out just to learn its version. A compact gradient is written as version 8
// and passes without a look at its nodes.
bool IsUFCompatible(const TGradientSrc& gradient) {
    return plainVersion(gradient.writeText()) || nodesUFCompatible(gradient);
}

bool IsUFCompatibleText(std::string_view gradientText) {
    TGradientSrc g;
    if (!g.readText(gradientText)) return false;
    // The version is taken from the text as given, so a version 8 or 9 text that parses is
    // accepted whatever its node settings are.
    return plainVersion(gradientText) || nodesUFCompatible(g);
}

// Keeps the order of the input. Incompatible gradients are counted and left out, without stopping
// the export.
TUFExport WriteUFGradients(const std::vector<TNamedGradient>& gradients) {
    TUFExport result;
    for (const auto& entry : gradients) {
        if (!IsUFCompatible(entry.Gradient)) {
            ++result.Incompatible;
            continue;
        }
        appendUFBlock(result.Text, entry.Name, entry.Gradient);
        ++result.Exported;
    }
    return result;
}

TUFExport WriteUFGradientTexts(const std::vector<std::pair<std::string, std::string>>& presets) {
    TUFExport result;
    for (const auto& [name, text] : presets) {
        TGradientSrc g;
        // The compatibility test parses into a gradient of its own, so the text is read a second
        // time here to fill g. A text that cannot be read counts as incompatible.
        if (!IsUFCompatibleText(text) || !g.readText(text)) {
            ++result.Incompatible;
            continue;
        }
        appendUFBlock(result.Text, name, g);
        ++result.Exported;
    }
    return result;
}

// All or nothing: blocks gather in found, and out is replaced only when the whole text was read.
// One malformed or unclosed block fails the file. A text without usable blocks succeeds and yields
// an empty list.
bool ReadUFGradients(std::string_view text, const std::string& fileName, std::vector<TNamedGradient>& out,
                     std::string& error) {
    std::vector<TLine> lines;
    if (!SplitLines(text, fileName, lines, error)) return false;
    std::vector<TNamedGradient> found;
    int blocks = 0;
    std::size_t i = 0;
    while (i < lines.size()) {
        const TLine& header = lines[i];
        const auto brace = header.Text.find('{');
        // Outside a block, a line counts as a header only if some text stands before its "{";
        // comment lines and other text are skipped.
        if (header.Text.starts_with(';') || brace == std::string_view::npos || brace == 0) {
            ++i;
            continue;
        }
        if (++blocks > kMaxUFBlocks) {
            error = LineError(fileName, header.Number,
                              "more than " + std::to_string(kMaxUFBlocks) + " gradients in one file");
            return false;
        }
        TUFBlock block;
        block.Name = SanitizePresetName(header.Text.substr(0, brace));
        block.HeaderLine = header.Number;
        // A block written on one line ends on its header line.
        const std::string_view rest = header.Text.substr(brace + 1);
        // Adding the rest of the header line lets "name { ... }" on a single line go through the
        // same path as a longer block.
        block.Body.push_back({rest, header.Number});
        bool closed = closesBlock(rest);
        ++i;
        // Consumes the lines up to and including the one with the closing "}", so i ends on the
        // first line after the block and anything behind the brace is not taken as a new header.
        while (!closed && i < lines.size()) {
            block.Body.push_back(lines[i]);
            closed = closesBlock(lines[i].Text);
            ++i;
        }
        if (!closed) {
            error = LineError(fileName, header.Number,
                              "the gradient '" + block.Name + "' begun here has no closing '}'");
            return false;
        }
        // Tested only now, after the body was consumed; skipping at the header would let lines
        // inside the comment block be taken for headers.
        if (EqualsNoCase(block.Name, "comment")) continue;
        TNamedGradient entry;
        bool usable = false;
        if (!buildUFGradient(block, fileName, entry.Gradient, usable, error)) return false;
        if (!usable) continue;
        entry.Name = block.Name.empty() ? "Gradient " + std::to_string(block.HeaderLine) : block.Name;
        found.push_back(std::move(entry));
    }
    out = std::move(found);
    return true;
}

bool ReadMapGradient(std::string_view text, const std::string& fileName, TGradientSrc& out,
                     std::string& error) {
    std::vector<TLine> lines;
    if (!SplitLines(text, fileName, lines, error)) return false;
    std::vector<TColorRec> colors;
    for (const auto& line : lines) {
        if (static_cast<int>(colors.size()) >= kMaxMapColors) break;
        // The shortest line with three numbers, "0 0 0", has five characters, so anything of four
        // or fewer cannot hold a colour.
        if (line.Text.size() <= 4) continue;
        const auto words = Words(line.Text);
        if (words.size() < 3) continue;
        long long v[3];
        bool ok = true;
        for (int c = 0; c < 3 && ok; ++c) ok = ParseInt(words[static_cast<std::size_t>(c)], v[c]);
        // Lines that do not start with three whole numbers are passed over, not reported; words
        // after the third are ignored, so trailing remarks do no harm.
        if (!ok) continue;
        // Out-of-range channels are clamped, so 300 becomes 255 and -5 becomes 0, rather than
        // wrapping in the byte conversion of MakeColor.
        auto byte = [](long long x) { return static_cast<int>(std::clamp(x, 0LL, 255LL)); };
        colors.push_back(MakeColor(byte(v[0]), byte(v[1]), byte(v[2])));
    }
    // Two colours are the minimum, as one goes to each end node; this also keeps n - 1 below from
    // being zero.
    if (colors.size() < 2) {
        error = fileName + ": not a map file: fewer than two lines of three whole numbers (red green blue)";
        return false;
    }
    const int n = static_cast<int>(colors.size());
    TGradientSrc g;
    g.node(0).Color = colors.front();
    g.node(1).Color = colors.back();
    // Spaces the inner colours evenly by line order: with 5 colours they land on 0.25, 0.5 and
    // 0.75. With 2 the loop does not run.
    for (int k = 1; k < n - 1; ++k)
        g.addNode(colors[static_cast<std::size_t>(k)], static_cast<float>(static_cast<double>(k) / (n - 1)));
    // Short maps keep a node for every colour; from 100 colours on, the nodes are thinned within
    // the import tolerance.
    if (n < 100)
        out = g;
    else
        g.simplify(out, kImportSimplifyTolerance);
    return true;
}

// Decides by the extension alone, in any letter case; the content is not looked at.
TGradientFileKind GradientFileKind(const std::filesystem::path& file) {
    const std::string ext = Lower(file.extension().string());
    if (ext == ".ugr" || ext == ".gradient") return TGradientFileKind::UltraFractal;
    if (ext == ".map") return TGradientFileKind::Map;
    if (ext == ".ggr") return TGradientFileKind::Gimp;
    return TGradientFileKind::Unknown;
}

// Reports failure through Error in the result. The kind is checked first, so a file with an
// unknown extension is not opened.
TGradientImport ImportGradientFile(const std::filesystem::path& file, const std::string& mapCategory) {
    TGradientImport result;
    const std::string shown = file.filename().string();
    const TGradientFileKind kind = GradientFileKind(file);
    if (kind == TGradientFileKind::Unknown) {
        result.Error = shown + ": not a gradient file (expected .ugr, .gradient, .map or .ggr)";
        return result;
    }
    std::string error;
    const std::string text = readLimited(file, error);
    if (!error.empty()) {
        result.Error = error;
        return result;
    }
    const std::string stem = SanitizePresetName(file.stem().string());
    // UltraFractal and GIMP files name the category after the file. A map holds one unnamed
    // gradient, so the file name becomes the preset's name and the category comes from the caller.
    switch (kind) {
        case TGradientFileKind::UltraFractal:
            result.Category = stem;
            if (!ReadUFGradients(text, shown, result.Gradients, error)) result.Error = error;
            break;
        case TGradientFileKind::Map: {
            result.Category = SanitizePresetName(mapCategory);
            TNamedGradient g;
            g.Name = stem;
            if (ReadMapGradient(text, shown, g.Gradient, error))
                result.Gradients.push_back(std::move(g));
            else
                result.Error = error;
            break;
        }
        case TGradientFileKind::Gimp: {
            result.Category = stem;
            TNamedGradient g;
            if (ReadGgrGradient(text, shown, g, error)) {
                if (g.Name.empty()) g.Name = stem;
                result.Gradients.push_back(std::move(g));
            } else {
                result.Error = error;
            }
            break;
        }
        case TGradientFileKind::Unknown: break;
    }
    // Callers can rely on an import with an error having no gradients, and on Category never being
    // empty, even when sanitizing left nothing of the name.
    if (!result.Error.empty()) result.Gradients.clear();
    if (result.Category.empty()) result.Category = "Default";
    return result;
}

// Returns the number of presets added. Existing presets are not overwritten: a name the store
// already has in that category is skipped.
int MergeImportedGradients(
    const TGradientImport& import,
    const std::function<bool(const std::string& category, const std::string& name)>& exists,
    const std::function<void(const std::string& category, const std::string& name, const std::string& text)>& add) {
    if (!import.Error.empty()) return 0;
    // Two blocks of one file with the same name: the first wins, as it would when
    // the caller's store sees its own additions.
    std::set<std::string> taken;
    for (const auto& g : import.Gradients) {
        if (taken.count(g.Name) || exists(import.Category, g.Name)) continue;
        add(import.Category, g.Name, g.Gradient.writeText());
        taken.insert(g.Name);
    }
    // Each added name enters the set exactly once, so its size is the number of additions.
    return static_cast<int>(taken.size());
}

// On success message holds the summary and error is empty; on failure it is the other way round.
// The refusals below all happen before the target file is opened.
bool ExportGradientFile(const std::filesystem::path& file, const std::vector<TNamedGradient>& gradients,
                        std::string& message, std::string& error) {
    message.clear();
    error.clear();
    if (file.filename() == kSystemGradientFile) {
        error = kReservedPresetFileMessage;
        return false;
    }
    if (Lower(file.extension().string()) == ".pcg") {
        // Preset files keep categories; they are written by the preset file code.
        error = file.filename().string() + ": a preset file is not an exchange file";
        return false;
    }
    std::string text;
    if (GradientFileKind(file) == TGradientFileKind::Gimp) {
        if (gradients.size() != 1) {
            error = "A GIMP gradient file holds one gradient; select exactly one preset.";
            return false;
        }
        text = WriteGgrGradient(gradients.front().Name, gradients.front().Gradient);
        message = GradientsExportedMessage(1, 0);
    } else {
        const TUFExport ex = WriteUFGradients(gradients);
        text = ex.Text;
        message = GradientsExportedMessage(ex.Exported, ex.Incompatible);
    }
    TSafeFile out(file);
    // The order matters: commit runs only if open and write both succeeded, so an incomplete text
    // is never committed.
    if (!out.open() || !out.write(text.data(), text.size()) || !out.commit()) {
        error = out.error().empty() ? file.string() + ": cannot write the file" : out.error();
        // The summary was set before the write, so it has to be withdrawn when the write fails.
        message.clear();
        return false;
    }
    return true;
}

// Replaces characters one for one and trims the ends, so "a=[b]" becomes "a:(b)". The result can
// be empty; the import code then falls back to a name or category of its own.
std::string SanitizePresetName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        switch (c) {
            case '=': out += ':'; break;
            case '[': out += '('; break;
            case ']': out += ')'; break;
            case '\r':
            case '\n':
            case '\t': out += ' '; break;
            default: out += c; break;
        }
    }
    return std::string(Trim(out));
}

std::string GradientsImportedMessage(int added, const std::string& category) {
    return std::to_string(added) + " Gradient presets imported into " + category + " category.";
}

std::string GradientsExportedMessage(int exported, int incompatible) {
    return std::to_string(exported) + " Gradient presets exported;\n" + std::to_string(incompatible) +
           " incompatible presets not exported.";
}

}  // namespace kel
