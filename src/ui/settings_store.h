#pragma once

// The main window's settings kept in the settings file "Kel.ini" (section "Main"), which
// the dialogs share: the window reads its fields when it is created and hands them back
// when it closes; the file is written whole.

#include "persistence/settings.h"
#include "ui/window_settings.h"

#include <memory>

namespace kel {

class TKelSettingsStore final : public TWindowSettingsStore {
public:
    explicit TKelSettingsStore(std::shared_ptr<TKelSettings> settings) : m_settings(std::move(settings)) {}
    TWindowSettings load() override;
    // Copies the fields back and writes the file.
    void save(const TWindowSettings& s) override;
    TKelSettings& settings() { return *m_settings; }

private:
    std::shared_ptr<TKelSettings> m_settings;
};

}  // namespace kel
