#include "persistence/folders.h"

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace kel {

namespace fs = std::filesystem;

namespace {

std::string envVar(const char* name) {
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
        if (eq == std::string::npos || !equalsNoCase(section, "Locations")) continue;
        if (equalsNoCase(trim(line.substr(0, eq)), "UserHomeDir")) return trim(line.substr(eq + 1));
    }
    return {};
}

}  // namespace

TEnvironment CurrentEnvironment() {
    TEnvironment env;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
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

}  // namespace kel
