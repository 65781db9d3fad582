/*
 * Reads a sectioned key=value text into an editable list of lines, turns known keys into typed
 * settings fields, and merges those fields back for saving. LoadSettings resets the fields to
 * their defaults, reads a bounded amount of the file, parses it into settings.Ini and lets
 * readFields replace the defaults with values that pass their checks. SaveSettings goes the other
 * way: writeFields sets each known key in the same Ini, text() renders it, and a TSafeFile writes
 * the result. Since Ini lives between load and save, lines that no field stands for survive the
 * round trip. Problems with values go to an optional message list instead of stopping the load.
 */
#include "persistence/settings.h"

#include "base/safe_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <system_error>

namespace kel {

namespace fs = std::filesystem;

namespace {

// The result is a view into the caller's characters, so it must not outlive them. Text made only
// of blanks gives an empty view.
std::string_view trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Compares byte by byte, folding case with tolower. The cast to unsigned char is needed because
// tolower is undefined for negative values, which bytes above 127 become where char is signed.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Builds the prefix of a message, such as "Kel.ini: [Main] Left".
std::string where(const std::string& fileName, std::string_view section, std::string_view key) {
    std::string s = fileName.empty() ? std::string("Kel.ini") : fileName;
    s += ": [";
    s += section;
    s += "] ";
    s += key;
    return s;
}

void badValue(std::vector<std::string>* messages, const std::string& fileName, std::string_view section,
              std::string_view key, std::string_view value, const std::string& fallback) {
    if (!messages) return;
    // The quoted value is cut to 60 bytes, because a line in the file may hold thousands.
    std::string shown(value.substr(0, 60));
    if (value.size() > 60) shown += "...";
    messages->push_back(where(fileName, section, key) + ": \"" + shown + "\" is not a valid value; the default " +
                        fallback + " is used.");
}

// Accepts a decimal int that fills the whole trimmed text: " 42 " gives 42, while "42px" and a
// number too big for int fail. On failure `value` may already have been changed ("42px" leaves 42
// in it), so callers must look at the result first.
bool parseInt(std::string_view text, int& value) {
    text = trim(text);
    // from_chars does not accept a leading plus sign, so it is taken off here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && p == end;
}

bool parseBool(std::string_view text, bool& value) {
    text = trim(text);
    // Numbers are tried first and any nonzero one counts as true, so "2" is true as well as "1".
    // Text that is not an int falls through to the words below.
    int n = 0;
    if (parseInt(text, n)) {
        value = n != 0;
        return true;
    }
    if (sameName(text, "true") || sameName(text, "yes") || sameName(text, "on")) {
        value = true;
        return true;
    }
    if (sameName(text, "false") || sameName(text, "no") || sameName(text, "off")) {
        value = false;
        return true;
    }
    return false;
}

// "WxH" with both sides within the render window's limits.
bool parseSize(std::string_view text, TRecentSize& size) {
    text = trim(text);
    const auto x = text.find_first_of("xX");
    if (x == std::string_view::npos) return false;
    int w = 0, h = 0;
    // parseInt trims each side, so "800 x 600" is accepted. In "800x600x2" the second part is
    // "600x2", which does not parse to its end, and the whole text is refused.
    if (!parseInt(text.substr(0, x), w) || !parseInt(text.substr(x + 1), h)) return false;
    if (w < 80 || w > 32000 || h < 80 || h > 32000) return false;
    // Assigned after every check has passed, so a refused text leaves the caller's size as it was.
    size = {w, h};
    return true;
}

std::string sizeText(const TRecentSize& s) { return std::to_string(s.Width) + "x" + std::to_string(s.Height); }

// A folder: a missing key or an empty value gives the default silently.
fs::path readPath(const TIniFile& ini, std::string_view section, std::string_view key, const fs::path& fallback) {
    const auto v = ini.get(section, key);
    if (!v) return fallback;
    const std::string_view t = trim(*v);
    return t.empty() ? fallback : fs::path(std::string(t));
}

constexpr std::string_view kMain = "Main";
constexpr std::string_view kPicture = "Picture";
constexpr std::string_view kFormulaParFiles = "FormulaParFiles";

// The limit for window positions and sizes. It keeps values from the file far from the ends of
// int, so adding a few of them cannot overflow.
constexpr int kBig = 1'000'000;

}  // namespace

// ---- TIniFile ----

void TIniFile::parse(std::string_view text, const std::string& name, std::vector<std::string>* messages) {
    m_sections.clear();
    const std::string file = name.empty() ? std::string("Kel.ini") : name;
    size_t entries = 0, longLines = 0, firstLong = 0, lineNo = 0;
    bool full = false;
    size_t pos = 0;
    while (pos < text.size() && !full) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // For a last line without a line feed this lands one past the end of the text, which
        // simply ends the loop. A text that ends with a line feed gives no extra empty line.
        pos = end + 1;
        ++lineNo;
        // Every CR before the line feed goes: the file is written back with LF alone.
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Checked before the entry count, so an overlong line uses up none of the entry cap. Line
        // numbers start at 1 and count these lines too.
        if (line.size() > kMaxLineBytes) {
            if (longLines++ == 0) firstLong = lineNo;
            continue;
        }
        // Headers, comments and blank lines count as entries as well, since each is stored. The
        // check comes when a further line is at hand, so exactly kMaxEntries lines give no
        // message, and lineNo then names the first line dropped.
        if (entries >= kMaxEntries) {
            full = true;
            break;
        }
        ++entries;
        const std::string_view t = trim(line);
        // The size test also keeps front() and back() away from an empty line. "[ Main ]" gives
        // the name "Main". A repeated header starts another section with the same name; get, set,
        // remove and keys go through all of them.
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            m_sections.push_back({std::string(trim(t.substr(1, t.size() - 2))), {}});
            continue;
        }
        // Lines ahead of the first header need somewhere to live, so an unnamed section is made
        // when the first of them turns up.
        if (m_sections.empty()) m_sections.push_back({});
        const auto eq = t.find('=');
        const bool comment = !t.empty() && (t.front() == ';' || t.front() == '#');
        // An empty Key marks a line kept as it stands, so a line starting with '=' must go this
        // way too. The untrimmed line is stored, which preserves the indentation of comments.
        if (eq == std::string_view::npos || eq == 0 || comment) {
            m_sections.back().Lines.push_back({{}, std::string(line)});
        } else {
            // The split is at the first '=', so "a = b=c" becomes key "a" and value "b=c". Blanks
            // around either part are not kept. The key cannot be empty: `t` is trimmed and its
            // first character is not '='.
            m_sections.back().Lines.push_back({std::string(trim(t.substr(0, eq))), std::string(trim(t.substr(eq + 1)))});
        }
    }
    if (!messages) return;
    if (longLines)
        messages->push_back(file + ": line " + std::to_string(firstLong) + " is longer than " +
                            std::to_string(kMaxLineBytes) + " characters and was ignored" +
                            (longLines > 1 ? " (with " + std::to_string(longLines - 1) + " more)." : "."));
    if (full)
        messages->push_back(file + ": more than " + std::to_string(kMaxEntries) + " lines; the rest from line " +
                            std::to_string(lineNo) + " on was ignored.");
}

std::string TIniFile::text() const {
    std::string out;
    for (const TSection& s : m_sections) {
        // An unnamed section at the front is written without a header, as its lines stood before
        // any. An unnamed one further down gets "[]", or its lines would join the section above
        // when read again.
        if (!s.Name.empty() || &s != &m_sections.front()) {
            // A blank line before each section header, unless the section before ended with one.
            if (!out.empty() && (out.size() < 2 || out.compare(out.size() - 2, 2, "\n\n") != 0)) out += "\n";
            out += "[" + s.Name + "]\n";
        }
        for (const TLine& l : s.Lines) {
            if (l.Key.empty())
                out += l.Value;
            else
                out += l.Key + "=" + l.Value;
            out += "\n";
        }
    }
    return out;
}

// Gives the first section of that name. The pointer goes into m_sections, so adding a section may
// make it invalid.
TIniFile::TSection* TIniFile::findSection(std::string_view name) {
    for (TSection& s : m_sections)
        if (sameName(s.Name, name)) return &s;
    return nullptr;
}

const TIniFile::TSection* TIniFile::findSection(std::string_view name) const {
    for (const TSection& s : m_sections)
        if (sameName(s.Name, name)) return &s;
    return nullptr;
}

// The search goes on into later sections of the same name: with "[A] x=1" and "[a] y=2", asking
// for y in "A" gives "2". An empty optional means the key is absent, which differs from a key with
// an empty value.
std::optional<std::string> TIniFile::get(std::string_view section, std::string_view key) const {
    // Sections of the same name count as one, as in the reader of the original format.
    for (const TSection& s : m_sections) {
        if (!sameName(s.Name, section)) continue;
        for (const TLine& l : s.Lines)
            if (!l.Key.empty() && sameName(l.Key, key)) return l.Value;
    }
    return std::nullopt;
}

void TIniFile::set(std::string_view section, std::string_view key, std::string value) {
    // Shared by all sections of the name, so once the first entry is set, matches in later
    // sections are removed as duplicates too.
    bool done = false;
    for (TSection& s : m_sections) {
        if (!sameName(s.Name, section)) continue;
        // One pass: erasing duplicates one by one would be quadratic in a file that
        // repeats a key thousands of times.
        size_t kept = 0;
        // Kept lines move down over dropped ones. Setting k to 9 in "k=1", "; note", "k=2" changes
        // the first, keeps the second and skips the third, so `kept` ends at 2 and the resize cuts
        // the list there.
        for (size_t i = 0; i < s.Lines.size(); ++i) {
            TLine& l = s.Lines[i];
            if (!l.Key.empty() && sameName(l.Key, key)) {
                if (done) continue;
                // Copied, not moved.
                l.Value = value;
                done = true;
            }
            // The test avoids moving a line onto itself while nothing has been dropped yet.
            if (kept != i) s.Lines[kept] = std::move(l);
            ++kept;
        }
        s.Lines.resize(kept);
    }
    if (done) return;
    TSection* s = findSection(section);
    if (!s) {
        m_sections.push_back({std::string(section), {}});
        // Taken after push_back, which may have moved the whole vector.
        s = &m_sections.back();
    }
    // After the last entry, so that blank lines closing the section stay at its end.
    auto at = s->Lines.end();
    while (at != s->Lines.begin() && (at - 1)->Key.empty() && trim((at - 1)->Value).empty()) --at;
    // With "a=1" followed by two blank lines, the new entry lands between "a=1" and the blanks. A
    // comment stops the walk back, so the entry goes after it.
    s->Lines.insert(at, {std::string(key), std::move(value)});
}

// Takes out every match in all sections of the name. The sections and their comments stay, even if
// no entry is left.
void TIniFile::remove(std::string_view section, std::string_view key) {
    for (TSection& s : m_sections) {
        if (!sameName(s.Name, section)) continue;
        std::erase_if(s.Lines, [&](const TLine& l) { return !l.Key.empty() && sameName(l.Key, key); });
    }
}

// When a key is spelled in several ways, the spelling met first is the one returned.
std::vector<std::string> TIniFile::keys(std::string_view section) const {
    std::vector<std::string> out;
    for (const TSection& s : m_sections) {
        if (!sameName(s.Name, section)) continue;
        for (const TLine& l : s.Lines) {
            if (l.Key.empty()) continue;
            if (std::none_of(out.begin(), out.end(), [&](const std::string& k) { return sameName(k, l.Key); }))
                out.push_back(l.Key);
        }
    }
    return out;
}

// ---- typed access ----

int ReadIniInt(const TIniFile& ini, std::string_view section, std::string_view key, int fallback, int lo, int hi,
               const std::string& fileName, std::vector<std::string>* messages) {
    const auto v = ini.get(section, key);
    if (!v) return fallback;
    int n = 0;
    // A number outside the range is replaced by the default, not moved to the nearest limit: "5"
    // for a range of 0 to 2 with default 0 gives 0 and a message.
    if (parseInt(*v, n) && n >= lo && n <= hi) return n;
    badValue(messages, fileName, section, key, *v, std::to_string(fallback));
    return fallback;
}

bool ReadIniBool(const TIniFile& ini, std::string_view section, std::string_view key, bool fallback,
                 const std::string& fileName, std::vector<std::string>* messages) {
    const auto v = ini.get(section, key);
    if (!v) return fallback;
    bool b = false;
    if (parseBool(*v, b)) return b;
    // The default is shown as 1 or 0, the form WriteIniBool uses.
    badValue(messages, fileName, section, key, *v, fallback ? "1" : "0");
    return fallback;
}

void WriteIniInt(TIniFile& ini, std::string_view section, std::string_view key, int value) {
    ini.set(section, key, std::to_string(value));
}

void WriteIniBool(TIniFile& ini, std::string_view section, std::string_view key, bool value) {
    ini.set(section, key, value ? "1" : "0");
}

void KeepOnDesktop(int& left, int& top, const TDesktopRect& d) {
    // The upper limit is applied first and the lower one last, so the desktop's left and top edges
    // win when it is too small for both. With Left 0 and Width 1920, 5000 becomes 1840; with Width
    // 50 the limit is -30 and the result is 0.
    left = std::max(d.Left, std::min(left, d.Left + d.Width - 80));
    top = std::max(d.Top, std::min(top, d.Top + d.Height - 100));
}

// ---- TKelSettings ----

void TKelSettings::resetToDefaults(const TSettingsContext& ctx) {
    Main = TMainSettings{};
    Main.UserParamDir = ctx.UserHome;
    Main.UserEnvMapDir = ctx.UserHome / "EnvMaps";
    // std::clamp needs its low bound not above its high one, hence the inner max. A default of 16
    // with a maximum of 8 gives 8; a maximum of 0 gives 1.
    Main.UserNumPreThreads = std::clamp(ctx.DefaultThreads, 1, std::max(1, ctx.MaxThreads));
    Picture = TPictureSettings{};
    Picture.PictureDir = ctx.UserHome;
    Picture.BatchPictureDir = ctx.UserHome;
    Picture.BatchParamDir = ctx.UserHome;
    FormulaParFiles = TFormulaParFilesSettings{};
}

fs::path SettingsFilePath(const fs::path& userHome) { return userHome / "Kel.ini"; }

namespace {

// The fields must hold their defaults on entry, as resetToDefaults leaves them, because their
// current values serve as the fallbacks. s.Ini must be parsed already.
void readFields(TKelSettings& s, const TSettingsContext& ctx, const std::string& name, std::vector<std::string>* msgs) {
    const TIniFile& ini = s.Ini;
    auto i = [&](std::string_view sec, std::string_view key, int def, int lo, int hi) {
        return ReadIniInt(ini, sec, key, def, lo, hi, name, msgs);
    };
    auto b = [&](std::string_view sec, std::string_view key, bool def) { return ReadIniBool(ini, sec, key, def, name, msgs); };

    TMainSettings& m = s.Main;
    const TMainSettings d = m;  // the defaults
    m.Left = i(kMain, "Left", d.Left, -kBig, kBig);
    m.Top = i(kMain, "Top", d.Top, -kBig, kBig);
    m.Width = i(kMain, "Width", d.Width, 1, kBig);
    m.Height = i(kMain, "Height", d.Height, 1, kBig);
    m.WindowState = i(kMain, "WindowState", d.WindowState, 0, 2);
    m.PreAspectH = i(kMain, "PreAspectH", d.PreAspectH, 1, 2000);
    m.PreAspectV = i(kMain, "PreAspectV", d.PreAspectV, 1, 2000);
    m.UserParamDir = readPath(ini, kMain, "UserParamDir", d.UserParamDir);
    m.UserEnvMapDir = readPath(ini, kMain, "UserEnvMapDir", d.UserEnvMapDir);
    // A count above the engine's maximum (a file from a bigger machine) is cut to it.
    m.UserNumPreThreads = std::min(i(kMain, "UserNumPreThreads", d.UserNumPreThreads, 1, kBig), std::max(1, ctx.MaxThreads));
    m.ExploreMode = b(kMain, "ExploreMode", d.ExploreMode);
    m.ExploreAutoZoom = b(kMain, "ExploreAutoZoom", d.ExploreAutoZoom);
    m.StartinMandelbrotMode = b(kMain, "StartinMandelbrotMode", d.StartinMandelbrotMode);
    m.StartColorScheme = i(kMain, "StartColorScheme", d.StartColorScheme, 0, 14);
    m.PreviewSizeOption = i(kMain, "PreviewSizeOption", d.PreviewSizeOption, 0, 2);
    m.SaveParamsCompressed = b(kMain, "SaveParamsCompressed", d.SaveParamsCompressed);
    m.AutoSaveFormulaName = b(kMain, "AutoSaveFormulaName", d.AutoSaveFormulaName);
    m.PaneAlignOption = i(kMain, "PaneAlignOption", d.PaneAlignOption, 0, 2);
    m.AutoLowBail = b(kMain, "AutoLowBail", d.AutoLowBail);
    m.JuliaNoProgMaxits = b(kMain, "JuliaNoProgMaxits", d.JuliaNoProgMaxits);
    m.SuspendSS = b(kMain, "SuspendSS", d.SuspendSS);
    m.GridMajorDivs = i(kMain, "GridMajorDivs", d.GridMajorDivs, 2, 50);
    m.GridMinorDivs = i(kMain, "GridMinorDivs", d.GridMinorDivs, 1, 10);
    m.GridCellShape = i(kMain, "GridCellShape", d.GridCellShape, 0, 2);
    m.GridColorSet = i(kMain, "GridColorSet", d.GridColorSet, 0, 2);
    m.GridShow = b(kMain, "GridShow", d.GridShow);
    // Missing or empty numbers leave no gap: Recentpars0 and Recentpars2 alone become the first
    // and second items, and the next save numbers them 0 and 1.
    m.RecentPars.clear();
    for (int k = 0; k < kMaxRecentFiles; ++k) {
        const auto v = ini.get(kMain, "Recentpars" + std::to_string(k));
        if (v && !trim(*v).empty()) m.RecentPars.emplace_back(std::string(trim(*v)));
    }

    TPictureSettings& p = s.Picture;
    const TPictureSettings pd = p;
    p.Left = i(kPicture, "Left", pd.Left, -kBig, kBig);
    p.Top = i(kPicture, "Top", pd.Top, -kBig, kBig);
    p.Width = i(kPicture, "Width", pd.Width, 0, kBig);
    p.Height = i(kPicture, "Height", pd.Height, 0, kBig);
    p.WindowState = i(kPicture, "WindowState", pd.WindowState, 0, 2);
    p.PictureDir = readPath(ini, kPicture, "PictureDir", pd.PictureDir);
    p.PictureFileType = i(kPicture, "PictureFileType", pd.PictureFileType, 1, 4);
    p.BatchPictureDir = readPath(ini, kPicture, "BatchPictureDir", pd.BatchPictureDir);
    // Falls back to the UserParamDir just read, not to the reset value, so section Main has to be
    // read before this one.
    p.BatchParamDir = readPath(ini, kPicture, "BatchParamDir", m.UserParamDir);
    // Counted from 0 and in another order than PictureFileType, so the two numbers cannot be
    // exchanged.
    p.BatchPicFileType = i(kPicture, "BatchPicFileType", pd.BatchPicFileType, 0, 3);
    p.SaveBatchLog = b(kPicture, "SaveBatchLog", pd.SaveBatchLog);
    p.CropRender = b(kPicture, "CropRender", pd.CropRender);
    // The mode list may have been longer once: a number past its end takes the last mode.
    const int aa = i(kPicture, "AASetting", pd.AASetting, -kBig, kBig);
    // Any int is first accepted and then cut to the list: 9 gives 7 and -3 gives 0 without a
    // message. Text that is no number still gives the default and a message.
    p.AASetting = std::clamp(aa, 0, 7);
    std::vector<TRecentSize> sizes;
    bool anySizeKey = false;
    for (int k = 1; k <= kMaxRecentSizes; ++k) {
        const std::string key = "Recentsize" + std::to_string(k);
        const auto v = ini.get(kPicture, key);
        if (!v) continue;
        anySizeKey = true;
        TRecentSize sz;
        if (parseSize(*v, sz)) {
            // A repeated size is dropped without a message and the earlier place in the list is
            // kept.
            if (std::find(sizes.begin(), sizes.end(), sz) == sizes.end()) sizes.push_back(sz);
        } else if (msgs) {
            msgs->push_back(where(name, kPicture, key) + ": \"" + std::string(trim(*v).substr(0, 60)) +
                            "\" is not a size such as 800x600; it was left out.");
        }
    }
    // Keys that give no size at all keep the defaults: an empty list is never written
    // (it has no keys), so taking it would change on the next save and load.
    if (anySizeKey && !sizes.empty()) p.RecentSizes = sizes;

    TFormulaParFilesSettings& f = s.FormulaParFiles;
    f.Left = i(kFormulaParFiles, "Left", 0, -kBig, kBig);
    f.Top = i(kFormulaParFiles, "Top", 0, -kBig, kBig);
    f.LastFolder = readPath(ini, kFormulaParFiles, "LastFolder", {});
}

// An empty path is written as "key=", which readPath takes as its fallback, so an empty LastFolder
// comes back empty.
void writePath(TIniFile& ini, std::string_view section, std::string_view key, const fs::path& p) {
    ini.set(section, key, p.string());
}

// Goes through TIniFile::set, so existing entries keep their place and spelling, and new ones are
// added in the order of the calls here. Ranges are not checked on the way out; a value outside
// them would be refused or cut at the next load.
void writeFields(TKelSettings& s) {
    TIniFile& ini = s.Ini;
    const TMainSettings& m = s.Main;
    WriteIniInt(ini, kMain, "Left", m.Left);
    WriteIniInt(ini, kMain, "Top", m.Top);
    WriteIniInt(ini, kMain, "Width", m.Width);
    WriteIniInt(ini, kMain, "Height", m.Height);
    WriteIniInt(ini, kMain, "WindowState", m.WindowState);
    WriteIniInt(ini, kMain, "PreAspectH", m.PreAspectH);
    WriteIniInt(ini, kMain, "PreAspectV", m.PreAspectV);
    writePath(ini, kMain, "UserParamDir", m.UserParamDir);
    writePath(ini, kMain, "UserEnvMapDir", m.UserEnvMapDir);
    WriteIniInt(ini, kMain, "UserNumPreThreads", m.UserNumPreThreads);
    WriteIniBool(ini, kMain, "ExploreMode", m.ExploreMode);
    WriteIniBool(ini, kMain, "ExploreAutoZoom", m.ExploreAutoZoom);
    WriteIniBool(ini, kMain, "StartinMandelbrotMode", m.StartinMandelbrotMode);
    WriteIniInt(ini, kMain, "StartColorScheme", m.StartColorScheme);
    WriteIniInt(ini, kMain, "PreviewSizeOption", m.PreviewSizeOption);
    WriteIniBool(ini, kMain, "SaveParamsCompressed", m.SaveParamsCompressed);
    WriteIniBool(ini, kMain, "AutoSaveFormulaName", m.AutoSaveFormulaName);
    WriteIniInt(ini, kMain, "PaneAlignOption", m.PaneAlignOption);
    WriteIniBool(ini, kMain, "AutoLowBail", m.AutoLowBail);
    WriteIniBool(ini, kMain, "JuliaNoProgMaxits", m.JuliaNoProgMaxits);
    WriteIniBool(ini, kMain, "SuspendSS", m.SuspendSS);
    WriteIniInt(ini, kMain, "GridMajorDivs", m.GridMajorDivs);
    WriteIniInt(ini, kMain, "GridMinorDivs", m.GridMinorDivs);
    WriteIniInt(ini, kMain, "GridCellShape", m.GridCellShape);
    WriteIniInt(ini, kMain, "GridColorSet", m.GridColorSet);
    WriteIniBool(ini, kMain, "GridShow", m.GridShow);
    // Numbers past the end of the list are removed, or files from a longer earlier list would
    // return at the next load. With three files, keys 0 to 2 are written and 3 to 19 removed.
    for (int k = 0; k < kMaxRecentFiles; ++k) {
        const std::string key = "Recentpars" + std::to_string(k);
        if (k < static_cast<int>(m.RecentPars.size()))
            writePath(ini, kMain, key, m.RecentPars[static_cast<size_t>(k)]);
        else
            ini.remove(kMain, key);
    }

    const TPictureSettings& p = s.Picture;
    WriteIniInt(ini, kPicture, "Left", p.Left);
    WriteIniInt(ini, kPicture, "Top", p.Top);
    WriteIniInt(ini, kPicture, "Width", p.Width);
    WriteIniInt(ini, kPicture, "Height", p.Height);
    WriteIniInt(ini, kPicture, "WindowState", p.WindowState);
    writePath(ini, kPicture, "PictureDir", p.PictureDir);
    WriteIniInt(ini, kPicture, "PictureFileType", p.PictureFileType);
    writePath(ini, kPicture, "BatchPictureDir", p.BatchPictureDir);
    writePath(ini, kPicture, "BatchParamDir", p.BatchParamDir);
    WriteIniInt(ini, kPicture, "BatchPicFileType", p.BatchPicFileType);
    WriteIniBool(ini, kPicture, "SaveBatchLog", p.SaveBatchLog);
    WriteIniBool(ini, kPicture, "CropRender", p.CropRender);
    WriteIniInt(ini, kPicture, "AASetting", p.AASetting);
    // Key numbers start at 1 and list positions at 0, hence the k - 1 below. Surplus keys are
    // removed as for the recent files.
    for (int k = 1; k <= kMaxRecentSizes; ++k) {
        const std::string key = "Recentsize" + std::to_string(k);
        if (k <= static_cast<int>(p.RecentSizes.size()))
            ini.set(kPicture, key, sizeText(p.RecentSizes[static_cast<size_t>(k - 1)]));
        else
            ini.remove(kPicture, key);
    }

    const TFormulaParFilesSettings& f = s.FormulaParFiles;
    WriteIniInt(ini, kFormulaParFiles, "Left", f.Left);
    WriteIniInt(ini, kFormulaParFiles, "Top", f.Top);
    writePath(ini, kFormulaParFiles, "LastFolder", f.LastFolder);
}

}  // namespace

bool LoadSettings(const fs::path& file, const TSettingsContext& ctx, TKelSettings& settings,
                  std::vector<std::string>* messages) {
    // File, Ini and the defaults are set before anything can return, so each early exit leaves
    // usable settings and SaveSettings knows its target.
    settings.File = file;
    settings.Ini = TIniFile{};
    settings.resetToDefaults(ctx);
    const std::string name = file.string();
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    if (ec || !fs::exists(st)) return true;  // no file yet: the defaults
    // Only a regular file is read: a FIFO or a device could block or never end.
    if (!fs::is_regular_file(st)) {
        if (messages) messages->push_back(name + ": not a regular file; the default settings are used.");
        return false;
    }
    // Binary mode passes the bytes unchanged, so the counts below match the file and parse removes
    // the carriage returns itself.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (messages) messages->push_back(name + ": cannot be read; the default settings are used.");
        return false;
    }
    // As much as the file holds, up to one byte past the cap (which tells that it is
    // longer): a small file does not cost a buffer of the cap's size.
    const std::uintmax_t size = fs::file_size(file, ec);
    // A file of 100 bytes asks for 101, one of 10 MiB for the cap plus one. If the size cannot be
    // told, the cap plus one is used.
    const size_t want = ec ? TIniFile::kMaxFileBytes + 1 : static_cast<size_t>(std::min<std::uintmax_t>(size, TIniFile::kMaxFileBytes)) + 1;
    std::string text(want, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // One byte more than the file's size was asked for, so a short read is normal and gcount gives
    // the true length.
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > TIniFile::kMaxFileBytes) {
        // Keep whole lines only.
        text.resize(TIniFile::kMaxFileBytes);
        const auto nl = text.rfind('\n');
        // Cutting after the last line feed keeps a half line from being taken as a complete but
        // wrong value. If there is no line feed at all, nothing is kept and the defaults stand.
        text.resize(nl == std::string::npos ? 0 : nl + 1);
        if (messages)
            messages->push_back(name + ": larger than " + std::to_string(TIniFile::kMaxFileBytes >> 20) +
                                " MiB; only its beginning was read.");
    }
    // Must come before readFields, which takes its values from settings.Ini.
    settings.Ini.parse(text, name, messages);
    readFields(settings, ctx, name, messages);
    return true;
}

std::string SettingsText(TKelSettings& settings) {
    // Changes settings.Ini, which is why the parameter is not const. Calling it again with the
    // same fields gives the same text.
    writeFields(settings);
    return settings.Ini.text();
}

TFileResult SaveSettings(TKelSettings& settings) {
    // The fields are merged into Ini before the file is opened, so that merge stays even if
    // writing fails.
    const std::string text = SettingsText(settings);
    TSafeFile out(settings.File);
    // The steps run in this order and the first failure skips the rest, so commit is reached only
    // after a complete write. The error of the failed step goes into the result.
    if (!out.open() || !out.write(text.data(), text.size()) || !out.commit())
        return TFileResult::failure("Could not write the settings file.", out.error());
    return TFileResult::success();
}

}  // namespace kel
