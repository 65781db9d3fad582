#pragma once

// Where Kel's files live on Linux.
//
// ProgramDir is the executable's folder, usually read-only. UserHome holds the
// settings file, personal presets and parameter files: the folder named by
// "KelPersonal.ini" beside the executable (section "Locations", key "UserHomeDir")
// when that file names one, else the XDG data folder ($XDG_DATA_HOME/kel, by default
// ~/.local/share/kel), created on first use. System files (presets, examples) are
// looked up beside the executable, in ../share/kel, and in each $XDG_DATA_DIRS/kel.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kel {

struct TEnvironment {
    std::filesystem::path ProgramDir;
    std::string Home;         // $HOME
    std::string DataHome;     // $XDG_DATA_HOME
    std::string DataDirs;     // $XDG_DATA_DIRS
};

// The running process's executable folder and XDG variables.
TEnvironment CurrentEnvironment();

// UserHome as described above; does not create it.
std::filesystem::path UserHomeDir(const TEnvironment& env);
// UserHome, created when missing; empty with `error` set when it cannot be created.
std::filesystem::path EnsureUserHome(const TEnvironment& env, std::string* error = nullptr);

// The folders searched for system files, in order.
std::vector<std::filesystem::path> SystemDataDirs(const TEnvironment& env);
// The first existing `relative` below SystemDataDirs.
std::optional<std::filesystem::path> FindSystemFile(const TEnvironment& env,
                                                     const std::filesystem::path& relative);

// The folders environment maps are offered from, in search order: "envmaps" below each
// system folder that has one, then the user's own "EnvMaps" below UserHome.
std::vector<std::filesystem::path> EnvMapDirs(const TEnvironment& env);
// The "*.jpg" and "*.png" names of those folders, each once, in natural order.
std::vector<std::string> EnvMapNames(const TEnvironment& env);
// The file of an environment map: the first folder that holds `name`. An empty name
// (or one not found) gives nothing; the caller then says so.
std::optional<std::filesystem::path> FindEnvMap(const TEnvironment& env, const std::string& name);

}  // namespace kel
