// Preset files: parsing, the loaded copy, and the operations that rewrite a file whole.

#include "persistence/preset_file.h"

#include "persistence/compact_strings.h"

#include "base/number_text.h"
#include "base/safe_file.h"
#include "model/document.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unordered_set>

namespace kel {

namespace fs = std::filesystem;

namespace {

// Bounds the categories the parser creates, apart from the entry cap, since empty categories hold
// no entries and would never reach that one. It also bounds the linear search made for every
// category line.
constexpr std::size_t kMaxPresetCategories = 10000;

// Folds A to Z only, independent of locale, and leaves other bytes alone. It must fold exactly as
// sameNoCase does: the parser finds categories with that function but detects duplicate names
// through keys built here.
std::string lowerCase(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Compares byte by byte without making copies. Only A to Z are folded, so "Fire" equals "FIRE"
// while accented letters in UTF-8 must match exactly.
bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Each CR and each LF becomes its own blank before trimming, so "a\r\nb" gives "a", two blanks,
// "b". A break left in a name or value would be read back as the start of another line.
std::string oneLine(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c == '\r' || c == '\n') c = ' ';
    return std::string(TrimBlanks(r));
}

std::string lineMessage(std::string_view source, std::size_t line, std::string_view what) {
    std::string m(source);
    m += ": line ";
    AppendInteger(m, static_cast<long long>(line));
    m += ": ";
    m += what;
    return m;
}

// Run by the changing operations before they read anything. The test looks at the file name only,
// so a file named like the system file is refused in any folder. Success here means merely that
// the write may go ahead.
TFileResult refuseSystemFile(const fs::path& path, const TPresetKind& kind, const TPresetWriteOptions& options) {
    if (!options.AllowSystemFile && IsSystemPresetFile(path, kind))
        return TFileResult::failure(kReservedPresetFileMessage, path.string());
    return TFileResult::success();
}

// The file to change, loaded; a file that exists but cannot be read is not overwritten.
bool loadForChange(const fs::path& path, TPresetLoad& load, TFileResult& result) {
    // result is assigned only on failure, so the caller's earlier success stays in place when
    // loading works.
    load = LoadPresetFile(path);
    if (load.Ok) return true;
    result = TFileResult::failure("Could not read the preset file.", load.Error);
    return false;
}

// Folders are not created here: a missing one is an error. A bare file name has no parent path, so
// "." is checked in its place.
TFileResult saveFile(const fs::path& path, const TPresetFile& file) {
    std::error_code ec;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec))
        return TFileResult::failure("The path to the file does not exist.", folder.string());
    const std::string text = file.text();
    TSafeFile out(path);
    // The steps run in order and stop at the first failure. Nothing counts as saved until commit
    // succeeds.
    if (!out.open() || !out.write(text.data(), text.size()) || !out.commit())
        return TFileResult::failure("Could not write the preset file.", out.error());
    return TFileResult::success();
}

}  // namespace

// The id is used directly as the array index, so the rows must stay in the order of TPresetKindId
// and a new kind needs a row at the matching place. The array is static, so callers may keep the
// reference.
const TPresetKind& PresetKind(TPresetKindId id) {
    static const std::array<TPresetKind, 5> kinds{{
        {TPresetKindId::Color, ".kec", "KelSystem.kec", "Personal.kec", "Color Presets",
         "Kel Color presets (*.kec)|*.kec"},
        {TPresetKindId::OrbitTrap, ".keot", "KelSystem.keot", "Personal.keot", "Orbit Trap Presets",
         "Kel Orbit Trap presets (*.keot)|*.keot"},
        {TPresetKindId::Lighting, ".kel", "KelSystem.kel", "Personal.kel", "Lighting Presets",
         "Kel Lighting presets (*.kel)|*.kel"},
        {TPresetKindId::Formula, ".kef", "KelSystem.kef", "Personal.kef", "Formula Presets",
         "Kel Formula presets (*.kef)|*.kef"},
        {TPresetKindId::Gradient, ".pcg", "KelSystem.pcg", "Personal.pcg", "Gradient Presets",
         "Custom Gradient presets (*.pcg)|*.pcg"},
    }};
    return kinds[static_cast<std::size_t>(id)];
}

// ---- the loaded copy ----

const TPresetCategory* TPresetFile::category(std::string_view name) const {
    // The first match wins. The returned pointer points into Categories and is good only until
    // that vector changes.
    for (const auto& c : Categories)
        if (sameNoCase(c.Name, name)) return &c;
    return nullptr;
}

// The result points at the stored value inside the entry. Adding or removing entries or categories
// can invalidate it, so copy the value before changing the file.
const std::string* TPresetFile::lookup(std::string_view categoryName, std::string_view name) const {
    const TPresetCategory* c = category(categoryName);
    if (!c) return nullptr;
    for (const auto& e : c->Entries)
        if (sameNoCase(e.Name, name)) return &e.Value;
    return nullptr;
}

void TPresetFile::write(std::string_view categoryName, std::string_view name, std::string_view value) {
    auto c = std::find_if(Categories.begin(), Categories.end(),
                          [&](const TPresetCategory& x) { return sameNoCase(x.Name, categoryName); });
    if (c == Categories.end()) {
        Categories.push_back(TPresetCategory{std::string(categoryName), {}});
        // push_back may move the vector's storage, so the iterator is taken again instead of
        // reusing the old end.
        c = std::prev(Categories.end());
    }
    for (auto& e : c->Entries)
        if (sameNoCase(e.Name, name)) {
            // Only the value changes. The entry keeps its position and its stored spelling, as
            // does the category.
            e.Value = std::string(value);
            return;
        }
    c->Entries.push_back(TPresetEntry{std::string(name), std::string(value)});
}

void TPresetFile::append(std::string_view categoryName, std::string_view name, std::string_view value) {
    // Searches from the back because ImportPresets adds category by category: a category it has
    // just created is the last one and is found at once. With long imports this avoids a scan of
    // all categories for each entry.
    auto c = std::find_if(Categories.rbegin(), Categories.rend(),
                          [&](const TPresetCategory& x) { return sameNoCase(x.Name, categoryName); });
    if (c == Categories.rend()) {
        Categories.push_back(TPresetCategory{std::string(categoryName), {}});
        c = Categories.rbegin();
    }
    c->Entries.push_back(TPresetEntry{std::string(name), std::string(value)});
}

// Stops at the first category of that name, whether or not the entry is in it. A category left
// without entries stays in the file as a bare heading. False tells the caller that nothing changed
// and no save is needed.
bool TPresetFile::remove(std::string_view categoryName, std::string_view name) {
    for (auto& c : Categories) {
        if (!sameNoCase(c.Name, categoryName)) continue;
        const auto it = std::find_if(c.Entries.begin(), c.Entries.end(),
                                     [&](const TPresetEntry& e) { return sameNoCase(e.Name, name); });
        if (it == c.Entries.end()) return false;
        c.Entries.erase(it);
        return true;
    }
    return false;
}

bool TPresetFile::removeCategory(std::string_view categoryName) {
    const auto it = std::find_if(Categories.begin(), Categories.end(),
                                 [&](const TPresetCategory& c) { return sameNoCase(c.Name, categoryName); });
    if (it == Categories.end()) return false;
    Categories.erase(it);
    return true;
}

std::size_t TPresetFile::entryCount() const {
    std::size_t n = 0;
    for (const auto& c : Categories)
        n += c.Entries.size();
    return n;
}

// The text is built from Categories alone, so comment lines and lines the parser skipped do not
// survive a rewrite. Names and values go out without escaping, which is why they must be cleaned
// before they are stored. Categories A with x=1 and an empty B give "[A]\r\nx=1\r\n\r\n[B]\r\n".
std::string TPresetFile::text() const {
    std::string s;
    bool first = true;
    for (const auto& c : Categories) {
        if (!first) s += "\r\n";
        first = false;
        s += '[';
        s += c.Name;
        s += "]\r\n";
        for (const auto& e : c.Entries) {
            s += e.Name;
            s += '=';
            s += e.Value;
            s += "\r\n";
        }
    }
    return s;
}

// ---- reading ----

TPresetLoad ParsePresetText(std::string_view text, std::string_view source) {
    TPresetLoad load;
    TPresetFile& file = load.File;
    // LoadPresetFile has already checked the size on disk; this repeats the limit for callers that
    // pass text directly.
    if (text.size() > kMaxPresetFileBytes) {
        load.Ok = false;
        load.Error = std::string(source) + ": the file is too large to be a preset file";
        return load;
    }
    // The category that receives the next presets, or null when there is none. It points into
    // file.Categories, whose storage may move on push_back, so it has to be set again after each
    // new category.
    TPresetCategory* current = nullptr;
    std::size_t entries = 0;
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    bool entryCapReported = false;
    std::unordered_set<std::string> seen;
    while (pos < text.size()) {
        auto end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(pos, end - pos);
        pos = end;
        if (pos < text.size()) {
            ++pos;  // CR LF, LF or CR ends a line
            // A CR LF pair counts as one line, which keeps the reported numbers in step with an
            // editor. In "a\r\nb" the end is 1 and pos moves to 3; in "a\n\nb" the second LF ends
            // an empty line of its own.
            if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
        }
        ++lineNumber;

        // The raw length is tested, blanks included, before any other work is done on the line.
        if (raw.size() > kMaxPresetLineBytes) {
            load.Messages.push_back(lineMessage(source, lineNumber, "the line is too long and was skipped"));
            continue;
        }
        const std::string_view line = TrimBlanks(raw);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            // This also protects the substr below: a lone "[" fails here, so a line that passes
            // has at least two characters. "[]" passes and gives a category with an empty name.
            if (line.back() != ']') {
                load.Messages.push_back(lineMessage(source, lineNumber, "a category line lacks its \"]\""));
                // Without the reset, the presets under the broken heading would be filed in the
                // category before it. Now they are reported and skipped until the next good
                // heading.
                current = nullptr;
                continue;
            }
            const std::string name(TrimBlanks(line.substr(1, line.size() - 2)));
            auto it = std::find_if(file.Categories.begin(), file.Categories.end(),
                                   [&](const TPresetCategory& c) { return sameNoCase(c.Name, name); });
            if (it != file.Categories.end()) {
                current = &*it;  // a repeated category continues the first
            } else if (file.Categories.size() >= kMaxPresetCategories) {
                load.Messages.push_back(lineMessage(source, lineNumber, "too many categories; the rest was skipped"));
                // As with a broken heading, the presets that follow must not fall into the
                // previous category. Headings that repeat a known category are still accepted
                // after the cap is reached.
                current = nullptr;
            } else {
                file.Categories.push_back(TPresetCategory{name, {}});
                current = &file.Categories.back();
            }
            continue;
        }
        // The first "=" splits the line, so a value may contain more of them: "a=b=c" is name "a"
        // with value "b=c". Category lines were handled earlier, so "=" is allowed in a category
        // name.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            load.Messages.push_back(lineMessage(source, lineNumber, "neither a category nor name=value; skipped"));
            continue;
        }
        const std::string_view name = TrimBlanks(line.substr(0, eq));
        const std::string_view value = TrimBlanks(line.substr(eq + 1));
        if (!current) {
            load.Messages.push_back(lineMessage(source, lineNumber, "a preset outside any category; skipped"));
            continue;
        }
        if (name.empty()) {
            load.Messages.push_back(lineMessage(source, lineNumber, "a preset without a name; skipped"));
            continue;
        }
        // The cap is tested before the duplicate check and reported once, so a huge file cannot
        // fill Messages with one line per surplus preset. Only stored presets count towards it.
        if (entries >= kMaxPresetEntries) {
            if (!entryCapReported)
                load.Messages.push_back(lineMessage(source, lineNumber, "too many presets; the rest was skipped"));
            entryCapReported = true;
            continue;
        }
        // Category and name, lower case, joined by a character neither can contain.
        std::string key = lowerCase(current->Name);
        key += ']';
        key += lowerCase(name);
        // insert both tests and records the key, so duplicates are found without scanning the
        // category for every line.
        if (!seen.insert(std::move(key)).second) {
            std::string what = "the preset \"";
            what += name;
            what += "\" appears twice in its category; the first one counts";
            load.Messages.push_back(lineMessage(source, lineNumber, what));
            continue;
        }
        current->Entries.push_back(TPresetEntry{std::string(name), std::string(value)});
        ++entries;
    }
    return load;
}

// The size is checked before the text is allocated, so an oversized file costs no memory.
// Directories and other things that are not regular files are errors, unlike a missing file. On
// every failure File stays empty and Error starts with the path.
TPresetLoad LoadPresetFile(const fs::path& path) {
    TPresetLoad load;
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || status.type() == fs::file_type::not_found) return load;  // missing: empty
    if (status.type() != fs::file_type::regular) {
        load.Ok = false;
        load.Error = path.string() + ": not a file";
        return load;
    }
    const auto size = fs::file_size(path, ec);
    if (ec || size > kMaxPresetFileBytes) {
        load.Ok = false;
        load.Error = path.string() + (ec ? ": " + ec.message() : ": the file is too large to be a preset file");
        return load;
    }
    // Binary mode keeps the line ends as they are on disk, so the number of bytes read can match
    // file_size on every platform.
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    // read fails when fewer bytes arrive than asked for, so a file that shrank after file_size is
    // an error, not a shortened preset list. Reading zero bytes succeeds, and an empty file loads
    // as one without categories.
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(size))) {
        load.Ok = false;
        load.Error = path.string() + ": the file could not be read";
        return load;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    return ParsePresetText(text, path.string());
}

// The returned function holds its own copy of id and may be kept after this call. Each value is
// read into a new scratch document, so nothing carries over from one check to the next.
TPresetValueCheck PresetValueCheck(TPresetKindId id) {
    return [id](std::string_view value, std::string* why) {
        TKelDocument scratch;
        TCompactResult r;
        switch (id) {
        case TPresetKindId::Color: r = ReadColorString(value, scratch, {}, "value"); break;
        case TPresetKindId::OrbitTrap: r = ReadTrapString(value, 0, scratch, false, "value"); break;
        case TPresetKindId::Lighting: r = ReadLightingString(value, scratch, {}, "value"); break;
        case TPresetKindId::Formula: r = ReadFormulaString(value, scratch, "value"); break;
        case TPresetKindId::Gradient: {
            TGradientSrc g;
            std::string err;
            // Only a failure touches r; on success it stays as constructed, which must therefore
            // mean success.
            if (!g.readText(value, false, &err)) {
                r.Ok = false;
                r.Message = "value: " + err;
            }
            break;
        }
        }
        // The reason is optional: callers that only need yes or no may pass null.
        if (!r && why) *why = r.Message;
        return r.Ok;
    };
}

// For display, not for saving: writing this result back would delete the entries that failed the
// check. The changing operations call LoadPresetFile instead, so values this check rejects remain
// in the file. A category whose entries all fail is kept, empty. An empty check function accepts
// everything.
TPresetLoad LoadPresets(const fs::path& path, const TPresetValueCheck& check) {
    TPresetLoad load = LoadPresetFile(path);
    if (!load.Ok || !check) return load;
    for (auto& c : load.File.Categories) {
        std::vector<TPresetEntry> good;
        good.reserve(c.Entries.size());
        for (auto& e : c.Entries) {
            std::string why;
            if (check(e.Value, &why)) {
                // Only accepted entries are moved from, so the name of a rejected one is still
                // intact for the message below.
                good.push_back(std::move(e));
                continue;
            }
            load.Messages.push_back(path.string() + ": [" + c.Name + "] " + e.Name + ": " + why);
        }
        c.Entries = std::move(good);
    }
    return load;
}

// Returns a copy because the loaded file goes away on return. A file that cannot be read also
// gives an empty string, as does an entry stored without a value; PresetExists tells that last
// case apart. For several lookups, load the file once and use TPresetFile::lookup.
std::string LookupPreset(const fs::path& path, std::string_view category, std::string_view name) {
    const TPresetLoad load = LoadPresetFile(path);
    const std::string* v = load.File.lookup(category, name);
    return v ? *v : std::string();
}

bool PresetExists(const fs::path& path, std::string_view category, std::string_view name) {
    return LoadPresetFile(path).File.lookup(category, name) != nullptr;
}

// ---- names ----

std::string CleanPresetName(std::string_view name) {
    std::string r = oneLine(name);
    for (char& c : r) {
        if (c == '=') c = ':';
        else if (c == '[') c = '(';
        else if (c == ']') c = ')';
    }
    return r;
}

// "=" is kept, unlike in preset names, because the parser recognises a category line before it
// looks for "=".
std::string CleanPresetCategory(std::string_view category) {
    std::string r = oneLine(category);
    for (char& c : r) {
        if (c == '[') c = '(';
        else if (c == ']') c = ')';
    }
    return r.empty() ? std::string("Default") : r;
}

std::string NextFreePresetName(const TPresetFile& file, std::string_view category) {
    const TPresetCategory* c = file.category(category);
    // With k entries at most k of the numbers 1 to k+1 can be taken, so the loop always finds a
    // free one. Entries "1", "2" and "x" give a limit of 4 and the result "3". An absent category
    // gives "1".
    const std::size_t limit = c ? c->Entries.size() + 1 : 1;
    for (std::size_t n = 1; n <= limit; ++n) {
        const std::string name = FormatInteger(static_cast<long long>(n));
        if (!file.lookup(category, name)) return name;
    }
    return FormatInteger(static_cast<long long>(limit + 1));
}

// ---- changes ----

bool IsSystemPresetFile(const fs::path& path, const TPresetKind& kind) {
    return sameNoCase(path.filename().string(), kind.SystemFile);
}

// The category is cleaned before a name is chosen, since the free number depends on the category
// the preset ends up in. The caller gets the cleaned category and name back and can select the new
// entry with them.
TPresetSaveResult SavePreset(const fs::path& path, const TPresetKind& kind, std::string_view category,
                             std::string_view name, std::string_view value, const TPresetWriteOptions& options) {
    TPresetSaveResult r;
    r.Result = refuseSystemFile(path, kind, options);
    if (!r.Result) return r;
    TPresetLoad load;
    if (!loadForChange(path, load, r.Result)) return r;
    r.Category = CleanPresetCategory(category);
    r.Name = CleanPresetName(name);
    if (r.Name.empty()) r.Name = NextFreePresetName(load.File, r.Category);
    // Must be asked before write, after which the entry exists in either case.
    r.Replaced = load.File.lookup(r.Category, r.Name) != nullptr;
    load.File.write(r.Category, r.Name, oneLine(value));
    r.Result = saveFile(path, load.File);
    return r;
}

// Category and name are compared as given, without cleaning, so pass them as they were loaded.
// When nothing matches, r still holds success and the file is not touched.
TFileResult DeletePreset(const fs::path& path, const TPresetKind& kind, std::string_view category,
                         std::string_view name, const TPresetWriteOptions& options) {
    TFileResult r = refuseSystemFile(path, kind, options);
    if (!r) return r;
    TPresetLoad load;
    if (!loadForChange(path, load, r)) return r;
    if (!load.File.remove(category, name)) return r;  // nothing to delete
    return saveFile(path, load.File);
}

TFileResult DeletePresetCategory(const fs::path& path, const TPresetKind& kind, std::string_view category,
                                 const TPresetWriteOptions& options) {
    TFileResult r = refuseSystemFile(path, kind, options);
    if (!r) return r;
    TPresetLoad load;
    if (!loadForChange(path, load, r)) return r;
    // As in DeletePreset, an absent category counts as success and leaves the file unwritten.
    if (!load.File.removeCategory(category)) return r;
    return saveFile(path, load.File);
}

TPresetSaveResult RenamePreset(const fs::path& path, const TPresetKind& kind, std::string_view category,
                               std::string_view name, std::string_view newCategory, std::string_view newName,
                               const TPresetWriteOptions& options) {
    TPresetSaveResult r;
    r.Result = refuseSystemFile(path, kind, options);
    if (!r.Result) return r;
    TPresetLoad load;
    if (!loadForChange(path, load, r.Result)) return r;
    const std::string* value = load.File.lookup(category, name);
    if (!value) {
        r.Result = TFileResult::failure("The preset does not exist.", std::string(category) + "/" + std::string(name));
        return r;
    }
    // A copy is needed: value points into the loaded file, and the remove below would leave it
    // dangling.
    const std::string kept = *value;
    r.Category = CleanPresetCategory(newCategory);
    r.Name = CleanPresetName(newName);
    // The old entry is still present here, so its number counts as taken. Renaming "1" to a blank
    // name in a category that holds nothing else gives "2".
    if (r.Name.empty()) r.Name = NextFreePresetName(load.File, r.Category);
    // Remove and write would move the entry to the end of its category, so a change of letter case
    // alone is handled apart. It respells the category heading too, which its other presets share.
    // Replaced stays false because no other entry is lost.
    if (sameNoCase(r.Category, category) && sameNoCase(r.Name, name)) {
        // Only the spelling changes: rewrite the entry in place.
        for (auto& c : load.File.Categories)
            if (sameNoCase(c.Name, category)) {
                c.Name = r.Category;
                for (auto& e : c.Entries)
                    if (sameNoCase(e.Name, name)) e.Name = r.Name;
            }
    } else {
        r.Replaced = load.File.lookup(r.Category, r.Name) != nullptr;
        // The old and new places differ here, so the removal cannot hit the new entry. Both
        // changes are made in memory and reach the disk in one save.
        load.File.remove(category, name);
        load.File.write(r.Category, r.Name, kept);
    }
    r.Result = saveFile(path, load.File);
    return r;
}

TPresetImportResult ImportPresets(const fs::path& target, const fs::path& source, const TPresetKind& kind,
                                  const TPresetWriteOptions& options) {
    TPresetImportResult r;
    r.Result = refuseSystemFile(target, kind, options);
    if (!r.Result) return r;
    // The source is only read, so the system file may serve as a source without any option.
    const TPresetLoad from = LoadPresetFile(source);
    if (!from.Ok) {
        r.Result = TFileResult::failure("Could not read the preset file.", from.Error);
        return r;
    }
    TPresetLoad load;
    if (!loadForChange(target, load, r.Result)) return r;
    // Category and name, lower case, joined by a character neither can contain.
    auto key = [](std::string_view category, std::string_view name) {
        std::string k = lowerCase(category);
        k += ']';
        k += lowerCase(name);
        return k;
    };
    std::unordered_set<std::string> present;
    for (const auto& c : load.File.Categories)
        for (const auto& e : c.Entries) present.insert(key(c.Name, e.Name));
    std::size_t count = present.size();
    for (const auto& c : from.File.Categories)
        for (const auto& e : c.Entries) {
            // Starting from the target's own entries, count keeps the merged file within what the
            // parser will load again. The break leaves only the inner loop, but every later
            // category meets the same test and adds nothing.
            if (count >= kMaxPresetEntries) break;
            // insert fails for a preset the target already has, whose value is thus kept. A key
            // that goes in is known to be new, which is the condition append relies on.
            if (!present.insert(key(c.Name, e.Name)).second) continue;
            load.File.append(c.Name, e.Name, e.Value);
            ++count;
            ++r.Added;
        }
    // With nothing added, Result is still the success from the first check. Importing a file into
    // itself ends this way.
    if (r.Added > 0) r.Result = saveFile(target, load.File);
    return r;
}

TFileResult ExportPresets(const fs::path& target, const fs::path& source, const std::vector<TPresetRef>& selection,
                          const TPresetKind& kind) {
    // Default options are passed, so an export can never write to the kind's system file name.
    TFileResult r = refuseSystemFile(target, kind, {});
    if (!r) return r;
    const TPresetLoad from = LoadPresetFile(source);
    if (!from.Ok) return TFileResult::failure("Could not read the preset file.", from.Error);
    TPresetLoad load;
    if (!loadForChange(target, load, r)) return r;
    for (const auto& ref : selection) {
        const TPresetCategory* c = from.File.category(ref.Category);
        const std::string* v = from.File.lookup(ref.Category, ref.Name);
        // References that no longer match the source are passed over without an error, and the
        // rest are still exported.
        if (!c || !v) continue;
        // The source's spelling of category and name.
        for (const auto& e : c->Entries)
            if (sameNoCase(e.Name, ref.Name)) load.File.write(c->Name, e.Name, *v);
    }
    return saveFile(target, load.File);
}

// ---- places and reserved entries ----

std::optional<fs::path> SystemPresetFile(const TEnvironment& env, const TPresetKind& kind) {
    return FindSystemFile(env, kind.SystemFile);
}

// Only builds the path; the file need not exist, since a missing file loads as empty.
fs::path PersonalPresetFile(const TEnvironment& env, const TPresetKind& kind) {
    return UserHomeDir(env) / kind.PersonalFile;
}

std::string DefaultColorScheme(const fs::path& personal, const std::optional<fs::path>& system, int spot) {
    if (spot < 0 || spot >= kDefaultColorSchemes) return {};
    const std::string key = FormatInteger(spot);
    std::string v = personal.empty() ? std::string() : LookupPreset(personal, "Default", key);
    // The system file is asked when the personal one has no such entry or has it with an empty
    // value. For spot 3 both lookups use category "Default" and name "3".
    if (v.empty() && system) v = LookupPreset(*system, "Default", key);
    return v;
}

std::string StartupLighting(const std::optional<fs::path>& system) {
    // Without a system file the result is empty, the same as for a missing entry.
    return system ? LookupPreset(*system, "Basic", "Default") : std::string();
}

}  // namespace kel
