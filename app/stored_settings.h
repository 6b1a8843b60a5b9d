#pragma once

#include <memory>

#include "app/settings/settings_store.h"
#include "app/window_settings.h"

namespace korvald::app {

// The window's settings in a SettingsStore: RegRead and RegWrite over the window's frame,
// playlist tree and Options page, with EVOdir and XPLdir of its shared state. A value of the
// wrong kind in the load is thrown on, so the window's error box shows it.
class StoredSettings : public WindowSettings {
public:
    explicit StoredSettings(std::unique_ptr<SettingsStore> store);

    void load(TfMain& window) override;
    void save(TfMain& window) override;

private:
    std::unique_ptr<SettingsStore> store_;
};

} // namespace korvald::app
