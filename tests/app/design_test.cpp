// The design values that carry behaviour: names, captions, hints, initial states, places,
// tab order, minimum size, anchors, the splitter rule and the status bar.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitterHandle>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/xpl_splitter.h"
#include "jobs/entries.h"
#include "tests/app/window_harness.h"

namespace korvald::test {
namespace {

// One row of the control table: the test looks the widget up by name and compares everything else
// with a window that has just been built. A row whose geometry is on a page or inside a group box
// is measured from that parent, not from the window.
struct ControlRow {
    const char* name;
    const char* className;
    QRect geometry;      // in the parent, at the design size
    // A null pointer skips the comparison, whereas "" is a real expectation: the field must be
    // empty, as for eEVOfile.
    const char* caption; // nullptr: not checked
    const char* hint;    // "" for none
    bool enabled;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ControlRow. Without it a failure would show the row as raw bytes.
void PrintTo(const ControlRow& row, std::ostream* os)
{
    *os << row.name;
}

class WindowDesign : public ::testing::TestWithParam<ControlRow> {};

TEST_P(WindowDesign, ControlHasItsDesignValues)
{
    WindowFixture fixture;
    const ControlRow& row = GetParam();
    // The lookup is recursive, so eVideoExt is found although it sits inside gbFile on a page. It
    // relies on object names being unique within the window.
    auto* widget = fixture.window->findChild<QWidget*>(QString::fromLatin1(row.name));
    ASSERT_NE(widget, nullptr);
    // Subclasses pass too, so a control may be replaced by a class derived from the named Qt
    // class. The actual class is printed when the check fails.
    EXPECT_TRUE(widget->inherits(row.className)) << widget->metaObject()->className();
    EXPECT_EQ(widget->geometry(), row.geometry);
    EXPECT_EQ(widget->toolTip(), QString::fromLatin1(row.hint));
    EXPECT_EQ(widget->isEnabled(), row.enabled);
    // The text has no common accessor in QWidget, so it is read by kind. A widget of another kind
    // leaves the caption empty, and a row giving it a caption would fail; such rows, like
    // PageControl, use nullptr.
    if (row.caption) {
        QString caption;
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            caption = button->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            caption = edit->text();
        else if (auto* label = qobject_cast<QLabel*>(widget))
            caption = label->text();
        EXPECT_EQ(caption, QString::fromLatin1(row.caption));
    }
}

// The places assume a window of 362 by 346. The right-hand buttons end at 294 + 60 = 354, as does
// PageControl at 8 + 346, which leaves a margin of 8. The status bar ends at 325 + 21 = 346, the
// bottom edge. Captions are compared exactly, including the double blank in the one for
// cbContinue.
const ControlRow kWindowControls[] = {
    {"eEVOfile", "QLineEdit", {8, 8, 249, 21}, "", "Drop here the source EVO file", true},
    {"bbEVO", "QToolButton", {263, 6, 25, 25}, nullptr, "", true},
    {"bCheck",
     "QPushButton",
     {294, 7, 60, 25},
     "Read EVO",
     "Read the source EVO file to detect streams",
     false},
    {"eXPLfile", "QLineEdit", {8, 40, 249, 21}, "", "Drop here the VPLST000.XPL", true},
    {"bbXPL", "QToolButton", {263, 38, 25, 25}, nullptr, "", true},
    {"bReadXPL",
     "QPushButton",
     {294, 38, 60, 25},
     "Read XPL",
     "Read the XPL file to detect stream infos",
     false},
    {"PageControl", "QTabWidget", {8, 69, 346, 219}, nullptr, "", true},
    {"bDemux", "QPushButton", {8, 294, 60, 25}, "Demux", "Demux the source EVO to streams", false},
    {"imLogo", "QLabel", {119, 292, 125, 31}, nullptr, "", true},
    {"bCancel", "QPushButton", {294, 294, 60, 25}, "Cancel", "", false},
    {"StatusBar", "QStatusBar", {0, 325, 362, 21}, nullptr, "", true},
    {"gbFile", "QGroupBox", {3, 0, 321, 77}, nullptr, "", true},
    {"lVideoExt", "QLabel", {13, 19, 93, 13}, "Video file extension", "", true},
    {"eVideoExt", "QLineEdit", {112, 16, 38, 21}, "mpv", "", true},
    {"lAudioExt", "QLabel", {166, 19, 94, 13}, "Audio file extension", "", true},
    {"eAudioExt", "QLineEdit", {266, 16, 38, 21}, "mpa", "", true},
    {"lWorkdir", "QLabel", {13, 46, 65, 13}, "Output folder", "", true},
    {"eWorkdir", "QLineEdit", {112, 43, 192, 21}, "", "", true},
    {"cbContinue",
     "QCheckBox",
     {3, 83, 141, 17},
     "Continue on second  EVO",
     "Demux continues on FEATURE_2.EVO if exists",
     true},
    {"cbFastCheck",
     "QCheckBox",
     {3, 106, 112, 17},
     "Fast EVO checking",
     "Read EVO checks only the first 1 MB of the file",
     true},
    {"cbWriteChapters",
     "QCheckBox",
     {166, 83, 141, 17},
     "Write chapter files",
     "Write the title's chapters next to the streams",
     true},
    {"cbDelayNames",
     "QCheckBox",
     {166, 106, 141, 17},
     "Delay in file names",
     "Put each audio stream's delay into its file name",
     true},
    {"cbLpcmWav",
     "QCheckBox",
     {3, 129, 141, 17},
     "LPCM as WAV",
     "Write LPCM audio as WAV files",
     true},
    {"cbCodecExt",
     "QCheckBox",
     {166, 129, 141, 17},
     "Extension by codec",
     "Name each file after its codec",
     true},
    {"cbMakeMkv",
     "QCheckBox",
     {3, 152, 141, 17},
     "Make an MKV file",
     "Put the streams, chapters and delays into one Matroska file with mkvmerge",
     true},
    {"cbSubPgs",
     "QCheckBox",
     {166, 152, 141, 17},
     "Subtitles as PGS",
     "Write subtitles as Blu-ray PGS files that players and mkvmerge read",
     true},
};

// The object name becomes the last part of the test name, so a single control can be picked with a
// filter. GoogleTest accepts only letters, digits and underscores there, and two rows must not
// share a name.
INSTANTIATE_TEST_SUITE_P(Controls, WindowDesign, ::testing::ValuesIn(kWindowControls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowDesignWhole, OptionBoxesStartCheckedOrNotOnTheOptionsPage)
{
    WindowFixture fixture;
    TfMain& window = *fixture.window;
    // The table above covers geometry and captions but not the check marks, so the initial states
    // are listed here. A new option box needs a line here to be covered by the overlap check as
    // well.
    const std::pair<QCheckBox*, bool> boxes[] = {
        {window.cbContinue, true},    {window.cbFastCheck, true}, {window.cbWriteChapters, true},
        {window.cbDelayNames, false}, {window.cbLpcmWav, false},  {window.cbCodecExt, false},
        {window.cbMakeMkv, false},    {window.cbSubPgs, true},
    };
    for (const auto& [box, checked] : boxes) {
        EXPECT_EQ(box->isChecked(), checked) << box->objectName().toStdString();
        // The boxes are direct children of the page, not of gbFile, so their geometries and that
        // of the group box share one coordinate system and can be compared below.
        EXPECT_EQ(box->parentWidget(), window.tsOption) << box->objectName().toStdString();
    }
    // No two controls of the page overlap, and each lies inside it.
    QList<QWidget*> controls{window.gbFile};
    for (const auto& [box, checked] : boxes)
        controls << box;
    // Starting j at i + 1 compares each pair once: the group box and eight check boxes give 36
    // pairs. Rectangles that merely touch do not intersect, so the check allows controls without a
    // gap.
    for (qsizetype i = 0; i < controls.size(); ++i) {
        // The rectangle is the page's client area at the design size, the same 338 by 191 that
        // PagesHaveTheDesignClientSize measures.
        EXPECT_TRUE(QRect(0, 0, 338, 191).contains(controls[i]->geometry()))
            << controls[i]->objectName().toStdString();
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << controls[i]->objectName().toStdString() << " and "
                << controls[j]->objectName().toStdString();
    }
}

TEST(WindowDesignWhole, CodecExtensionsDisableTheExtensionFields)
{
    WindowFixture fixture;
    TfMain& window = *fixture.window;
    // The box starts unchecked, so the first click checks it and the second one below must give
    // both fields back.
    window.cbCodecExt->click();
    EXPECT_FALSE(window.eVideoExt->isEnabled());
    EXPECT_FALSE(window.eAudioExt->isEnabled());
    // The output folder shares the group box with the two extension fields but does not depend on
    // the codec option, so disabling the whole group would fail here.
    EXPECT_TRUE(window.eWorkdir->isEnabled());
    window.cbCodecExt->click();
    EXPECT_TRUE(window.eVideoExt->isEnabled());
    EXPECT_TRUE(window.eAudioExt->isEnabled());
    // Checked by the program, as the settings load does.
    window.cbCodecExt->setChecked(true);
    // setChecked emits toggled but not clicked, so a window that listened only for clicks would
    // leave the fields enabled after loading settings.
    EXPECT_FALSE(window.eVideoExt->isEnabled());
    EXPECT_FALSE(window.eAudioExt->isEnabled());
}

TEST(WindowDesignWhole, CaptionSizeAndMinimum)
{
    WindowFixture fixture;
    TfMain& window = *fixture.window;
    EXPECT_EQ(window.objectName(), "fMain");
    EXPECT_EQ(window.windowTitle(), "Korvald 0.4 (based on Thasko's demux)");
    EXPECT_EQ(window.size(), QSize(362, 346));
    EXPECT_EQ(window.minimumSize(), QSize(362, 346));
    // QWIDGETSIZE_MAX is Qt's value for no upper limit, so the window can grow freely but not
    // shrink below its design size.
    EXPECT_EQ(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_FALSE(window.windowIcon().isNull());
    window.resize(100, 100);
    // Qt clamps a resize to the minimum size, so asking for 100 by 100 ends at 362 by 346.
    EXPECT_EQ(window.size(), QSize(362, 346));
}

TEST(WindowDesignWhole, PagesInOrderWithTheStatusPageShown)
{
    WindowFixture fixture;
    QTabWidget* pages = fixture.window->PageControl;
    const std::vector<std::pair<const char*, const char*>> expected{
        {"tsStatus", "Status"},         {"tsVideo", "Video"}, {"tsAudio", "Audio"},
        {"tsSubpicture", "Subpicture"}, {"tsXPL", "XPL"},     {"tsOption", "Options"}};
    // This stops the test on a wrong count, because the loop indexes both the tab widget and the
    // expected list with the same fixed range.
    ASSERT_EQ(pages->count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pages->widget(i)->objectName(), expected[i].first);
        EXPECT_EQ(pages->tabText(i), expected[i].second);
    }
    EXPECT_EQ(pages->currentIndex(), 0);
}

// The pages have the design's client size inside the page control's design size, so the
// memos have theirs.
TEST(WindowDesignWhole, PagesHaveTheDesignClientSize)
{
    WindowFixture fixture;
    TfMain& window = *fixture.window;
    ASSERT_EQ(window.PageControl->size(), QSize(346, 219));
    for (int page = 0; page < window.PageControl->count(); ++page) {
        // A page that has not been shown may not have been laid out yet. Each one is therefore
        // made current and the pending events are run before its size is read.
        window.PageControl->setCurrentIndex(page);
        QCoreApplication::processEvents();
        // The tab bar and frame take 346 - 338 = 8 pixels of the width and 219 - 191 = 28 of the
        // height. A change of style or of tab height shows up here first.
        EXPECT_EQ(window.PageControl->widget(page)->size(), QSize(338, 191))
            << window.PageControl->widget(page)->objectName().toStdString();
    }
    // The memo gets what the tree and the bar leave: 338 - 96 - 3 = 239. The loop has already
    // shown its page, so the size is settled.
    EXPECT_EQ(window.mXPL->size(), QSize(239, 191));
    window.PageControl->setCurrentIndex(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.mMessage->size(), QSize(338, 191));
    // The page keeps the design's margins when the window grows.
    window.resize(462, 406);
    QCoreApplication::processEvents();
    // The window grew by 100 and 60, and the page must grow by the same amounts: 338 + 100 = 438
    // and 191 + 60 = 251.
    EXPECT_EQ(window.tsStatus->size(), QSize(438, 251));
}

TEST(WindowDesignWhole, FortyEntriesCheckedDisabledInTheirPlaces)
{
    WindowFixture fixture;
    TfMain& window = *fixture.window;
    // Each family describes one page of stream boxes. The first value is where its entries start
    // in the common entry numbering, and digits is the width of the zero-padded number in the
    // object name: cbVideo3 but cbAudio03.
    struct Family {
        const char* pattern;
        int first;
        int count;
        QWidget* page;
        const char* caption;
        const char* hint;
        int digits;
    } families[] = {
        {"cbVideo%1", kFirstVideoEntry, 8, window.tsVideo, "Video stream",
         "Check the desired video stream", 1},
        {"cbAudio%1", kFirstAudioEntry, 16, window.tsAudio, "Audio stream",
         "Check the desired audio streams", 2},
        {"cbSub%1", kFirstSubEntry, 16, window.tsSubpicture, "Subpicture",
         "Check the desired subpicture streams", 2},
    };
    // The rows are not evenly spaced: the steps are 22 pixels, except for two of 23. They are
    // therefore listed rather than calculated.
    const int tops[] = {9, 31, 53, 75, 98, 120, 142, 165};
    for (const Family& family : families) {
        for (int i = 0; i < family.count; ++i) {
            const QString name =
                QString::fromLatin1(family.pattern).arg(i, family.digits, 10, QLatin1Char('0'));
            SCOPED_TRACE(name.toStdString());
            auto* box = window.findChild<QCheckBox*>(name);
            ASSERT_NE(box, nullptr);
            // The object name and the entry number must lead to the same widget; otherwise code
            // using the entry index would act on a different stream from the one displayed.
            EXPECT_EQ(box, window.entryBox(family.first + i));
            EXPECT_EQ(box->parentWidget(), family.page);
            EXPECT_EQ(box->text(), family.caption);
            EXPECT_EQ(box->toolTip(), family.hint);
            EXPECT_TRUE(box->isChecked());
            // The boxes start checked yet disabled, so both flags are checked: a box that is
            // enabled later is then already selected.
            EXPECT_FALSE(box->isEnabled());
            // Entries run down the left column first, then the right one. For cbAudio11, i is 11,
            // which gives x = 165 and tops[11 % 8] = tops[3] = 75.
            EXPECT_EQ(box->geometry(), QRect(i < 8 ? 9 : 165, tops[i % 8], 140, 17));
        }
    }
}

TEST(WindowDesignWhole, XplPageTreeSplitterAndMemo)
{
    WindowFixture fixture;
    TfMain& window = *fixture.window;
    // Index 4 is tsXPL in the page order. The page must be shown and its events run before the
    // tree and memo positions below are meaningful.
    window.PageControl->setCurrentIndex(4);
    QCoreApplication::processEvents();
    QTreeWidget* tree = window.tvXPL;
    EXPECT_EQ(tree->indentation(), 19);
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
    QStringList roots;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        roots << tree->topLevelItem(i)->text(0);
        EXPECT_EQ(tree->topLevelItem(i)->childCount(), 0);
    }
    EXPECT_EQ(roots, (QStringList{"Video", "Audio", "Subpicture", "Chapter"}));
    EXPECT_EQ(window.treeWidth(), 96);
    // The name belongs to the splitter's handle, the widget that takes the mouse, and the drag
    // tests look it up in the same way.
    auto* handle = window.findChild<QSplitterHandle*>("splXPL");
    ASSERT_NE(handle, nullptr);
    // The bar takes 3 pixels between tree and memo (its widget overlaps them to be easier to grab).
    EXPECT_EQ(window.mXPL->mapTo(window.tsXPL, QPoint(0, 0)).x() -
                  window.tvXPL->mapTo(window.tsXPL, QPoint(window.tvXPL->width(), 0)).x(),
              3);
    EXPECT_EQ(window.mXPL->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(window.mXPL->isReadOnly());
    // Whatever face stands in for Courier New, the tag lines line up: every character of a
    // playlist's tag lines has the same advance.
    EXPECT_TRUE(QFontInfo(window.mXPL->font()).fixedPitch())
        << QFontInfo(window.mXPL->font()).family().toStdString();
    // The fixedPitch flag only describes the font, so the advances are measured too. The loop runs
    // over printable ASCII from ! to ~ and compares each character with the blank.
    const QFontMetrics tagLines(window.mXPL->font());
    const int advance = tagLines.horizontalAdvance(u' ');
    for (char16_t c = u'!'; c <= u'~'; ++c)
        EXPECT_EQ(tagLines.horizontalAdvance(QChar(c)), advance) << static_cast<char>(c);
    EXPECT_EQ(window.mMessage->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(window.mMessage->isReadOnly());
}

TEST(WindowDesignWhole, TabOrderFollowsTheDesign)
{
    WindowFixture fixture;
    TfMain& window = *fixture.window;
    // The window's own controls in their tab order, the page control standing for its pages.
    const QStringList topLevel{"eEVOfile", "bCheck",  "eXPLfile", "bDemux", "PageControl",
                               "bReadXPL", "bCancel", "bbEVO",    "bbXPL"};
    QStringList seen;
    QWidget* widget = window.eEVOfile;
    // The focus chain is a ring, so a missing control would keep this loop running forever without
    // the limit of 200 steps.
    for (int steps = 0; steps < 200 && seen.size() < topLevel.size(); ++steps) {
        // The chain also holds widgets inside the pages and Qt's internal ones. Only direct
        // children of the window that are in the list count, each at its first appearance, so the
        // order of seen is the tab order.
        if (widget->parentWidget() == &window && topLevel.contains(widget->objectName()) &&
            !seen.contains(widget->objectName()))
            seen << widget->objectName();
        widget = widget->nextInFocusChain();
    }
    EXPECT_EQ(seen, topLevel);

    // Inside the pages: the stream boxes by number, then the options in their order.
    QStringList pageOrder;
    widget = window.mMessage;
    // The walk starts at the memo of the first page and ends at bReadXPL, which follows
    // PageControl in the window's order, so it gathers what lies inside the pages.
    for (int steps = 0; steps < 200 && widget != window.bReadXPL; ++steps) {
        // Qt's helper widgets, such as viewports, may be in the chain as well; those without an
        // object name are left out.
        if (!widget->objectName().isEmpty() && widget->parentWidget() != &window)
            pageOrder << widget->objectName();
        widget = widget->nextInFocusChain();
    }
    const QStringList options{"cbContinue",  "eAudioExt",       "eVideoExt",    "eWorkdir",
                              "cbFastCheck", "cbWriteChapters", "cbDelayNames", "cbLpcmWav",
                              "cbCodecExt",  "cbMakeMkv",       "cbSubPgs"};
    // The slice below starts at the size minus the number of options, so the list must be long
    // enough for that to be a valid position.
    ASSERT_GE(pageOrder.size(), 49);
    EXPECT_EQ(pageOrder.mid(pageOrder.size() - options.size()), options);
    // Comparing the last box of one family with the first of the next checks that the families
    // follow each other in page order.
    EXPECT_LT(pageOrder.indexOf("cbVideo7"), pageOrder.indexOf("cbAudio00"));
    EXPECT_LT(pageOrder.indexOf("cbAudio15"), pageOrder.indexOf("cbSub00"));
    EXPECT_LT(pageOrder.indexOf("tvXPL"), pageOrder.indexOf("mXPL"));
}

// Assistive technology sees the main window as a window (a frame on the accessibility bus,
// not a filler) named by its caption, and the picture buttons by what they do.
TEST(WindowDesignWhole, AccessibleRolesAndNames)
{
    WindowFixture fixture;
    TfMain& window = *fixture.window;
    // Qt owns the returned interface and keeps it in its cache, so the test must not delete it.
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->role(), QAccessible::Window);
    EXPECT_EQ(top->text(QAccessible::Name).toStdString(), "Korvald 0.4 (based on Thasko's demux)");
    EXPECT_GT(top->childCount(), 0);

    // These buttons show only a picture and have no caption a screen reader could use, so their
    // accessible names are the only text that tells them apart.
    const std::pair<QToolButton*, const char*> pictureButtons[] = {
        {window.bbEVO, "Choose EVO file"}, {window.bbXPL, "Choose playlist"}};
    for (const auto& [button, name] : pictureButtons) {
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::Button);
        EXPECT_EQ(item->text(QAccessible::Name).toStdString(), name);
        // The buttons must be direct children of the window in the accessible tree as well,
        // without an intermediate filler object.
        EXPECT_EQ(item->parent(), top);
    }
}

TEST(WindowDesignWhole, NoDefaultButtonAndNoAccelerators)
{
    WindowFixture fixture;
    for (QPushButton* button : fixture.window->findChildren<QPushButton*>()) {
        // findChildren also descends into dialogs that have the main window as parent. Their
        // buttons belong to another top-level window and may well have a default, so they are
        // skipped.
        if (button->window() != fixture.window.get())
            continue;
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
        EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
        // In a button's text an ampersand marks the next letter as the Alt shortcut.
        EXPECT_FALSE(button->text().contains(u'&')) << button->objectName().toStdString();
    }
}

TEST(WindowDesignWhole, AnchorsHoldWhenTheWindowGrows)
{
    WindowFixture fixture;
    TfMain& window = *fixture.window;
    // The growth differs by direction, 100 across and 60 down, so an anchor on the wrong axis
    // cannot pass by chance.
    window.resize(362 + 100, 346 + 60);
    QCoreApplication::processEvents();
    // A field anchored on both sides takes the growth as width: 249 + 100 = 349. The buttons to
    // its right keep their size and move instead: 263 + 100 = 363 for bbEVO.
    EXPECT_EQ(window.eEVOfile->geometry(), QRect(8, 8, 349, 21));
    EXPECT_EQ(window.eXPLfile->geometry(), QRect(8, 40, 349, 21));
    EXPECT_EQ(window.bbEVO->geometry(), QRect(363, 6, 25, 25));
    EXPECT_EQ(window.bCheck->geometry(), QRect(394, 7, 60, 25));
    EXPECT_EQ(window.bReadXPL->geometry(), QRect(394, 38, 60, 25));
    // The page control is anchored on all four sides and takes both growths: 346 + 100 = 446 and
    // 219 + 60 = 279. The row of buttons below it moves down by 60, from 294 to 354.
    EXPECT_EQ(window.PageControl->geometry(), QRect(8, 69, 446, 279));
    EXPECT_EQ(window.bDemux->geometry(), QRect(8, 354, 60, 25));
    EXPECT_EQ(window.bCancel->geometry(), QRect(394, 354, 60, 25));
    EXPECT_EQ(window.StatusBar->geometry(), QRect(0, 385, 462, 21));
    // The logo keeps its centre at the middle of the window.
    EXPECT_EQ(window.imLogo->geometry().center().x() * 2 / 10, 462 / 10);
    EXPECT_EQ(window.imLogo->geometry().y(), 352);
    EXPECT_EQ(window.imLogo->size(), QSize(125, 31));
    // The memo grows; the tree keeps its width.
    window.PageControl->setCurrentIndex(4);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.treeWidth(), 96);
}

TEST(WindowDesignWhole, LogoIsTheGreyPictureAtItsNaturalSize)
{
    WindowFixture fixture;
    const QPixmap logo = fixture.window->imLogo->pixmap();
    ASSERT_FALSE(logo.isNull());
    // The picture is one row taller than its label of 125 by 31. With the top-left alignment
    // checked below, it is the bottom row that does not fit, and nothing is scaled.
    EXPECT_EQ(logo.size(), QSize(125, 32));
    EXPECT_TRUE(logo.toImage().isGrayscale());
    EXPECT_EQ(fixture.window->imLogo->alignment(), Qt::AlignLeft | Qt::AlignTop);
}

TEST(WindowDesignWhole, FolderPictureHasADisabledImageAndATransparentBackground)
{
    WindowFixture fixture;
    const QIcon icon = fixture.window->bbEVO->icon();
    const QImage enabled = icon.pixmap(16, 16, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(16, 16, QIcon::Disabled).toImage();
    // The size is asserted first because the pixel reads below use fixed coordinates up to 15.
    ASSERT_EQ(enabled.size(), QSize(16, 16));
    EXPECT_NE(enabled, disabled);
    // The corner is background.
    EXPECT_EQ(qAlpha(enabled.pixel(15, 0)), 0);
    EXPECT_EQ(qAlpha(disabled.pixel(15, 0)), 0);
    bool yellow = false;
    // The comparison includes the alpha channel, and qRgb gives full opacity, so only a fully
    // opaque pure yellow pixel counts. One is enough to show that the coloured picture was loaded.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            yellow = yellow || enabled.pixel(x, y) == qRgb(255, 255, 0);
    EXPECT_TRUE(yellow);
}

// --- splitter ---------------------------------------------------------------------------

struct DragRow {
    const char* name;
    int dropAt; // the tree's right edge where the mouse is released
    int tree;   // the tree width that results
};

void PrintTo(const DragRow& row, std::ostream* os)
{
    *os << row.name;
}

class SplitterDrag : public ::testing::TestWithParam<DragRow> {};

TEST_P(SplitterDrag, TreeCollapsesAtFiftyAndTheMemoKeepsFifty)
{
    WindowFixture fixture;
    TfMain& window = *fixture.window;
    window.PageControl->setCurrentIndex(4);
    QCoreApplication::processEvents();
    auto* handle = window.findChild<QSplitterHandle*>("splXPL");
    ASSERT_NE(handle, nullptr);
    const int pageWidth = window.tsXPL->width();
    // With a page 338 wide, a dropAt of -2 becomes 336, far beyond what the memo's minimum allows.
    const int dropAt = GetParam().dropAt < 0 ? pageWidth + GetParam().dropAt : GetParam().dropAt;

    // The mouse takes the bar one pixel right of the tree's edge, within its 3 pixels. The same
    // offset is added for every event, so the edge itself should land on dropAt.
    const QPoint grab(1, 5);
    auto send = [&](QEvent::Type type, int treeEdge, Qt::MouseButtons buttons) {
        // The handle's widget is wider than the visible bar and may move, so its own coordinates
        // are no fixed reference. The point is set in the splitter's coordinates and converted
        // through global ones for each event.
        const QPoint global = window.splXPL->mapToGlobal(QPoint(treeEdge + grab.x(), grab.y()));
        const QPoint local = handle->mapFromGlobal(global);
        QMouseEvent event(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
        // sendEvent delivers the event before it returns, so the tree width can be checked
        // straight after each step.
        QCoreApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, window.treeWidth(), Qt::LeftButton);
    send(QEvent::MouseMove, dropAt, Qt::LeftButton);
    // Sizes change only on release.
    EXPECT_EQ(window.treeWidth(), 96);
    send(QEvent::MouseButtonRelease, dropAt, Qt::NoButton);

    // For the negative row the tree gets the page less the bar and the memo's minimum: 338 - 3 -
    // 50 = 285.
    const int expected = GetParam().tree < 0 ? pageWidth - 3 - 50 : GetParam().tree;
    EXPECT_EQ(window.treeWidth(), expected);
    EXPECT_GE(window.mXPL->width(), 50);
}

// The rows 51 and 50 pin down the boundary: a tree of 51 stays, while one of exactly 50 collapses
// to 0.
const DragRow kDrags[] = {
    {"Wider", 150, 150},
    {"JustAboveFifty", 51, 51},
    {"AtFiftyCollapses", 50, 0},
    {"BelowFiftyCollapses", 20, 0},
    {"PastTheRightEdgeLeavesTheMemoFifty", -2, -1},
};
INSTANTIATE_TEST_SUITE_P(Drags, SplitterDrag, ::testing::ValuesIn(kDrags),
                         [](const auto& info) { return std::string(info.param.name); });

// --- status bar -------------------------------------------------------------------------

int measured(const TfMain& window, const QString& text)
{
    // A panel is fitted to its text plus the width of one more letter a, which serves as padding.
    // The window must use the same font and the same extra letter for the widths to match.
    return QFontMetrics(window.StatusBar->font()).horizontalAdvance(text + u'a');
}

TEST(StatusBar, StartsWithReadyAndTheHint)
{
    WindowFixture fixture;
    EXPECT_EQ(fixture.window->panelText(0), " Ready");
    EXPECT_EQ(fixture.window->panelText(1), " Select or drop an EVO file to demux");
    // Before the first slog the panel has a fixed width of 40, not one measured from its text.
    EXPECT_EQ(fixture.window->panelWidth(0), 40);
}

TEST(StatusBar, SlogSetsABlankAndTheTextAndFitsPanelZero)
{
    WindowFixture fixture;
    TfMain& window = *fixture.window;
    // An empty text still gets the leading blank, so the panel holds one character and is as wide
    // as the blank plus the padding.
    window.slog("", 0);
    EXPECT_EQ(window.panelText(0), " ");
    EXPECT_EQ(window.panelWidth(0), measured(window, " "));

    window.slog("Writing stream(s)", 0);
    const int wide = window.panelWidth(0);
    EXPECT_EQ(wide, measured(window, " Writing stream(s)"));
    auto* panel0 = window.StatusBar->findChild<QLabel*>("StatusPanel0");
    auto* panel1 = window.StatusBar->findChild<QLabel*>("StatusPanel1");
    EXPECT_EQ(panel0->width(), wide);
    // A layout normally updates when events run. Activating it here moves the second panel at
    // once, so that its position can be read without an event loop.
    window.StatusBar->layout()->activate();
    const int panel1Left = panel1->x();

    window.slog("Ready", 0);
    // Fitting works both ways: the panel must shrink for a shorter text, and the second panel must
    // move left with it.
    EXPECT_LT(window.panelWidth(0), wide);
    window.StatusBar->layout()->activate();
    EXPECT_LT(panel1->x(), panel1Left);
}

TEST(StatusBar, TextsFromFilesShowVerbatim)
{
    WindowFixture fixture;
    TfMain& window = *fixture.window;
    window.slog("<b>Tom & Jerry</b>", 1);
    EXPECT_EQ(window.panelText(1), " <b>Tom & Jerry</b>");
    auto* panel1 = window.StatusBar->findChild<QLabel*>("StatusPanel1");
    // By default a QLabel guesses whether a text is rich text and would show this one as bold.
    // Reading the text back would not reveal that, so the format itself is checked.
    EXPECT_EQ(panel1->textFormat(), Qt::PlainText);
    window.log("<i>x</i> & y");
    // The memo must likewise keep the tags as characters; text appended as HTML would come back
    // without them.
    EXPECT_EQ(memoLines(window.mMessage), QStringList{"<i>x</i> & y"});
}

TEST(Reporter, LogAppendsLinesWithoutStampsAndProcessMessagesRunsWaitingEvents)
{
    WindowFixture fixture;
    TfMain& window = *fixture.window;
    // This is the interface the jobs are given, so the test goes through it instead of calling the
    // window's own log.
    Reporter& reporter = window.jobContext().reporter;
    reporter.log("Opening file FEATURE_1.EVO");
    reporter.log("File size: 3 Mbytes.");
    EXPECT_EQ(memoLines(window.mMessage),
              (QStringList{"Opening file FEATURE_1.EVO", "File size: 3 Mbytes."}));
    bool ran = false;
    // The callback sets a local variable by reference, so it has to run before the test ends. The
    // check after ProcessMessages expects it to have run by the time that call returns.
    duringNextPump([&] { ran = true; });
    reporter.ProcessMessages();
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace korvald::test
