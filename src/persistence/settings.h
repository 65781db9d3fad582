#pragma once

// The per-user settings file "Kel.ini" in UserHome: sections of key=value lines.
//
//   TSettingsContext ctx{userHome, engineThreads, engineMaxThreads};
//   TKelSettings s;
//   std::vector<std::string> messages;           // one per bad value, naming its key
//   LoadSettings(SettingsFilePath(userHome), ctx, s, &messages);
//   ... each window reads its own fields when created and writes them when destroyed ...
//   SaveSettings(s);                              // all or nothing
//
// The file is read once; everything in it that no field stands for (other windows'
// sections, comments, keys of newer versions) is kept in `Ini` and written back as it was.
// A value that does not parse or lies outside its range gives the field's default and one
// message; a missing file or key gives the default silently. Reading is bounded: the file,
// each line and the number of entries have caps, so no input can exhaust memory.

#include "base/file_result.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

// Sections and key=value entries in file order. Section and key names compare without
// regard to letter case, and keep their spelling when written back.
class TIniFile {
public:
    struct TLine {
        std::string Key;    // empty for a line that is not key=value (comment, blank, junk)
        std::string Value;  // the value, or the whole line when Key is empty
    };
    struct TSection {
        std::string Name;  // empty for lines before the first section header
        std::vector<TLine> Lines;
    };

    static constexpr size_t kMaxFileBytes = 4u << 20;
    static constexpr size_t kMaxLineBytes = 16u << 10;
    static constexpr size_t kMaxEntries = 50000;

    // Replaces the contents by `text`. Lines and entries beyond the caps are dropped, and
    // each kind of drop adds one message to `messages` (prefixed by `name`).
    void parse(std::string_view text, const std::string& name = {}, std::vector<std::string>* messages = nullptr);
    std::string text() const;

    // The first entry of `key` in `section`.
    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    // Sets the first entry of `key` (adding the section or the key at its end when missing)
    // and removes any later duplicate.
    void set(std::string_view section, std::string_view key, std::string value);
    void remove(std::string_view section, std::string_view key);
    // Every key of `section` in file order, without duplicates.
    std::vector<std::string> keys(std::string_view section) const;

    const std::vector<TSection>& sections() const { return m_sections; }
    bool empty() const { return m_sections.empty(); }

private:
    TSection* findSection(std::string_view name);
    const TSection* findSection(std::string_view name) const;

    std::vector<TSection> m_sections;
};

// Where the defaults that depend on the machine come from.
struct TSettingsContext {
    std::filesystem::path UserHome;
    int DefaultThreads = 1;  // the engine's default preview thread count
    int MaxThreads = 1;      // the engine's maximum
};

// The most recent files and sizes kept.
inline constexpr int kMaxRecentFiles = 20;
inline constexpr int kMaxRecentSizes = 24;

// Section "Main": the main window and the application-wide preferences.
struct TMainSettings {
    int Left = 0, Top = 0;
    int Width = 1078, Height = 797;
    int WindowState = 0;  // 0 normal, 1 maximized, 2 minimized
    int PreAspectH = 4, PreAspectV = 3;
    std::filesystem::path UserParamDir;   // default UserHome
    std::filesystem::path UserEnvMapDir;  // default UserHome/EnvMaps
    int UserNumPreThreads = 1;            // default and maximum from the context
    bool ExploreMode = true;
    bool ExploreAutoZoom = true;
    bool StartinMandelbrotMode = true;
    int StartColorScheme = 0;   // 0..14
    int PreviewSizeOption = 0;  // 0 800x600, 1 640x480, 2 960x720
    bool SaveParamsCompressed = false;
    bool AutoSaveFormulaName = true;
    int PaneAlignOption = 0;  // 0 left, 1 centre, 2 right
    bool AutoLowBail = true;
    bool JuliaNoProgMaxits = false;
    bool SuspendSS = false;
    int GridMajorDivs = 4, GridMinorDivs = 2;
    int GridCellShape = 0;  // 0 aspect ratio, 1 square, 2 golden ratio
    int GridColorSet = 0;   // 0 greys, 1 blue/tan/green, 2 yellow/red/green
    bool GridShow = false;
    std::vector<std::filesystem::path> RecentPars;  // most recent first, at most kMaxRecentFiles

    friend bool operator==(const TMainSettings&, const TMainSettings&) = default;
};

struct TRecentSize {
    int Width = 800, Height = 600;
    friend bool operator==(const TRecentSize&, const TRecentSize&) = default;
};

// Section "Picture": the render window, its picture and batch folders and types.
struct TPictureSettings {
    int Left = 0, Top = 0;
    int Width = 0, Height = 0;  // 0: the window's own size
    int WindowState = 0;
    std::filesystem::path PictureDir;       // default UserHome
    int PictureFileType = 1;                // save dialog type: 1 BMP, 2 JPEG, 3 PSD, 4 PNG
    std::filesystem::path BatchPictureDir;  // default UserHome
    std::filesystem::path BatchParamDir;    // default UserParamDir
    int BatchPicFileType = 0;               // 0 ".jpg", 1 ".bmp", 2 ".psd", 3 ".png"
    bool SaveBatchLog = true;
    bool CropRender = false;
    int AASetting = 2;  // anti-aliasing mode 0..7
    std::vector<TRecentSize> RecentSizes{{800, 600}, {1200, 900}, {2400, 1800}};

    friend bool operator==(const TPictureSettings&, const TPictureSettings&) = default;
};

// Section "FormulaParFiles": the "Formula Parameter Files" window.
struct TFormulaParFilesSettings {
    int Left = 0, Top = 0;
    std::filesystem::path LastFolder;  // empty: UserParamDir

    friend bool operator==(const TFormulaParFilesSettings&, const TFormulaParFilesSettings&) = default;
};

struct TKelSettings {
    std::filesystem::path File;  // where it was read from and is written to
    TMainSettings Main;
    TPictureSettings Picture;
    TFormulaParFilesSettings FormulaParFiles;
    TIniFile Ini;  // the whole file as read; the typed fields are merged into it on saving

    // Every field at its default for `ctx`; Ini and File are left alone.
    void resetToDefaults(const TSettingsContext& ctx);
};

// UserHome/Kel.ini.
std::filesystem::path SettingsFilePath(const std::filesystem::path& userHome);

// Reads `file` into `settings` (its defaults first). A missing file is not an error and
// gives the defaults. False only when an existing file could not be read at all; the
// settings hold the defaults then. Bad values and dropped lines add one message each.
bool LoadSettings(const std::filesystem::path& file, const TSettingsContext& ctx, TKelSettings& settings,
                  std::vector<std::string>* messages = nullptr);

// Writes the typed fields and every kept entry to settings.File, all or nothing.
TFileResult SaveSettings(TKelSettings& settings);
// The file's text as SaveSettings writes it (merges the fields into settings.Ini).
std::string SettingsText(TKelSettings& settings);

// Typed reads for a window's own section, with the same rules: a missing key gives
// `fallback` silently, a bad one `fallback` and a message naming file, section and key.
int ReadIniInt(const TIniFile& ini, std::string_view section, std::string_view key, int fallback, int lo, int hi,
               const std::string& fileName = {}, std::vector<std::string>* messages = nullptr);
bool ReadIniBool(const TIniFile& ini, std::string_view section, std::string_view key, bool fallback,
                 const std::string& fileName = {}, std::vector<std::string>* messages = nullptr);
void WriteIniInt(TIniFile& ini, std::string_view section, std::string_view key, int value);
void WriteIniBool(TIniFile& ini, std::string_view section, std::string_view key, bool value);

// A window position read from the file, kept on the desktop: left within
// [desktop left, desktop left + width - 80], top within [desktop top, desktop top + height - 100].
struct TDesktopRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};
void KeepOnDesktop(int& left, int& top, const TDesktopRect& desktop);

}  // namespace kel
