#pragma once

// The main window's keys in "Kel.ini" (section "Main"), read once at start and written
// once at exit. Keys of other windows in the same file are kept as they are.

#include "ui/window_settings.h"

#include <filesystem>

namespace kel {

class TIniSettingsStore final : public TWindowSettingsStore {
public:
    explicit TIniSettingsStore(std::filesystem::path file) : m_file(std::move(file)) {}
    TWindowSettings load() override;
    void save(const TWindowSettings& s) override;

private:
    std::filesystem::path m_file;
};

}  // namespace kel
