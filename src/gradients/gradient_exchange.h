#pragma once

// Gradient exchange with other programs: UltraFractal gradient text (".ugr",
// ".gradient", written and read), map files (".map", one colour per line, read) and
// GIMP gradients (".ggr", written and read).
//
// The converters are pure: text in, named gradients out, and back. The file
// functions below add what the gradient preset browser needs around them: a size
// cap, the category an import goes to, and the texts of the result messages.
// Merging into a preset file is left to the caller (MergeImportedGradients gives the
// rule), so an import never overwrites an existing preset.
//
// Usage:
//   TGradientImport imp = ImportGradientFile("/x/Fire.ugr");
//   if (!imp.Error.empty()) { show(imp.Error); }                  // nothing imported
//   int added = MergeImportedGradients(imp, exists, add);
//   show(GradientsImportedMessage(added, imp.Category));

#include "gradients/gradient.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

struct TNamedGradient {
    std::string Name;
    TGradientSrc Gradient;
};

// Limits every reader keeps, whatever the input.
inline constexpr std::size_t kMaxExchangeFileBytes = 8u << 20;
inline constexpr std::size_t kMaxExchangeLineLength = 64u << 10;
inline constexpr int kMaxExchangeLines = 400000;
inline constexpr int kMaxUFBlocks = 20000;
inline constexpr int kMaxUFBlockNodes = 2000;  // index/color pairs in one block
inline constexpr int kMaxMapColors = 512;      // more lines are ignored
inline constexpr int kMaxGgrSegments = 4000;

// Positions in UltraFractal gradients are 400 units per gradient, 0 .. 399.
inline constexpr int kUFIndexRange = 400;
// Imported UltraFractal and long map gradients are simplified with this tolerance.
inline constexpr double kImportSimplifyTolerance = 0.01;
// GIMP gradients are converted to stay within one level per channel at this many samples.
inline constexpr int kGgrCheckSamples = 400;

// ---- UltraFractal ----------------------------------------------------------------

// True when UltraFractal can show the gradient as it is: a compact or plain text
// (version 8 or 9), or nodes that are all RGB, unghosted, unrepeated, Linear or Sine,
// without modifiers and with the midpoint within 0.4 .. 0.6.
bool IsUFCompatible(const TGradientSrc& gradient);
// The same for a stored gradient text; an unreadable text is not compatible.
bool IsUFCompatibleText(std::string_view gradientText);

struct TUFExport {
    std::string Text;  // the whole file, CR LF line ends
    int Exported = 0;
    int Incompatible = 0;
};
// Compatible gradients in list order; incompatible ones are counted and skipped.
TUFExport WriteUFGradients(const std::vector<TNamedGradient>& gradients);
// The same for stored (name, gradient text) entries, judged by their text.
TUFExport WriteUFGradientTexts(const std::vector<std::pair<std::string, std::string>>& presets);

// The gradient blocks of an UltraFractal file, each simplified for storage. Blocks
// without positions, or with fewer colours than positions, are skipped; a malformed
// number, an unfinished block or a file beyond the limits refuses the whole file
// (false, `error` names `fileName` and the line).
bool ReadUFGradients(std::string_view text, const std::string& fileName, std::vector<TNamedGradient>& out,
                     std::string& error);

// ---- Map files -------------------------------------------------------------------

// Up to 512 colours, placed evenly; with 100 colours or more the gradient is
// simplified. Fewer than two readable colours refuses the file.
bool ReadMapGradient(std::string_view text, const std::string& fileName, TGradientSrc& out,
                     std::string& error);

// ---- GIMP gradients --------------------------------------------------------------

struct TGgrSegment {
    double Left = 0, Middle = 0.5, Right = 1;
    double L[4] = {0, 0, 0, 1};  // red, green, blue, alpha at Left, 0 .. 1
    double R[4] = {1, 1, 1, 1};  // at Right
    int Blend = 0;   // 0 linear, 1 curved, 2 sine, 3 sphere increasing, 4 sphere decreasing, 5 step
    int Coloring = 0;  // 0 RGB, 1 HSV counter-clockwise (hue rising), 2 HSV clockwise
};

struct TGgrGradient {
    std::string Name;
    std::vector<TGgrSegment> Segments;
};

// Parses the text; false with `error` naming `fileName` and the line.
bool ParseGgr(std::string_view text, const std::string& fileName, TGgrGradient& out, std::string& error);
// Red, green, blue in 0 .. 1 at t in [0, 1], as GIMP computes it (alpha is ignored:
// Kel gradients are opaque).
void EvaluateGgr(const TGgrGradient& g, double t, double rgb[3]);
// A node gradient within one level per channel of the GIMP gradient at 400 samples.
TGradientSrc GgrToGradient(const TGgrGradient& g);
// Parse and convert; the name is the file's "Name:" line.
bool ReadGgrGradient(std::string_view text, const std::string& fileName, TNamedGradient& out,
                     std::string& error);
// A GIMP gradient file showing the node gradient: segments that GIMP can draw exactly
// (Linear with any midpoint, Sine with the midpoint at the centre, hue modes) are
// written as such, any other segment as linear pieces within one level.
std::string WriteGgrGradient(const std::string& name, const TGradientSrc& gradient);

// ---- Files and messages for the preset browser -----------------------------------

struct TGradientImport {
    std::string Category;  // the file name without extension (map files: chosen by the user)
    std::vector<TNamedGradient> Gradients;
    std::string Error;  // empty when the file was read
};

enum class TGradientFileKind { UltraFractal, Map, Gimp, Unknown };
// By extension: ".ugr"/".gradient", ".map", ".ggr" (any case).
TGradientFileKind GradientFileKind(const std::filesystem::path& file);

// Reads an exchange file. A map file's gradient is named after the file and goes
// into `mapCategory`; the other kinds go into a category named after the file.
TGradientImport ImportGradientFile(const std::filesystem::path& file, const std::string& mapCategory = {});

// Adds every imported gradient whose (category, name) does not exist yet; returns
// the number added.
int MergeImportedGradients(
    const TGradientImport& import,
    const std::function<bool(const std::string& category, const std::string& name)>& exists,
    const std::function<void(const std::string& category, const std::string& name, const std::string& text)>& add);

// Writes an export file whole. An UltraFractal file unless the extension is ".ggr"
// (then exactly one gradient is expected); ".pcg" and the system file's name are
// refused (preset files are written by the preset file code). `message` is the
// result message for the user. False with `error` set on failure.
bool ExportGradientFile(const std::filesystem::path& file, const std::vector<TNamedGradient>& gradients,
                        std::string& message, std::string& error);

// Preset names hold no "=", "[" or "]" (written as ":", "(" and ")"), no line breaks,
// and no blanks at either end.
std::string SanitizePresetName(std::string_view name);

std::string GradientsImportedMessage(int added, const std::string& category);
std::string GradientsExportedMessage(int exported, int incompatible);
inline constexpr const char* kReservedPresetFileMessage = "That filename is reserved for system presets.";
inline constexpr const char* kSystemGradientFile = "KelSystem.pcg";

}  // namespace kel
