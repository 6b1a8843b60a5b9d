#include "app/stored_settings.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRect>
#include <QTabWidget>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/frame_fit.h"
#include "app/main_window.h"
#include "app/settings/settings.h"
#include "app/text_bytes.h"
#include "app/xpl_splitter.h"

namespace korvald::app {

namespace {

// The settings' view of the main window. Frames are outer frames, as stored.
class WindowTarget : public SettingsTarget {
public:
    explicit WindowTarget(TfMain& window) : window_(window) {}

    // The load sets the frame value by value: each step builds on the stored values so far, not
    // on the frame they were fitted to, so the last step fits the whole stored frame.
    FrameGeometry normalFrame() const override
    {
        if (stored_)
            return *stored_;
        const QRect frame = window_.normalFrame();
        return {frame.left(), frame.top(), frame.width(), frame.height()};
    }

    // A stored frame may be larger than any screen or lie off every screen (a huge window eats
    // memory and ignores close; a title bar off screen cannot be grabbed): it is fitted to the
    // available area of its screen first.
    void setNormalFrame(const FrameGeometry& frame) override
    {
        stored_ = frame;
        std::size_t primary = 0;
        const std::vector<ScreenArea> screens = currentScreens(primary);
        window_.setNormalFrame(
            fitFrame(frame, screens, primary, QSize(kMinimumFrameWidth, kMinimumFrameHeight)));
    }

    WindowState windowState() const override
    {
        if (window_.isMinimized())
            return WindowState::Minimised;
        if (window_.isMaximized())
            return WindowState::Maximised;
        return WindowState::Normal;
    }

    void setWindowState(WindowState state) override
    {
        switch (state) {
        case WindowState::Minimised: window_.showMinimized(); break;
        case WindowState::Maximised: window_.showMaximized(); break;
        case WindowState::Normal:
            if (window_.isMinimized() || window_.isMaximized())
                window_.showNormal();
            break;
        }
    }

    int treeWidth() const override { return window_.treeWidth(); }

    void setTreeWidth(int width) override
    {
        // Only the page shown gets the page control's size; the XPL page keeps the size it had
        // when last shown, and a tree wider than that would be read back cut until it is shown
        // again. All pages share one size.
        window_.splXPL->resize(window_.PageControl->currentWidget()->size());
        window_.setTreeWidth(width);
    }

    std::string audioExt() const override { return toBytes(window_.eAudioExt->text()); }
    // Set, not typed: a stored text longer than the typing limit stays whole.
    void setAudioExt(const std::string& text) override
    {
        window_.eAudioExt->setText(fromBytes(text));
    }
    std::string videoExt() const override { return toBytes(window_.eVideoExt->text()); }
    void setVideoExt(const std::string& text) override
    {
        window_.eVideoExt->setText(fromBytes(text));
    }
    std::string workdir() const override { return toBytes(window_.eWorkdir->text()); }
    void setWorkdir(const std::string& text) override
    {
        window_.eWorkdir->setText(fromBytes(text));
    }

    bool continueChecked() const override { return window_.cbContinue->isChecked(); }
    void setContinueChecked(bool checked) override { window_.cbContinue->setChecked(checked); }
    bool fastCheckChecked() const override { return window_.cbFastCheck->isChecked(); }
    void setFastCheckChecked(bool checked) override { window_.cbFastCheck->setChecked(checked); }
    bool delayNamesChecked() const override { return window_.cbDelayNames->isChecked(); }
    void setDelayNamesChecked(bool checked) override { window_.cbDelayNames->setChecked(checked); }
    bool writeChaptersChecked() const override { return window_.cbWriteChapters->isChecked(); }
    void setWriteChaptersChecked(bool checked) override
    {
        window_.cbWriteChapters->setChecked(checked);
    }
    // Checking it disables the extension fields (the box's toggle handler).
    bool codecExtChecked() const override { return window_.cbCodecExt->isChecked(); }
    void setCodecExtChecked(bool checked) override { window_.cbCodecExt->setChecked(checked); }
    bool lpcmWavChecked() const override { return window_.cbLpcmWav->isChecked(); }
    void setLpcmWavChecked(bool checked) override { window_.cbLpcmWav->setChecked(checked); }
    bool makeMkvChecked() const override { return window_.cbMakeMkv->isChecked(); }
    void setMakeMkvChecked(bool checked) override { window_.cbMakeMkv->setChecked(checked); }
    bool subPgsChecked() const override { return window_.cbSubPgs->isChecked(); }
    void setSubPgsChecked(bool checked) override { window_.cbSubPgs->setChecked(checked); }

private:
    TfMain& window_;
    std::optional<FrameGeometry> stored_;
};

} // namespace

StoredSettings::StoredSettings(std::unique_ptr<SettingsStore> store) : store_(std::move(store))
{}

void StoredSettings::load(TfMain& window)
{
    WindowTarget target(window);
    for (const std::string& note : regRead(*store_, target, window.state().selection))
        window.jobContext().reporter.log(note);
}

void StoredSettings::save(TfMain& window)
{
    WindowTarget target(window);
    regWrite(*store_, target, window.state().selection, window.jobContext().clock);
}

} // namespace korvald::app
