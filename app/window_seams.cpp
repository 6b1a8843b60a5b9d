/*
 * Connects the main window's widgets to the interfaces that jobs use for reporting, stream
 * entries, options, buttons and questions. Options are read from the widgets at each call, while
 * entry labels, details and enabled flags are kept in arrays and pushed out to the boxes.
 * WindowEntries needs attach() before its setters or checked(), since its box pointers are null
 * until then. WindowControls combines each job button's own state with the running flag.
 */
#include "app/window_seams.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/error_box.h"
#include "app/main_window.h"
#include "app/text_bytes.h"
#include "jobs/entries.h"

namespace korvald::app {

QString captionText(const std::string& text)
{
    QString caption = fromBytes(text);
    // "A & B" becomes "A && B", which Qt draws as "A & B" with no accelerator.
    caption.replace(u'&', QStringLiteral("&&"));
    return caption;
}

void WindowReporter::log(const std::string& line)
{
    window_.log(line);
}

void WindowReporter::slog(const std::string& text, StatusKind kind)
{
    // The phase shows in the status bar's first panel, the progress in its second.
    window_.slog(text, kind == StatusKind::Phase ? 0 : 1);
}

void WindowReporter::ProcessMessages()
{
    // Pending events, user input included, are handled inside this call, so slots may run and
    // change state before it returns.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WindowReporter::Refresh()
{
    // repaint() paints at once, where update() would wait for the event loop to run again.
    window_.repaint();
}

WindowEntries::WindowEntries()
{
    // Filled without the boxes, so label() already answers before attach().
    for (int entry = 0; entry < kEntryCount; ++entry)
        labels_[entry] = defaultLabel(entry);
}

void WindowEntries::attach(const std::array<QCheckBox*, kEntryCount>& boxes)
{
    boxes_ = boxes;
    // The hints must be taken before setDetails() first replaces a tool tip; otherwise an entry's
    // details would be kept as its hint.
    for (int entry = 0; entry < kEntryCount; ++entry)
        hints_[entry] = boxes_[entry]->toolTip();
}

void WindowEntries::setDetails(int entry, const std::string& text)
{
    details_[entry] = text;
    // Empty details bring the hint back, so clearing an entry needs no separate call.
    boxes_[entry]->setToolTip(text.empty() ? hints_[entry] : fromBytes(text));
}

void WindowEntries::setLabel(int entry, const std::string& label)
{
    labels_[entry] = label;
    boxes_[entry]->setText(captionText(label));
}

void WindowEntries::setEnabled(int entry, bool enabled)
{
    // Kept apart from the widget, whose isEnabled() is also false while a parent is disabled.
    enabled_[entry] = enabled;
    boxes_[entry]->setEnabled(enabled);
}

bool WindowEntries::checked(int entry) const
{
    return boxes_[entry]->isChecked();
}

bool WindowOptions::fastCheck() const
{
    return window_.cbFastCheck->isChecked();
}

bool WindowOptions::continueOnSecond() const
{
    return window_.cbContinue->isChecked();
}

std::string WindowOptions::workdir() const
{
    return toBytes(window_.eWorkdir->text());
}

std::string WindowOptions::videoExt() const
{
    return toBytes(window_.eVideoExt->text());
}

std::string WindowOptions::audioExt() const
{
    return toBytes(window_.eAudioExt->text());
}

bool WindowOptions::delayNames() const
{
    return window_.cbDelayNames->isChecked();
}

// The window offers both chapter files or none.
ChapterFiles WindowOptions::chapterFiles() const
{
    return window_.cbWriteChapters->isChecked() ? ChapterFiles::Both : ChapterFiles::None;
}

// The window offers no choice of clock: the film clock, a field of 59.94 Hz video at 60 fps.
ChapterClock WindowOptions::chapterClock() const
{
    return ChapterClock::Film;
}

bool WindowOptions::codecExt() const
{
    return window_.cbCodecExt->isChecked();
}

bool WindowOptions::lpcmWav() const
{
    return window_.cbLpcmWav->isChecked();
}

bool WindowOptions::makeMkv() const
{
    // A box that is disabled but still checked counts as off, so its tick can stay for when it is
    // enabled again.
    return window_.cbMakeMkv->isEnabled() && window_.cbMakeMkv->isChecked();
}

SubtitleForms WindowOptions::subtitleForms() const
{
    // The HD-DVD SUP is always written; "Subtitles as PGS" adds the PGS beside it.
    return window_.cbSubPgs->isChecked() ? SubtitleForms::Both : SubtitleForms::Sup;
}

void WindowControls::setAvailable(Job job, bool available)
{
    // The job's number is the index into three flags. The state is recorded even during a run,
    // when show() keeps the button disabled.
    own_[static_cast<std::size_t>(job)] = available;
    show(job);
}

void WindowControls::setCancellable(bool cancellable)
{
    window_.bCancel->setEnabled(cancellable);
}

void WindowControls::focus(Focus what)
{
    window_.PageControl->setCurrentWidget(what == Focus::Log ? window_.tsStatus : window_.tsXPL);
}

void WindowControls::jobRunning(bool running)
{
    // Set before the loop because show() reads it.
    running_ = running;
    for (Job job : {Job::ReadEvo, Job::ReadPlaylist, Job::Demux})
        show(job);
}

void WindowControls::show(Job job)
{
    // With Demux available, a running job gives true && false, so the button is disabled; if the
    // job then sets it unavailable, the end of the run gives false && true and it stays disabled.
    const bool enabled = own_[static_cast<std::size_t>(job)] && !running_;
    switch (job) {
    case Job::ReadEvo: window_.bCheck->setEnabled(enabled); break;
    case Job::ReadPlaylist: window_.bReadXPL->setEnabled(enabled); break;
    case Job::Demux: window_.bDemux->setEnabled(enabled); break;
    }
}

bool MessageBoxQuestion::askYesNo(const std::string& text)
{
    return askYesNoBox(parent_, fromBytes(text));
}

} // namespace korvald::app
