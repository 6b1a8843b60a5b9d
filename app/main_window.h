#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/anchors.h"
#include "app/design_fonts.h"
#include "app/locale_clock.h"
#include "app/window_seams.h"
#include "engine/stream/parser.h"
#include "jobs/job_context.h"
#include "jobs/shared_state.h"

class QCheckBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvald {
class TagLines;
} // namespace korvald

namespace korvald::app {
class MemoTagLineView;
class TreeWidgetTitleTree;
class XplSplitter;
class WindowSettings;
} // namespace korvald::app

// The main window. Its controls are public members named as in the design, each also the
// widget's objectName; the shared state lives outside and is handed in by reference.
class TfMain : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 362;
    static constexpr int kDesignHeight = 346;

    // With the design's fonts as this machine has them (designFonts()), or with these.
    explicit TfMain(korvald::SharedState& state, QWidget* parent = nullptr);
    TfMain(korvald::SharedState& state, const korvald::app::DesignFonts& fonts,
           QWidget* parent = nullptr);
    ~TfMain() override;

    korvald::SharedState& state() { return state_; }
    korvald::JobContext& jobContext() { return context_; }
    const korvald::app::WindowControls& controls() const { return controls_; }

    // The settings supplier; without one RegRead and RegWrite do nothing.
    void setSettings(korvald::app::WindowSettings* settings) { settings_ = settings; }
    bool settingsLoaded() const { return settingsLoaded_; }

    // Files named on the command line: dropped on the window as one drop right after the
    // settings are loaded (before, the stored folders would overwrite what the drop derives),
    // or at once when they already are. Relative names are taken from the working folder.
    void dropOnStart(const QStringList& files);

    // The outer frame the window has in its normal state, and the window manager's margins
    // around the client area (none before the window is framed, or without a window manager).
    QRect normalFrame() const;
    QMargins frameMargins() const;
    // Gives the window this outer frame. Qt places a window by its frame but sizes it by its
    // client area; a window shown but not framed yet gets the frame again once it is framed.
    void setNormalFrame(const QRect& frame);

    int treeWidth() const;
    void setTreeWidth(int width);
    int panelWidth(int panel) const { return panelWidths_[panel]; }
    QString panelText(int panel) const;
    QCheckBox* entryBox(int entry) const { return entryBoxes_[entry]; }

    // The program's methods.
    void RegRead();
    void RegWrite();
    void log(const std::string& text);
    void slog(const std::string& text, std::uint8_t panel);
    void WMDropFiles(const QMimeData* drop);
    void EVOadj();
    void XPLadj();

    // The event table.
    void FormShow();
    void FormActivate();
    void FormClose();
    void bbEVOClick();
    void bbXPLClick();
    void bCheckClick();
    void bReadXPLClick();
    void bDemuxClick();
    void bCancelClick();
    void cbVideoClick();
    void cbCodecExtToggle();

    // Runs `mkvmerge --version` the first time it is called (the Options page shown, or a Demux
    // that is to make an MKV file); when mkvmerge is missing or too old, cbMakeMkv is disabled
    // and its tool tip says why.
    void checkMkvmergeOnce();

    // Runs one handler: any exception that leaves it becomes the error box, and nothing
    // crosses the event loop. After the outermost handler a pending end of the program
    // (a close during a job) is carried out. False when the handler ended by an error.
    bool runHandler(const std::function<void()>& handler);

    // The pickers keep their own initial folder and current file name between uses.
    struct Picker {
        QString initialDir;
        QString fileName;
    };
    Picker evoPicker;
    Picker xplPicker;

    QLineEdit* eEVOfile = nullptr;
    QToolButton* bbEVO = nullptr;
    QPushButton* bCheck = nullptr;
    QLineEdit* eXPLfile = nullptr;
    QToolButton* bbXPL = nullptr;
    QPushButton* bReadXPL = nullptr;
    QTabWidget* PageControl = nullptr;
    QPushButton* bDemux = nullptr;
    QLabel* imLogo = nullptr;
    QPushButton* bCancel = nullptr;
    QStatusBar* StatusBar = nullptr;
    QFileDialog* odEVOfile = nullptr;
    QFileDialog* odXPL = nullptr;

    QWidget* tsStatus = nullptr;
    QWidget* tsVideo = nullptr;
    QWidget* tsAudio = nullptr;
    QWidget* tsSubpicture = nullptr;
    QWidget* tsXPL = nullptr;
    QWidget* tsOption = nullptr;

    QPlainTextEdit* mMessage = nullptr;
    QTreeWidget* tvXPL = nullptr;
    korvald::app::XplSplitter* splXPL = nullptr;
    QPlainTextEdit* mXPL = nullptr;

    QGroupBox* gbFile = nullptr;
    QLabel* lVideoExt = nullptr;
    QLineEdit* eVideoExt = nullptr;
    QLabel* lAudioExt = nullptr;
    QLineEdit* eAudioExt = nullptr;
    QLabel* lWorkdir = nullptr;
    QLineEdit* eWorkdir = nullptr;
    QCheckBox* cbContinue = nullptr;
    QCheckBox* cbFastCheck = nullptr;
    QCheckBox* cbWriteChapters = nullptr;
    QCheckBox* cbDelayNames = nullptr;
    QCheckBox* cbLpcmWav = nullptr;
    QCheckBox* cbCodecExt = nullptr;
    QCheckBox* cbMakeMkv = nullptr;
    QCheckBox* cbSubPgs = nullptr;

signals:
    // The program is to end now (a close that waited for its job).
    void programEnd();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createControls();
    void createPages(const QFont& tagLines);
    void createEntryPage(QWidget* page, int firstEntry, int count, const char* prefix,
                         const char* hint);
    void createXplPage(const QFont& tagLines);
    void createOptionsPage();
    void createStatusBar(const QFont& font);
    void setTabOrder();
    void connectEvents();
    void runPicker(QFileDialog* dialog, Picker& picker);
    void activate();
    void dropStartFiles();
    void placeFrame(const QRect& frame);
    void placePendingFrame();

    korvald::SharedState& state_;
    korvald::app::WindowReporter reporter_;
    korvald::app::WindowEntries entries_;
    korvald::app::WindowOptions options_;
    korvald::app::WindowControls controls_;
    korvald::app::MessageBoxQuestion question_;
    korvald::app::LocaleClock clock_;
    korvald::JobContext context_;

    // The playlist reader's views over mXPL and tvXPL; the tag lines themselves are kept here.
    std::unique_ptr<korvald::app::MemoTagLineView> tagLineView_;
    std::unique_ptr<korvald::TagLines> tagLines_;
    std::unique_ptr<korvald::app::TreeWidgetTitleTree> titleTree_;

    korvald::app::AnchorTable anchors_;
    std::array<QCheckBox*, korvald::kEntryCount> entryBoxes_{};
    std::array<QLabel*, 2> panels_{};
    std::array<int, 2> panelWidths_{40, 50};

    // A frame placed before the window manager framed the window.
    std::optional<QRect> pendingFrame_;

    QList<QUrl> startFiles_;

    // The EVO that EVOadj last took; the entries' details belong to it.
    std::string adjustedEvo_;

    korvald::app::WindowSettings* settings_ = nullptr;
    bool shown_ = false;
    bool settingsLoaded_ = false;
    bool endRequested_ = false;
    bool mkvmergeChecked_ = false;
    int handlerDepth_ = 0;
};
