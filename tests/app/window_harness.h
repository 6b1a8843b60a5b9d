#pragma once

#include <QMessageBox>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/window_settings.h"
#include "engine/stream/catalogue.h"
#include "tests/support/stream_builder.h"
#include "tests/support/temp_dir.h"

class QFileDialog;

// Rectangles in failure messages as "WxH at X,Y"; found by argument-dependent lookup for QRect.
inline void PrintTo(const QRect& rect, std::ostream* os)
{
    *os << rect.width() << "x" << rect.height() << " at " << rect.x() << "," << rect.y();
}

namespace korvald::test {

// Counts the window's settings calls in order.
class CountingSettings : public app::WindowSettings {
public:
    void load(TfMain&) override { calls.push_back("load"); }
    void save(TfMain&) override { calls.push_back("save"); }
    int count(const std::string& what) const;
    std::vector<std::string> calls;
};

// What a message box showed when it was answered.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool noIsDefault = false;
    Qt::TextFormat format = Qt::AutoText;
};

// Answers modal dialogs from a script, in order. It looks for a modal dialog each time an event
// loop turns (the dialog's own loop, or a pass pumping events), so no waiting is involved. A
// modal dialog that appears with nothing scripted is closed and fails the test.
class ModalAnswerer {
public:
    ModalAnswerer();
    ~ModalAnswerer();

    void answerBox(QMessageBox::StandardButton button);
    // Confirms `path` in the file dialog, or cancels it when `path` is empty.
    void answerFileDialog(const QString& path);

    std::vector<SeenBox> boxes;
    // The folder and preset file name each file dialog opened with.
    std::vector<QString> dialogFolders;
    std::vector<QStringList> dialogPresets;
    int pending() const { return static_cast<int>(script_.size()); }

private:
    void poll();
    std::deque<std::function<void(QWidget*)>> script_;
    QTimer timer_;
};

// A fresh window over a fresh shared state, shown, with the load after the first show done.
struct WindowFixture {
    WindowFixture();
    ~WindowFixture();
    SharedState state;
    CountingSettings settings;
    std::unique_ptr<TfMain> window;
};

// Drops `urls` onto the window as the desktop would.
void dropUrls(TfMain& window, const QList<QUrl>& urls);
void dropFile(TfMain& window, const std::string& path);

// Runs `action` at the next turn of the event loop, that is inside the next ProcessMessages of
// a running pass.
void duringNextPump(std::function<void()> action);

QStringList memoLines(const QPlainTextEdit* memo);

// A program stream with MPEG-2 video and one Dolby Digital stream in slot 0, at least
// `minimumSize` bytes long, with the payloads that a write pass must produce.
struct EvoFixture {
    Bytes file;
    Bytes video;
    Bytes audio0;
};
EvoFixture makeEvo(std::size_t minimumSize);

} // namespace korvald::test
