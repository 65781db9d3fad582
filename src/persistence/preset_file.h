#pragma once

// Preset files: INI-style text whose sections are categories and whose lines map a
// preset name to a one-line value (a compact string, or a gradient text for gradient
// presets).
//
//   [Fire]
//   Embers=27 0 1 0 ...
//
// Every operation reads the file afresh and writes it whole through a temporary file
// renamed over it, so a reader never sees half a file. The system file of a kind is
// never written unless the caller enables it explicitly.
//
//   const TPresetKind& kind = PresetKind(TPresetKindId::Color);
//   TPresetList list = LoadPresets(path, PresetValueCheck(kind.Id));  // bad entries skipped
//   TPresetSaveResult r = SavePreset(path, kind, "Fire", "Embers", WriteColorString(doc));
//
// The module does not know what a value means: loading takes a check that decides which
// values are usable, so any one-line value kind can use it.

#include "base/file_result.h"
#include "persistence/folders.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

// Files larger than this are refused whole; longer lines and entries beyond the count
// are skipped. The shipped library is far below all three.
inline constexpr std::size_t kMaxPresetFileBytes = 64u << 20;
inline constexpr std::size_t kMaxPresetLineBytes = (8u << 20) + 4096;
inline constexpr std::size_t kMaxPresetEntries = 100000;

enum class TPresetKindId { Color, OrbitTrap, Lighting, Formula, Gradient };

struct TPresetKind {
    TPresetKindId Id;
    const char* Extension;     // ".kec"
    const char* SystemFile;    // "KelSystem.kec"
    const char* PersonalFile;  // "Personal.kec"
    const char* Title;         // "Color Presets", also the settings section
    const char* Filter;        // "Kel Color presets (*.kec)|*.kec"
};

const TPresetKind& PresetKind(TPresetKindId id);

struct TPresetEntry {
    std::string Name;
    std::string Value;
};

struct TPresetCategory {
    std::string Name;
    std::vector<TPresetEntry> Entries;
};

// The loaded copy of one file. Categories and names compare without letter case, as in
// INI files; they keep the spelling they were first written with.
class TPresetFile {
  public:
    std::vector<TPresetCategory> Categories;

    const TPresetCategory* category(std::string_view name) const;
    // The value, or nothing when absent.
    const std::string* lookup(std::string_view category, std::string_view name) const;
    // Replaces the value in place, or appends the entry (and the category) at the end.
    void write(std::string_view category, std::string_view name, std::string_view value);
    // Adds an entry the caller knows to be absent, without searching the category.
    void append(std::string_view category, std::string_view name, std::string_view value);
    bool remove(std::string_view category, std::string_view name);
    bool removeCategory(std::string_view category);
    std::size_t entryCount() const;

    // The file text: CR LF after every line, a blank line between categories.
    std::string text() const;
};

struct TPresetLoad {
    bool Ok = true;              // false: the file exists but could not be read whole
    std::string Error;           // why, naming the file
    TPresetFile File;            // empty for a missing file
    std::vector<std::string> Messages;  // skipped lines, naming file and line
};

// A missing file loads as an empty file.
TPresetLoad LoadPresetFile(const std::filesystem::path& path);
TPresetLoad ParsePresetText(std::string_view text, std::string_view source);

// True when the value is usable; else false with the reason.
using TPresetValueCheck = std::function<bool(std::string_view value, std::string* why)>;
// The check of a kind: its compact-string reader (or the gradient text reader) applied
// to a scratch document.
TPresetValueCheck PresetValueCheck(TPresetKindId id);

// A file's presets for a browser: entries whose values fail the check are left out, and
// Messages says which and why. The file itself is not changed.
TPresetLoad LoadPresets(const std::filesystem::path& path, const TPresetValueCheck& check);

// The value, or empty when the file, the category or the name is absent.
std::string LookupPreset(const std::filesystem::path& path, std::string_view category, std::string_view name);
bool PresetExists(const std::filesystem::path& path, std::string_view category, std::string_view name);

// "=" -> ":", "[" -> "(", "]" -> ")", line ends -> blanks, blanks trimmed.
std::string CleanPresetName(std::string_view name);
// "[" -> "(", "]" -> ")", line ends -> blanks, blanks trimmed; empty gives "Default".
std::string CleanPresetCategory(std::string_view category);
// The first of "1", "2", "3", ... not used in the category.
std::string NextFreePresetName(const TPresetFile& file, std::string_view category);

struct TPresetWriteOptions {
    // Editing the system presets, enabled explicitly by the user.
    bool AllowSystemFile = false;
};

// The message for a target that is the kind's system file.
inline constexpr const char* kReservedPresetFileMessage = "That filename is reserved for system presets.";

struct TPresetSaveResult {
    TFileResult Result;
    std::string Category;  // as written
    std::string Name;      // as written
    bool Replaced = false; // an entry of that name existed and was overwritten
};

// Saving from the save dialog: category "Default" when empty, the next free name when
// the name is empty, names and categories cleaned; an existing entry is replaced in place.
TPresetSaveResult SavePreset(const std::filesystem::path& path, const TPresetKind& kind, std::string_view category,
                             std::string_view name, std::string_view value, const TPresetWriteOptions& options = {});
TFileResult DeletePreset(const std::filesystem::path& path, const TPresetKind& kind, std::string_view category,
                         std::string_view name, const TPresetWriteOptions& options = {});
TFileResult DeletePresetCategory(const std::filesystem::path& path, const TPresetKind& kind,
                                 std::string_view category, const TPresetWriteOptions& options = {});
// Writes the value under the new category and name and deletes the old entry, in one save.
TPresetSaveResult RenamePreset(const std::filesystem::path& path, const TPresetKind& kind, std::string_view category,
                               std::string_view name, std::string_view newCategory, std::string_view newName,
                               const TPresetWriteOptions& options = {});

struct TPresetImportResult {
    TFileResult Result;
    int Added = 0;
};
// Adds every preset of `source` whose category and name `target` lacks; with nothing to
// add the target is not written.
TPresetImportResult ImportPresets(const std::filesystem::path& target, const std::filesystem::path& source,
                                  const TPresetKind& kind, const TPresetWriteOptions& options = {});

struct TPresetRef {
    std::string Category;
    std::string Name;
};
// Writes the selected presets of `source` under their categories and names into
// `target`, merged into it when it exists.
TFileResult ExportPresets(const std::filesystem::path& target, const std::filesystem::path& source,
                          const std::vector<TPresetRef>& selection, const TPresetKind& kind);

// True when `path` names the kind's system file (file name compared without folder and
// without letter case).
bool IsSystemPresetFile(const std::filesystem::path& path, const TPresetKind& kind);

// The system file of a kind: beside the program, then in the XDG data folders.
std::optional<std::filesystem::path> SystemPresetFile(const TEnvironment& env, const TPresetKind& kind);
// The default personal file in UserHome.
std::filesystem::path PersonalPresetFile(const TEnvironment& env, const TPresetKind& kind);

// Reserved entries. Default colour scheme `spot` (0 .. 14): section "Default", key the
// spot's number, from the personal file, else from the system file; empty when neither has it.
inline constexpr int kDefaultColorSchemes = 15;
std::string DefaultColorScheme(const std::filesystem::path& personal,
                               const std::optional<std::filesystem::path>& system, int spot);
// The start-up lighting: section "Basic", key "Default" of the lighting system file.
std::string StartupLighting(const std::optional<std::filesystem::path>& system);

}  // namespace kel
