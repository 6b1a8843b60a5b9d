#pragma once

class TfMain;

namespace korvald::app {

// Where RegRead and RegWrite load and store the window's settings. The window calls load()
// once, right after it is first shown, and save() on every close after that.
class WindowSettings {
public:
    virtual ~WindowSettings() = default;
    virtual void load(TfMain& window) = 0;
    virtual void save(TfMain& window) = 0;
};

} // namespace korvald::app
