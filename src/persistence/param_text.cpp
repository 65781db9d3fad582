// The compressed text block (zlib stream in Base64) and the parameter file helpers.

#include "persistence/param_file.h"

#include "base/safe_file.h"

#include <zlib.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace kel {

namespace {

// Turns a document into text and back, either as plain key lines or as a block that packs those
// lines with zlib and Base64 between braces, followed by a title in braces. Saving builds the
// whole text in memory before a file is opened. Loading reads the file within a size limit, then
// takes the text as plain lines if they hold a version key and otherwise looks for a block. Both
// routes end in ReadParams, and the checks before it refuse bad input while the document is still
// untouched. Size and line limits are tested before the data is split into lines.
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A multiple of 4, so a line break never splits a group of four characters; one full line carries
// 57 bytes.
constexpr std::size_t kBase64LineLength = 76;

// Standard alphabet, "=" fill, CR LF after every 76 characters but the last line.
std::string base64Encode(std::string_view data) {
    std::string plain;
    plain.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                           (static_cast<unsigned char>(data[i + 1]) << 8) |
                           static_cast<unsigned char>(data[i + 2]);
        plain += kBase64Alphabet[(v >> 18) & 63];
        plain += kBase64Alphabet[(v >> 12) & 63];
        plain += kBase64Alphabet[(v >> 6) & 63];
        plain += kBase64Alphabet[v & 63];
    }
    // One or two bytes are left over. The missing low bits count as zero and "=" fills the group
    // to four characters: "M" gives "TQ==", "Ma" gives "TWE=".
    if (i < data.size()) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        const bool two = i + 1 < data.size();
        if (two) v |= static_cast<unsigned char>(data[i + 1]) << 8;
        plain += kBase64Alphabet[(v >> 18) & 63];
        plain += kBase64Alphabet[(v >> 12) & 63];
        plain += two ? kBase64Alphabet[(v >> 6) & 63] : '=';
        plain += '=';
    }
    std::string out;
    out.reserve(plain.size() + plain.size() / kBase64LineLength * 2);
    // The break goes before each line but the first, so 76 characters get none and 80 become 76,
    // CR LF and 4.
    for (std::size_t pos = 0; pos < plain.size(); pos += kBase64LineLength) {
        if (pos > 0) out += "\r\n";
        out.append(plain, pos, kBase64LineLength);
    }
    return out;
}

// Characters outside the alphabet (line ends, blanks, the "=" fill) are skipped.
std::string base64Decode(std::string_view text) {
    std::array<int, 256> value{};
    // Zero is the value of "A", so characters outside the alphabet need -1 to be told apart.
    value.fill(-1);
    for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i)
        value[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int>(i);
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
        const int v = value[static_cast<unsigned char>(c)];
        if (v < 0) continue;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        // Bits waiting after each of four characters: 6, 12 (a byte leaves, 4 stay), 10 (2 stay),
        // 8 (0 stay), so four characters give three bytes. Bytes already written stay in the upper
        // part of `bits` until shifted out, hence the mask. Fewer than 8 bits left at the end are
        // fill and are dropped.
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

bool compress(std::string_view text, std::string& out) {
    // The worst-case size, so the output always fits. compress2 replaces `size` with the length
    // really used, and `out` is cut to that afterwards.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    out.resize(size);
    const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                             reinterpret_cast<const Bytef*>(text.data()),
                             static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) return false;
    out.resize(size);
    return true;
}

// Inflates a zlib stream of at most kMaxInflatedParamBytes; the error text says why not.
bool inflateText(std::string_view data, std::string& out, std::string& error) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        error = "the decompressor could not start";
        return false;
    }
    // Made only once inflateInit has succeeded; from here every return releases the decompressor's
    // memory.
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
    // zlib's input pointer is not const by default, but inflate only reads through it.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    std::array<char, 64 * 1024> buffer{};
    out.clear();
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
        zs.avail_out = static_cast<uInt>(buffer.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer.data(), buffer.size() - zs.avail_out);
        // Tested after every step of at most 64 KiB, and before the end of the stream is accepted,
        // so a small input that expands enormously is stopped soon after it passes the limit.
        if (out.size() > kMaxInflatedParamBytes) {
            error = "the compressed parameters are too large";
            return false;
        }
        if (rc == Z_STREAM_END) return true;
        if (rc == Z_OK) continue;
        // No progress with all input used means the stream was cut short; empty input ends here
        // too.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
            error = "the compressed parameters are incomplete";
        } else {
            error = "the compressed parameters are damaged";
            if (zs.msg != nullptr) error += std::string(" (") + zs.msg + ")";
        }
        return false;
    }
}

// More lines than any parameter file has.
bool tooManyLines(std::string_view text) {
    std::size_t lines = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // CR LF counts once, at its LF, and a lone CR counts by itself: "a\r\nb\rc" has two line
        // ends. Text after the last line end is not counted.
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
            if (++lines > kMaxParamLines) return true;
        }
    }
    return false;
}

// Applied when a block is written and again when its title is read, so "a/b:c" becomes "a+b-c"
// both ways.
std::string cleanTitle(std::string title) {
    for (char& c : title) {
        if (c == ':') c = '-';
        if (c == '/') c = '+';
    }
    return title;
}

bool readWholeFile(const std::filesystem::path& path, std::string& text, std::string& error) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = path.string() + ": " + ec.message();
        return false;
    }
    // Must come before the resize below, which allocates the full size.
    if (size > kMaxParamFileBytes) {
        error = path.string() + ": the file is too large to be a parameter file";
        return false;
    }
    // Binary mode keeps line ends and zero bytes as they are in the file; ReadParamText looks at
    // both.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    text.resize(static_cast<std::size_t>(size));
    const std::size_t got = std::fread(text.data(), 1, text.size(), f.get());
    if (std::ferror(f.get())) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    // The file may have become shorter since its size was taken; without this the text would end
    // in zero bytes.
    text.resize(got);
    return true;
}

} // namespace

std::string EncodeParamText(const TKelDocument& doc, std::string_view title,
                            std::string_view author) {
    TParamLines lines;
    WriteParams(doc, lines);
    std::string packed;
    if (!compress(ParamLinesText(lines), packed)) packed.clear();

    std::string t = cleanTitle(std::string(title));
    // A brace would end the title early when the block is read back.
    for (char& c : t) {
        if (c == '{') c = '(';
        if (c == '}') c = ')';
    }
    // A title that already contains " by " is taken to name its author, and no second one is
    // added.
    if (t.find(" by ") == std::string::npos && !author.empty()) {
        t += " by ";
        t += author;
    }
    std::string block = "KelV" + ProgramVersionText() + "{\r\n";
    // The Base64 alphabet has no braces, so the first "}" after the opening one ends the data.
    block += base64Encode(packed);
    block += "}\r\n{Title: ";
    block += t;
    block += "} ";
    return block;
}

// The block starts at "KelV" followed by its version number and "{". Text before it may
// name "KelV" itself ("paste the KelV block below"); the first mention that has the
// block's form wins, and only when none has it is the first mention taken.
static std::size_t findBlockStart(std::string_view text) {
    const std::size_t first = text.find("KelV");
    for (std::size_t at = first; at != std::string_view::npos; at = text.find("KelV", at + 4)) {
        std::size_t i = at + 4;
        while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.'))
            ++i;
        // At least one digit or dot is needed: in "the KelV block: KelV4.1{" the first mention is
        // passed over and the second is returned.
        if (i > at + 4 && i < text.size() && text[i] == '{') return at;
    }
    return first;
}

TParamResult DecodeParamText(std::string_view text, TKelDocument& doc, std::string_view source) {
    TParamResult result;
    auto refuse = [&](std::string why) {
        result.Status = TParamStatus::Refused;
        result.Message = std::string(source) + ": " + why;
        return result;
    };
    const auto kelv = findBlockStart(text);
    if (kelv == std::string_view::npos)
        return refuse("no parameters found (the text has no \"KelV\" block)");
    const auto open = text.find('{', kelv);
    if (open == std::string_view::npos || open < 8)
        return refuse("the parameter block has no opening brace");
    // Text before the block may hold braces of its own ("Hi all {see below}").
    const auto close = text.find('}', open);
    if (close == std::string_view::npos)
        return refuse("the parameter block has no closing brace");

    std::string inflated, error;
    if (!inflateText(base64Decode(text.substr(open + 1, close - open - 1)), inflated, error))
        return refuse(error);

    if (tooManyLines(inflated)) return refuse("the compressed parameters have too many lines");
    // Replaces the whole result, so the title can be set only after this call.
    result = ReadParams(SplitParamLines(inflated), doc, source);
    if (!result.applied()) return result;
    result.Title = "Untitled";
    const auto second = text.find('{', close);
    if (second != std::string_view::npos) {
        // Skips "{Title: ", which is 8 characters long. The bound keeps substr from throwing when
        // the text ends sooner; a title without a closing brace runs to the end of the text.
        const std::size_t start = std::min(second + 8, text.size());
        const auto end = text.find('}', start);
        result.Title = cleanTitle(
            std::string(text.substr(start, end == std::string_view::npos ? end : end - start)));
    }
    return result;
}

TFileResult SaveParamFile(const std::filesystem::path& path, const TKelDocument& doc,
                          const TParamSaveOptions& options) {
    std::string text;
    if (options.Compressed) {
        text = EncodeParamText(doc, options.Title, options.Author);
    } else {
        TParamLines lines;
        WriteParams(doc, lines);
        text = ParamLinesText(lines);
    }
    TSafeFile file(path);
    // The steps stop at the first failure, so commit is reached only after the complete text was
    // written.
    if (!file.open() || !file.write(text.data(), text.size()) || !file.commit())
        return TFileResult::failure("Could not write the parameter file.", file.error());
    return TFileResult::success();
}

TParamResult ReadParamText(std::string_view text, TKelDocument& doc, std::string_view source) {
    TParamResult result;
    auto refuse = [&](std::string_view why) {
        result.Status = TParamStatus::Refused;
        result.Message = std::string(source) + ": " + std::string(why);
        return result;
    };
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return refuse("the file is empty");
    if (text.find('\0') != std::string_view::npos)
        return refuse("not a parameter file (the file holds binary data, not text)");
    // Counts the text as given; the lines inside a compressed block are counted separately after
    // inflating.
    if (tooManyLines(text)) return refuse("the text has too many lines to be a parameter file");
    const TParamLines lines = SplitParamLines(text);
    if (HasVersionKey(lines)) return ReadParams(lines, doc, source);
    return DecodeParamText(text, doc, source);
}

TParamResult LoadParamFile(const std::filesystem::path& path, TKelDocument& doc) {
    TParamResult result;
    std::string text, error;
    if (!readWholeFile(path, text, error)) {
        result.Status = TParamStatus::Refused;
        result.Message = error;
        return result;
    }
    result = ReadParamText(text, doc, path.string());
    // Uses the file name without its extension. A block that lacks a title part already has
    // "Untitled" and keeps it.
    if (result.applied() && result.Title.empty()) result.Title = path.stem().string();
    return result;
}

} // namespace kel
