#pragma once

// The parameter file (".kep"): one "Key=value" line per parameter, CR LF after every
// line, numbers with a point as decimal mark at fixed precisions per key.
//
//   TParamLines lines;
//   WriteParams(document, lines);                     // the current picture
//   TParamResult r = ReadParams(lines, document, "a.kep");
//   if (!r) showMessage(r.Message);                   // nothing was changed
//
// ReadParams is all or nothing: it reads into a copy of the document and assigns it only
// when every key of the file is good. A render finds out what changed by comparing
// documents, so reading touches nothing but the document.

#include "base/file_result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

struct TKelDocument;

using TParamLines = std::vector<std::string>;

// The program's file version; its text is what files carry as "KelProgVersion".
struct TProgramVersion {
    int Major = 0;
    int Minor = 0;
    int Release = 0;
    int Build = 0;
};
inline constexpr TProgramVersion kProgramVersion{4, 21, 0, 0};

// Major, ".", minor with two digits, release, then build unless it is 0: 4.21.0.0 gives "4.210".
std::string ProgramVersionText(const TProgramVersion& v = kProgramVersion);

enum class TParamStatus {
    Applied = 0,    // every value was applied
    NoVersion = -1, // no usable version (none, or 599 and below): nothing applied
    Refused = -2,   // malformed or absurd content: nothing applied, Message says where
};

struct TParamResult {
    TParamStatus Status = TParamStatus::Applied;
    std::string Message; // names the source and the key; empty when applied
    int Version = 0;     // the file's version number V, 0 when unknown
    std::string Title;   // LoadParamFile and DecodeParamText: the picture's title

    bool applied() const noexcept { return Status == TParamStatus::Applied; }
    explicit operator bool() const noexcept { return applied(); }
    // 0 when applied, else -1.
    int code() const noexcept { return applied() ? 0 : -1; }
};

// Appends the lines of the document in file order. The formula written is P.FormulaID,
// or Classic when that formula is not available in this build.
void WriteParams(const TKelDocument& doc, TParamLines& lines);

// Reads a parameter list into the document: its parameter set (the formula included) and
// its gradients. Keys the file lacks keep the document's values or take their defaults,
// key by key. `source` names the file (or "clipboard") in messages.
TParamResult ReadParams(const TParamLines& lines, TKelDocument& doc,
                        std::string_view source = "parameters");

// The lines as one text, CR LF after every line.
std::string ParamLinesText(const TParamLines& lines);
// Lines split at CR LF, LF or CR; a final line end adds no empty line.
TParamLines SplitParamLines(std::string_view text);
// True when the list has a "KelVersion" or "KelProgVersion" key (letter case ignored).
bool HasVersionKey(const TParamLines& lines);

// The compressed text block: "KelV<version>{", CR LF, the Base64 of the zlib-compressed
// file text in lines of 76 characters, "}", CR LF, "{Title: <title> by <author>} ".
std::string EncodeParamText(const TKelDocument& doc, std::string_view title,
                            std::string_view author);
// Finds the block in `text`, inflates it and reads it with ReadParams. Title is the
// block's title ("Untitled" when it has none) with ":" as "-" and "/" as "+".
TParamResult DecodeParamText(std::string_view text, TKelDocument& doc,
                             std::string_view source = "clipboard");

struct TParamSaveOptions {
    bool Compressed = false; // write the compressed text block instead of the lines
    std::string Title;       // compressed only
    std::string Author;      // compressed only
};

// Writes a temporary file beside `path` and renames it over `path`; a failure leaves any
// existing file as it was.
TFileResult SaveParamFile(const std::filesystem::path& path, const TKelDocument& doc,
                          const TParamSaveOptions& options = {});

// Reads the text of a parameter file: plain lines when it has a version key, else the
// compressed block found in it. Empty and binary texts are refused as such. Title is the
// block's title for a compressed text, empty for plain lines.
TParamResult ReadParamText(std::string_view text, TKelDocument& doc,
                           std::string_view source = "parameters");

// Opens a parameter file, plain or compressed. Title is the file name without extension
// for a plain file, the block's title for a compressed one.
TParamResult LoadParamFile(const std::filesystem::path& path, TKelDocument& doc);

// Larger files and inflated blocks are refused: no picture's parameters come near this.
inline constexpr std::size_t kMaxParamFileBytes = 32u << 20;
// Texts of more lines are refused before they are split: a parameter file has a few
// thousand at most, and a megabyte of line ends would otherwise cost a gigabyte of lines.
inline constexpr std::size_t kMaxParamLines = 65536;
// A compressed block inflating to more than this is refused.
inline constexpr std::size_t kMaxInflatedParamBytes = 8u << 20;

} // namespace kel
