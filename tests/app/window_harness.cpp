/*
 * Drives a real window from a test without a user: it answers modal dialogs, sends file drops,
 * reads the memo and builds sample streams. Everything runs on the GUI thread, so scripted answers
 * and queued actions take effect only when an event loop turns. Answers must therefore be queued
 * before the call that opens the dialog, since that call blocks until the dialog closes. What a
 * dialog showed is recorded before it is answered, for the test to check afterwards.
 */
#include "tests/app/window_harness.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QUrl>
#include <algorithm>
#include <gtest/gtest.h>

namespace korvald::test {

int CountingSettings::count(const std::string& what) const
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), what));
}

ModalAnswerer::ModalAnswerer()
{
    // A zero interval fires on every turn of the event loop, including the nested loop a modal
    // dialog runs while its caller is blocked.
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

ModalAnswerer::~ModalAnswerer()
{
    timer_.stop();
}

void ModalAnswerer::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // A dialog that is not on screen is left for a later turn, and its scripted answer stays
    // queued.
    if (!modal || !modal->isVisible())
        return;
    if (script_.empty()) {
        ADD_FAILURE() << "an unexpected dialog: " << modal->windowTitle().toStdString();
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            ADD_FAILURE() << "  saying: " << box->text().toStdString();
        // Rejecting the dialog ends its loop, so the blocked caller returns and the test fails
        // instead of hanging.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        return;
    }
    // The answer leaves the queue before it runs, because it may open another dialog whose loop
    // calls poll() again; that nested call must find the next answer, not this one.
    auto answer = std::move(script_.front());
    script_.pop_front();
    answer(modal);
}

void ModalAnswerer::answerBox(QMessageBox::StandardButton button)
{
    script_.push_back([this, button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << "expected a message box";
        SeenBox seen;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
        seen.format = box->textFormat();
        boxes.push_back(seen);
        QAbstractButton* chosen = box->button(button);
        ASSERT_NE(chosen, nullptr);
        chosen->click();
    });
}

void ModalAnswerer::answerFileDialog(const QString& path)
{
    script_.push_back([this, path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr) << "expected a file dialog";
        dialogFolders.push_back(dialog->directory().absolutePath());
        dialogPresets.push_back(dialog->selectedFiles());
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        // QFileDialog::accept() is protected, so the call goes through the public QDialog one;
        // being virtual, it still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
    });
}

WindowFixture::WindowFixture() : window(std::make_unique<TfMain>(state))
{
    // The settings must be attached before the first show, because the load follows it;
    // processEvents() lets that load run.
    window->setSettings(&settings);
    window->show();
    QCoreApplication::processEvents();
}

WindowFixture::~WindowFixture()
{
    // Detaches the settings first, so the window, destroyed ahead of the other members, no longer
    // reaches them.
    window->setSettings(nullptr);
}

void dropUrls(TfMain& window, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPointF at(100, 100);
    // A drop is preceded by an accepted drag enter, as on a desktop. Both events only point to
    // `data`, which outlives them because sendEvent() returns after delivery.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    ASSERT_TRUE(enter.isAccepted()) << "the window refused the drag";
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
}

void dropFile(TfMain& window, const std::string& path)
{
    dropUrls(window, {QUrl::fromLocalFile(QString::fromStdString(path))});
}

void duringNextPump(std::function<void()> action)
{
    // A queued call is posted even from the same thread, so the action never runs inside this
    // function.
    QMetaObject::invokeMethod(qApp, std::move(action), Qt::QueuedConnection);
}

QStringList memoLines(const QPlainTextEdit* memo)
{
    QStringList lines;
    for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    // An empty document still has one empty block, which would otherwise count as a line; a
    // cleared memo gives an empty list.
    if (lines.size() == 1 && lines.first().isEmpty())
        lines.clear();
    return lines;
}

EvoFixture makeEvo(std::size_t minimumSize)
{
    EvoFixture fixture;
    StreamBuilder builder;
    std::uint8_t seed = 0;
    // Whole packs are added until the size is reached, so the file may run past minimumSize, and a
    // minimum of 0 adds none.
    while (builder.size() < minimumSize) {
        const Bytes video = counting(30000, seed);
        // The cast keeps the audio seed within a byte: seed 200 gives 301, stored as 45.
        const Bytes audio = counting(3000, static_cast<std::uint8_t>(seed + 101));
        builder.pack()
            .pes(Pes(kMpeg2Id).pts(0), video)
            .audio(Pes(kPrivate1Id).pts(0), dd(0), audio);
        // Payloads are joined in pack order, which is the order a demux must write them in.
        fixture.video += video;
        fixture.audio0 += audio;
        ++seed;
    }
    fixture.file = builder.bytes();
    return fixture;
}

} // namespace korvald::test
