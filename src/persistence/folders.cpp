/*
 * Works out which folders hold the program's shared and personal files and finds files in them.
 * CurrentEnvironment captures the executable's folder and the variables once, and the other public
 * functions work from that TEnvironment, so a caller can pass a hand-built one. UserHomeDir
 * chooses the personal folder and only EnsureUserHome creates it. SystemDataDirs gives the ordered
 * list that the file and environment map searches walk, the earliest folder winning. Nothing is
 * cached, so each call looks at the disk again.
 */
#include "persistence/folders.h"

#include <algorithm>
#include <cctype>

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace kel {

namespace fs = std::filesystem;

namespace {

std::string envVar(const char* name) {
    // An unset variable and an empty one both come back as empty, which the callers treat as not
    // given.
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool equalsNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    // Both strings must end together, so "Location" does not match "Locations".
    return i == a.size() && !b[i];
}

// The UserHomeDir value of KelPersonal.ini, or empty.
std::string personalHome(const fs::path& programDir) {
    std::ifstream in(programDir / "KelPersonal.ini");
    if (!in) return {};
    std::string line, section;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const auto eq = line.find('=');
        // Keys before the first header have an empty section and are skipped like those of other
        // sections.
        if (eq == std::string::npos || !equalsNoCase(section, "Locations")) continue;
        // The first matching key decides, even with an empty value, which sends UserHomeDir on to
        // the XDG folders.
        if (equalsNoCase(trim(line.substr(0, eq)), "UserHomeDir")) return trim(line.substr(eq + 1));
    }
    return {};
}

}  // namespace

TEnvironment CurrentEnvironment() {
    TEnvironment env;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the working directory stands in for the executable's folder.
    env.ProgramDir = ec ? fs::current_path(ec) : exe.parent_path();
    env.Home = envVar("HOME");
    env.DataHome = envVar("XDG_DATA_HOME");
    env.DataDirs = envVar("XDG_DATA_DIRS");
    return env;
}

fs::path UserHomeDir(const TEnvironment& env) {
    const std::string named = personalHome(env.ProgramDir);
    if (!named.empty()) {
        const fs::path p(named);
        // A relative folder counts from the executable's folder, not from the working directory.
        return p.is_absolute() ? p : env.ProgramDir / p;
    }
    // XDG: a relative XDG_DATA_HOME is invalid and ignored.
    if (!env.DataHome.empty() && fs::path(env.DataHome).is_absolute()) return fs::path(env.DataHome) / "kel";
    if (!env.Home.empty()) return fs::path(env.Home) / ".local" / "share" / "kel";
    return env.ProgramDir;
}

fs::path EnsureUserHome(const TEnvironment& env, std::string* error) {
    const fs::path home = UserHomeDir(env);
    std::error_code ec;
    fs::create_directories(home, ec);
    if (ec || !fs::is_directory(home)) {
        if (error) *error = "Cannot create the folder " + home.string() + ": " + ec.message();
        return {};
    }
    return home;
}

std::vector<fs::path> SystemDataDirs(const TEnvironment& env) {
    std::vector<fs::path> dirs{env.ProgramDir, env.ProgramDir.parent_path() / "share" / "kel"};
    const std::string list = env.DataDirs.empty() ? "/usr/local/share:/usr/share" : env.DataDirs;
    size_t start = 0;
    // With "/a:/b" start runs 0, 3, 6 and stops past the size of 5. An empty entry yields an empty
    // path, which is not absolute and is dropped.
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        const fs::path d(list.substr(start, end - start));
        if (d.is_absolute()) dirs.push_back(d / "kel");
        start = end + 1;
    }
    return dirs;
}

std::optional<fs::path> FindSystemFile(const TEnvironment& env, const fs::path& relative) {
    std::error_code ec;
    for (const auto& d : SystemDataDirs(env)) {
        const fs::path p = d / relative;
        if (fs::exists(p, ec)) return p;
    }
    return std::nullopt;
}

std::vector<fs::path> EnvMapDirs(const TEnvironment& env) {
    std::vector<fs::path> dirs;
    std::error_code ec;
    for (const auto& d : SystemDataDirs(env))
        if (fs::is_directory(d / "envmaps", ec)) dirs.push_back(d / "envmaps");
    const fs::path home = UserHomeDir(env);
    // Added without checking that it exists; EnvMapNames and FindEnvMap pass over a missing folder
    // through their error codes.
    if (!home.empty()) dirs.push_back(home / "EnvMaps");
    return dirs;
}

namespace {

// Digit runs compare as numbers, letters without regard to case.
bool naturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            std::string na = a.substr(i, ie - i), nb = b.substr(j, je - j);
            // Leading zeros go, so "007" equals "7"; a run of zeros alone gives npos, capped to
            // its size, and becomes empty.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            // Without leading zeros the longer run is the larger number, so "map2" sorts before
            // "map10" (1 digit against 2). No conversion means no overflow on long runs.
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ie;
            j = je;
            continue;
        }
        const int ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb) return ca < cb;
        ++i;
        ++j;
    }
    // One name has ended here, and the one with nothing left sorts first. Names differing only in
    // case or leading zeros are equivalent.
    return a.size() - i < b.size() - j;
}

}  // namespace

std::vector<std::string> EnvMapNames(const TEnvironment& env) {
    std::vector<std::string> names;
    for (const auto& d : EnvMapDirs(env)) {
        std::error_code ec;
        for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string ext = it->path().extension().string();
            std::string lower = ext;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower != ".jpg" && lower != ".png") continue;
            if (!it->is_regular_file(ec)) continue;
            const std::string name = it->path().filename().string();
            // Duplicates are matched by exact case, so "Sky.png" and "sky.png" both stay.
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

// Walks the same folders in the same order as EnvMapNames, so a system map hides a personal one of
// the same name. The extension is not checked here.
std::optional<fs::path> FindEnvMap(const TEnvironment& env, const std::string& name) {
    // A name is a file name only: no folder parts may lead elsewhere.
    if (name.empty() || fs::path(name).filename() != fs::path(name)) return std::nullopt;
    std::error_code ec;
    for (const auto& d : EnvMapDirs(env))
        if (fs::is_regular_file(d / name, ec)) return d / name;
    return std::nullopt;
}

}  // namespace kel
