// The window's event table, input selection (EVOadj, XPLadj, the pickers, drops) and the
// one place where an escaped exception becomes the error box.
#include "app/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <utility>

#include "app/error_box.h"
#include "app/text_bytes.h"
#include "app/window_settings.h"
#include "app/xpl_views.h"
#include "engine/io/paths.h"
#include "jobs/input_selection.h"
#include "jobs/demux_job.h"
#include "jobs/mkv_job.h"
#include "jobs/entries.h"
#include "jobs/mkvmerge.h"
#include "jobs/read_evo.h"
#include "jobs/read_xpl.h"

using namespace korvald;
using namespace korvald::app;

namespace {

// A path box shows the start of its path, as a freshly filled box does.
void showPath(QLineEdit* box, const QString& path)
{
    box->setText(path);
    box->setCursorPosition(0);
}

} // namespace

void TfMain::connectEvents()
{
    connect(bbEVO, &QToolButton::clicked, this, [this] { runHandler([this] { bbEVOClick(); }); });
    connect(bbXPL, &QToolButton::clicked, this, [this] { runHandler([this] { bbXPLClick(); }); });
    connect(bCheck, &QPushButton::clicked, this, [this] { runHandler([this] { bCheckClick(); }); });
    connect(bReadXPL, &QPushButton::clicked, this,
            [this] { runHandler([this] { bReadXPLClick(); }); });
    connect(bDemux, &QPushButton::clicked, this, [this] { runHandler([this] { bDemuxClick(); }); });
    connect(bCancel, &QPushButton::clicked, this,
            [this] { runHandler([this] { bCancelClick(); }); });
    // clicked, unlike toggled, comes only from the user's click or key press.
    for (QCheckBox* box : entryBoxes_)
        connect(box, &QCheckBox::clicked, this, [this] { runHandler([this] { cbVideoClick(); }); });
    // toggled, unlike clicked, also comes when the settings load checks the box.
    connect(cbCodecExt, &QCheckBox::toggled, this,
            [this] { runHandler([this] { cbCodecExtToggle(); }); });
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) {
        if (PageControl->widget(index) == tsOption)
            runHandler([this] { checkMkvmergeOnce(); });
    });
}

bool TfMain::runHandler(const std::function<void()>& handler)
{
    bool completed = false;
    ++handlerDepth_;
    try {
        handler();
        completed = true;
    } catch (const std::exception& error) {
        showErrorBox(this, fromBytes(error.what()));
    } catch (...) {
        showErrorBox(this, QStringLiteral("Unknown error"));
    }
    --handlerDepth_;
    // A close that came while a job ran ends the program once the job's handler has returned.
    if (handlerDepth_ == 0 && endRequested_ && !state_.flags.JobRunning) {
        endRequested_ = false;
        hide();
        emit programEnd();
    }
    return completed;
}

bool TfMain::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        activate();
    const bool handled = QWidget::event(event);
    // Qt sends no event of its own when a window manager frames the window; these come soon
    // after (the manager's activation, the first paint).
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
    case QEvent::WindowActivate:
    case QEvent::UpdateRequest:
    case QEvent::Paint: placePendingFrame(); break;
    default: break;
    }
    return handled;
}

void TfMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    runHandler([this] { FormShow(); });
    // The load runs right after the first show, without waiting for an activation that a
    // desktop without a window manager never sends.
    QMetaObject::invokeMethod(
        this, [this] { activate(); }, Qt::QueuedConnection);
}

void TfMain::activate()
{
    runHandler([this] { FormActivate(); });
    dropStartFiles();
}

void TfMain::dropOnStart(const QStringList& files)
{
    for (const QString& file : files)
        startFiles_ << QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    dropStartFiles();
}

void TfMain::dropStartFiles()
{
    if (!settingsLoaded_ || startFiles_.isEmpty())
        return;
    QMimeData drop;
    drop.setUrls(std::exchange(startFiles_, {}));
    runHandler([this, &drop] { WMDropFiles(&drop); });
}

void TfMain::closeEvent(QCloseEvent* event)
{
    if (!runHandler([this] { FormClose(); })) {
        // A store that refuses a value (the registry's "Failed to set data") abandons the
        // close. The file store never raises here: it reports a failed save on stderr itself,
        // and the window closes.
        event->ignore();
        return;
    }
    if (state_.flags.JobRunning) {
        // The job goes on; the program ends when its handler returns.
        endRequested_ = true;
        event->ignore();
        return;
    }
    event->accept();
}

void TfMain::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfMain::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    runHandler([this, event] { WMDropFiles(event->mimeData()); });
}

void TfMain::FormShow()
{
    setAcceptDrops(true);
}

void TfMain::FormActivate()
{
    if (!settingsLoaded_)
        RegRead();
}

void TfMain::FormClose()
{
    RegWrite();
}

void TfMain::RegRead()
{
    settingsLoaded_ = true;
    if (settings_)
        settings_->load(*this);
}

void TfMain::RegWrite()
{
    // Before the load has run, a save would overwrite the stored settings with the design's.
    if (!settingsLoaded_)
        return;
    if (settings_)
        settings_->save(*this);
}

void TfMain::bCheckClick()
{
    korvald::readEvo(context_);
}

void TfMain::bReadXPLClick()
{
    XplJobContext xpl{context_, *tagLines_, *titleTree_};
    korvald::readPlaylist(xpl);
}

void TfMain::bDemuxClick()
{
    if (cbMakeMkv->isChecked())
        checkMkvmergeOnce();
    korvald::demuxSelected(context_);
}

void TfMain::bCancelClick()
{
    korvald::requestCancel(context_);
}

void TfMain::cbVideoClick()
{
    controls_.setAvailable(Job::Demux, anyEntryChecked(entries_));
}

void TfMain::cbCodecExtToggle()
{
    // Named by codec, the files take no extension from the fields.
    const bool fieldsUsed = !cbCodecExt->isChecked();
    eVideoExt->setEnabled(fieldsUsed);
    eAudioExt->setEnabled(fieldsUsed);
}

void TfMain::checkMkvmergeOnce()
{
    if (mkvmergeChecked_)
        return;
    mkvmergeChecked_ = true;
    const MkvmergeCheck check = korvald::checkMkvmerge();
    if (check.state != MkvmergeState::Usable) {
        cbMakeMkv->setEnabled(false);
        cbMakeMkv->setToolTip(fromBytes(check.message));
    }
}

void TfMain::runPicker(QFileDialog* dialog, Picker& picker)
{
    dialog->setDirectory(picker.initialDir);
    dialog->selectFile(picker.fileName);
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        picker.fileName = dialog->selectedFiles().first();
}

void TfMain::bbEVOClick()
{
    evoPicker.initialDir = fromBytes(state_.selection.EVOdir);
    runPicker(odEVOfile, evoPicker);
    // Confirmed or cancelled, the box takes the picker's current file name.
    state_.selection.EVOfile = toBytes(evoPicker.fileName);
    showPath(eEVOfile, evoPicker.fileName);
    EVOadj();
}

void TfMain::bbXPLClick()
{
    xplPicker.initialDir = fromBytes(state_.selection.XPLdir);
    runPicker(odXPL, xplPicker);
    state_.selection.XPLfile = toBytes(xplPicker.fileName);
    showPath(eXPLfile, xplPicker.fileName);
    XPLadj();
}

void TfMain::WMDropFiles(const QMimeData* drop)
{
    const QList<QUrl> urls = drop->urls();
    if (urls.isEmpty())
        return;
    // Only the first dropped item counts, and only when it is a local file; its full path is
    // taken, however long.
    const QUrl& first = urls.first();
    if (!first.isLocalFile())
        return;
    const std::string path = toBytes(first.toLocalFile());
    const std::string extension = dropExtension(path);
    if (extension == ".EVO") {
        state_.selection.EVOfile = path;
        showPath(eEVOfile, fromBytes(path));
        EVOadj();
    }
    if (extension == ".XPL") {
        state_.selection.XPLfile = path;
        showPath(eXPLfile, fromBytes(path));
        XPLadj();
    }
}

void TfMain::EVOadj()
{
    // Another EVO: what the headers of the last one said no longer describes its streams.
    if (state_.selection.EVOfile != adjustedEvo_) {
        for (int entry = 0; entry < kEntryCount; ++entry)
            entries_.setDetails(entry, {});
        adjustedEvo_ = state_.selection.EVOfile;
    }
    controls_.setAvailable(Job::ReadEvo, !state_.selection.EVOfile.empty());
    const bool playlistDerived = selectEvo(state_.selection, state_.selection.EVOfile);
    evoPicker.initialDir = fromBytes(state_.selection.EVOdir);
    if (playlistDerived) {
        xplPicker.initialDir = fromBytes(state_.selection.XPLdir);
        xplPicker.fileName = fromBytes(state_.selection.XPLname);
    }
    showPath(eXPLfile, fromBytes(state_.selection.XPLfile));
    controls_.setAvailable(Job::ReadPlaylist, !state_.selection.XPLname.empty());
}

void TfMain::XPLadj()
{
    selectPlaylist(state_.selection, state_.selection.XPLfile);
    controls_.setAvailable(Job::ReadPlaylist, !state_.selection.XPLname.empty());
}
