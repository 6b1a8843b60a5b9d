// Every caption of the design fits its control at the design size, in each face the window may
// use: wine's Tahoma-metric face, loaded explicitly, and the fallback without it.
#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "app/design_fonts.h"
#include "engine/stream/progress.h"
#include "tests/app/window_harness.h"

namespace korvald::test {
namespace {

// `name` becomes the test's suffix and its printed value; `tahoma` chooses between loading the
// face and passing an empty family for the fallback.
struct FaceRow {
    const char* name;
    bool tahoma;
};

// GoogleTest finds this by the argument's type; without it a failing parameter is printed as raw
// bytes.
void PrintTo(const FaceRow& row, std::ostream* os)
{
    *os << row.name;
}

class CaptionsFit : public ::testing::TestWithParam<FaceRow> {
protected:
    void SetUp() override
    {
        QString family;
        if (GetParam().tahoma) {
            family = app::loadTahomaMetricFace({QStringLiteral("/usr/share/wine/fonts")});
            // A fatal failure here keeps the test body from running, so a missing font is reported
            // as such and not as captions that do not fit.
            ASSERT_FALSE(family.isEmpty()) << "wine's tahoma.ttf is missing (fonts-wine)";
        }
        window = std::make_unique<TfMain>(state, app::designFonts(family));
        window->show();
        QCoreApplication::processEvents();
        // QFontInfo tells the face really in use, not the one asked for, so a silent substitution
        // fails here instead of letting the wrong font be measured.
        const QString face = QFontInfo(window->font()).family();
        SCOPED_TRACE(face.toStdString());
        if (GetParam().tahoma) {
            ASSERT_EQ(face, family);
        }
    }

    // The room the control gives its caption, and the caption's width in the control's font.
    static void expectFits(QWidget* control, const QString& text, const QRect& room)
    {
        const QFontMetrics metrics(control->font());
        EXPECT_LE(metrics.horizontalAdvance(text), room.width())
            << control->objectName().toStdString() << " \"" << text.toStdString() << "\" in "
            << QFontInfo(control->font()).family().toStdString() << " "
            << QFontInfo(control->font()).pixelSize() << " px";
        EXPECT_LE(metrics.height(), room.height()) << control->objectName().toStdString();
    }

    static void expectButtonFits(QAbstractButton* button)
    {
        // The option is filled by hand because the widget's own initStyleOption() is protected. A
        // check box needs its own contents rectangle, which leaves out the indicator; the push
        // button's would count that space as room for text.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const bool box = qobject_cast<QCheckBox*>(button) != nullptr;
        if (box)
            option.iconSize = button->iconSize();
        const QRect room = button->style()->subElementRect(
            box ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, button);
        expectFits(button, button->text(), room);
    }

    // Declared before the window, which is built on it, so that it is destroyed after it.
    SharedState state;
    std::unique_ptr<TfMain> window;
};

TEST_P(CaptionsFit, EveryButtonCheckBoxAndLabelOnEveryPage)
{
    int captions = 0;
    for (int page = 0; page < window->PageControl->count(); ++page) {
        // A page that has never been current may not have its final layout, so each is shown and
        // its events handled before anything is measured.
        window->PageControl->setCurrentIndex(page);
        QCoreApplication::processEvents();
        for (QAbstractButton* button :
             window->PageControl->widget(page)->findChildren<QAbstractButton*>()) {
            expectButtonFits(button);
            ++captions;
        }
        for (QLabel* label : window->PageControl->widget(page)->findChildren<QLabel*>()) {
            expectFits(label, label->text(), label->contentsRect());
            ++captions;
        }
    }
    // These four sit outside the tab pages, so the loop above does not reach them.
    for (QPushButton* button :
         {window->bCheck, window->bReadXPL, window->bDemux, window->bCancel}) {
        expectButtonFits(button);
        ++captions;
    }
    // 40 stream boxes, eight options, three labels, four buttons.
    EXPECT_EQ(captions, 55);
    // All six tabs, without scroll buttons.
    QTabBar* tabs = window->PageControl->tabBar();
    EXPECT_LE(tabs->sizeHint().width(), window->PageControl->width());
}

TEST_P(CaptionsFit, StatusBarTextsAndTheProgressLine)
{
    auto* panel0 = window->StatusBar->findChild<QLabel*>("StatusPanel0");
    auto* panel1 = window->StatusBar->findChild<QLabel*>("StatusPanel1");
    ASSERT_NE(panel0, nullptr);
    ASSERT_NE(panel1, nullptr);
    auto expectPanelsFit = [&] {
        // New text only marks the layout as stale; activating it applies the new geometry before
        // contentsRect() is read.
        window->StatusBar->layout()->activate();
        expectFits(panel0, panel0->text(), panel0->contentsRect());
        expectFits(panel1, panel1->text(), panel1->contentsRect());
    };
    expectPanelsFit();
    // Read EVO's progress line for its file, at the design size.
    window->slog("Reading", 0);
    // The shifts give 4194304 of 10485760, a pass part of the way through.
    window->slog(progressLine(PassMode::Scan, "FEATURE_1.EVO", 4 << 20, 10 << 20, "0:00:03"), 1);
    expectPanelsFit();
}

const FaceRow kFaces[] = {
    {"TahomaMetric", true},
    {"Fallback", false},
};
INSTANTIATE_TEST_SUITE_P(Faces, CaptionsFit, ::testing::ValuesIn(kFaces),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvald::test
