// The window's design: every control with its design values, the anchors, fonts, pictures,
// tab order and the status bar. The event table is in main_window_events.cpp.
#include "app/main_window.h"

#include <QAccessibleWidget>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>

#include "app/error_box.h"
#include "app/jpeg_image.h"
#include "app/text_bytes.h"
#include "app/xpl_splitter.h"
#include "app/xpl_views.h"
#include "engine/io/paths.h"
#include "jobs/entries.h"

using namespace korvald;
using namespace korvald::app;

namespace {

const QString kCaption = QStringLiteral("Korvald 0.4 (based on Thasko's demux)");

// The folder picture holds the enabled image and its disabled outline side by side on a
// purple background, which is drawn transparent.
QIcon folderIcon()
{
    QImage sheet(QStringLiteral(":/korvald/folder.png"));
    sheet = sheet.convertToFormat(QImage::Format_ARGB32);
    const QRgb purple = qRgb(128, 0, 128);
    for (int y = 0; y < sheet.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(sheet.scanLine(y));
        for (int x = 0; x < sheet.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (purple & 0xFFFFFF))
                line[x] = qRgba(0, 0, 0, 0);
    }
    const int side = sheet.height();
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(sheet.copy(0, 0, side, side)), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(sheet.copy(side, 0, side, side)), QIcon::Disabled);
    return icon;
}

QPixmap logoPicture()
{
    QFile file(QStringLiteral(":/korvald/logo.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QPixmap::fromImage(decodeJpeg(file.readAll()));
}

// An extension field: refuses any text that extensionNameFault() finds fault with, and typing
// that would make the text longer than `limit` (0: no limit), but lets a longer text that was
// set by the program stand (it can still be shortened).
class ExtensionField : public QValidator {
public:
    ExtensionField(QLineEdit* edit, int limit) : QValidator(edit), edit_(edit), limit_(limit) {}
    State validate(QString& input, int&) const override
    {
        // An extension is a name: a text that would make a path is never taken.
        if (!extensionNameFault(toBytes(input)).empty())
            return Invalid;
        if (limit_ > 0 && input.size() > limit_ && input.size() > edit_->text().size())
            return Invalid;
        return Acceptable;
    }

private:
    QLineEdit* edit_;
    int limit_;
};

// The page control's pages have the design's client area: 4 pixels in from the control's
// left, right and bottom edges and 28 less than its height (346 x 219 gives 338 x 191), never
// over the tabs. Qt's own page is 4 pixels wider and higher.
class PageControlStyle : public QProxyStyle {
public:
    static constexpr int kSideMargin = 4;
    static constexpr int kTabsAndMargins = 28;

    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override
    {
        const QRect rect = QProxyStyle::subElementRect(element, option, widget);
        if (element != SE_TabWidgetTabContents || widget == nullptr)
            return rect;
        const QSize control = widget->size();
        const int bottom = control.height() - kSideMargin;
        const int top = std::max(rect.top(), kTabsAndMargins - kSideMargin);
        return QRect(QPoint(kSideMargin, top),
                     QPoint(control.width() - kSideMargin - 1, bottom - 1));
    }
};

// A plain QWidget is a client area to assistive technology (a "filler" on the accessibility
// bus); the main window is a window, a frame there.
QAccessibleInterface* mainWindowAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(TfMain::staticMetaObject.className()) &&
        qobject_cast<TfMain*>(object) != nullptr) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    return nullptr;
}

template <class Widget>
Widget* named(Widget* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QPushButton* pushButton(QWidget* parent, const char* name, const char* caption, const char* hint)
{
    auto* button = named(new QPushButton(QString::fromLatin1(caption), parent), name);
    button->setAutoDefault(false);
    button->setDefault(false);
    if (hint)
        button->setToolTip(QString::fromLatin1(hint));
    return button;
}

QLineEdit* pathBox(QWidget* parent, const char* name, const char* hint)
{
    auto* edit = named(new QLineEdit(parent), name);
    edit->setReadOnly(true);
    edit->setToolTip(QString::fromLatin1(hint));
    // "Drop here": the drop goes to the window, which takes files dropped anywhere on it.
    edit->setAcceptDrops(false);
    return edit;
}

QPlainTextEdit* memo(QWidget* parent, const char* name)
{
    auto* memo = named(new QPlainTextEdit(parent), name);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Dropped files belong to the window, not to the text.
    memo->setAcceptDrops(false);
    return memo;
}

QCheckBox* optionBox(QWidget* page, const char* name, const char* caption, const char* hint,
                     const QRect& place, bool checked)
{
    auto* box = named(new QCheckBox(QString::fromLatin1(caption), page), name);
    box->setGeometry(place);
    box->setToolTip(QString::fromLatin1(hint));
    box->setChecked(checked);
    return box;
}

// Rows of the check-box columns on the stream pages.
constexpr std::array<int, 8> kEntryRowTops{9, 31, 53, 75, 98, 120, 142, 165};
constexpr int kEntryLeftColumn = 9;
constexpr int kEntryRightColumn = 165;
constexpr QSize kEntrySize{140, 17};

} // namespace

TfMain::TfMain(SharedState& state, QWidget* parent) : TfMain(state, designFonts(), parent)
{}

TfMain::TfMain(SharedState& state, const DesignFonts& fonts, QWidget* parent)
    : QWidget(parent), state_(state), reporter_(*this), options_(*this), controls_(*this),
      question_(this), context_{state_,    reporter_, entries_, options_,
                                controls_, clock_,    question_},
      anchors_(QSize(kDesignWidth, kDesignHeight))
{
    [[maybe_unused]] static const bool accessibleAsWindow = [] {
        QAccessible::installFactory(mainWindowAccessible);
        return true;
    }();
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(kCaption);
    setWindowIcon(QIcon(QStringLiteral(":/korvald/korvald.png")));
    setFont(fonts.window);
    // Qt's minimum is a client size; the design client is the smallest the window gets.
    setMinimumSize(kDesignWidth, kDesignHeight);
    resize(kDesignWidth, kDesignHeight);

    createControls();
    createPages(fonts.tagLines);
    createStatusBar(fonts.statusBar);
    setTabOrder();
    entries_.attach(entryBoxes_);
    tagLineView_ = std::make_unique<MemoTagLineView>(mXPL);
    tagLines_ = std::make_unique<TagLines>(*tagLineView_);
    titleTree_ = std::make_unique<TreeWidgetTitleTree>(tvXPL);
    connectEvents();
}

TfMain::~TfMain() = default;

void TfMain::createControls()
{
    eEVOfile = pathBox(this, "eEVOfile", "Drop here the source EVO file");
    anchors_.add(eEVOfile, kAnchorLeft | kAnchorTop | kAnchorRight, {8, 8, 249, 21});

    const QIcon folder = folderIcon();
    bbEVO = named(new QToolButton(this), "bbEVO");
    bbEVO->setIcon(folder);
    bbEVO->setFocusPolicy(Qt::StrongFocus);
    bbEVO->setAccessibleName(QStringLiteral("Choose EVO file"));
    anchors_.add(bbEVO, kAnchorTop | kAnchorRight, {263, 6, 25, 25});

    bCheck = pushButton(this, "bCheck", "Read EVO", "Read the source EVO file to detect streams");
    anchors_.add(bCheck, kAnchorTop | kAnchorRight, {294, 7, 60, 25});

    eXPLfile = pathBox(this, "eXPLfile", "Drop here the VPLST000.XPL");
    anchors_.add(eXPLfile, kAnchorLeft | kAnchorTop | kAnchorRight, {8, 40, 249, 21});

    bbXPL = named(new QToolButton(this), "bbXPL");
    bbXPL->setIcon(folder);
    bbXPL->setFocusPolicy(Qt::StrongFocus);
    bbXPL->setAccessibleName(QStringLiteral("Choose playlist"));
    anchors_.add(bbXPL, kAnchorTop | kAnchorRight, {263, 38, 25, 25});

    bReadXPL = pushButton(this, "bReadXPL", "Read XPL", "Read the XPL file to detect stream infos");
    anchors_.add(bReadXPL, kAnchorTop | kAnchorRight, {294, 38, 60, 25});

    PageControl = named(new QTabWidget(this), "PageControl");
    auto* pageStyle = new PageControlStyle;
    pageStyle->setParent(PageControl);
    PageControl->setStyle(pageStyle);
    anchors_.add(PageControl, kAnchorAll, {8, 69, 346, 219});

    bDemux = pushButton(this, "bDemux", "Demux", "Demux the source EVO to streams");
    QFont bold = bDemux->font();
    bold.setBold(true);
    bDemux->setFont(bold);
    anchors_.add(bDemux, kAnchorLeft | kAnchorBottom, {8, 294, 60, 25});

    imLogo = named(new QLabel(this), "imLogo");
    imLogo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    imLogo->setPixmap(logoPicture());
    anchors_.add(imLogo, kAnchorBottom, {119, 292, 125, 31});

    bCancel = pushButton(this, "bCancel", "Cancel", nullptr);
    anchors_.add(bCancel, kAnchorRight | kAnchorBottom, {294, 294, 60, 25});

    // Every job button starts disabled; the rules of each enable it.
    for (Job job : {Job::ReadEvo, Job::ReadPlaylist, Job::Demux})
        controls_.setAvailable(job, false);
    controls_.setCancellable(false);

    odEVOfile = named(new QFileDialog(this), "odEVOfile");
    odEVOfile->setWindowTitle(QStringLiteral("Choose the EVO file to demux"));
    odEVOfile->setNameFilter(QStringLiteral("EVO files (*.EVO *.evo)"));
    odEVOfile->setDefaultSuffix(QStringLiteral("EVO"));
    odEVOfile->setFileMode(QFileDialog::ExistingFile);
    odEVOfile->setAcceptMode(QFileDialog::AcceptOpen);
    odEVOfile->setOption(QFileDialog::DontResolveSymlinks, true);

    odXPL = named(new QFileDialog(this), "odXPL");
    odXPL->setNameFilter(QStringLiteral("XPL (VPLST000.XPL vplst000.xpl)"));
    odXPL->setDefaultSuffix(QStringLiteral("xpl"));
    odXPL->setFileMode(QFileDialog::AnyFile);
    odXPL->setAcceptMode(QFileDialog::AcceptOpen);
}

void TfMain::createPages(const QFont& tagLines)
{
    tsStatus = named(new QWidget, "tsStatus");
    tsVideo = named(new QWidget, "tsVideo");
    tsAudio = named(new QWidget, "tsAudio");
    tsSubpicture = named(new QWidget, "tsSubpicture");
    tsXPL = named(new QWidget, "tsXPL");
    tsOption = named(new QWidget, "tsOption");
    PageControl->addTab(tsStatus, QStringLiteral("Status"));
    PageControl->addTab(tsVideo, QStringLiteral("Video"));
    PageControl->addTab(tsAudio, QStringLiteral("Audio"));
    PageControl->addTab(tsSubpicture, QStringLiteral("Subpicture"));
    PageControl->addTab(tsXPL, QStringLiteral("XPL"));
    PageControl->addTab(tsOption, QStringLiteral("Options"));
    PageControl->setCurrentIndex(0);

    mMessage = memo(tsStatus, "mMessage");
    auto* statusLayout = new QVBoxLayout(tsStatus);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->addWidget(mMessage);

    createEntryPage(tsVideo, kFirstVideoEntry, kVideoEntries, "cbVideo%1",
                    "Check the desired video stream");
    createEntryPage(tsAudio, kFirstAudioEntry, kAudioEntries, "cbAudio%1",
                    "Check the desired audio streams");
    createEntryPage(tsSubpicture, kFirstSubEntry, kSubEntries, "cbSub%1",
                    "Check the desired subpicture streams");
    createXplPage(tagLines);
    createOptionsPage();
}

void TfMain::createEntryPage(QWidget* page, int firstEntry, int count, const char* prefix,
                             const char* hint)
{
    for (int i = 0; i < count; ++i) {
        const int entry = firstEntry + i;
        // Video entries are numbered with one digit, audio and subpicture with two.
        const QString number = count > static_cast<int>(kEntryRowTops.size())
                                   ? QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'))
                                   : QString::number(i);
        auto* box = new QCheckBox(captionText(defaultLabel(entry)), page);
        box->setObjectName(QString::fromLatin1(prefix).arg(number));
        box->setToolTip(QString::fromLatin1(hint));
        box->setChecked(true);
        box->setEnabled(false);
        const int column = i / static_cast<int>(kEntryRowTops.size());
        const int row = i % static_cast<int>(kEntryRowTops.size());
        box->setGeometry(
            QRect(QPoint(column == 0 ? kEntryLeftColumn : kEntryRightColumn, kEntryRowTops[row]),
                  kEntrySize));
        entryBoxes_[entry] = box;
    }
}

void TfMain::createXplPage(const QFont& tagLines)
{
    splXPL = new XplSplitter(tsXPL);
    tvXPL = named(new QTreeWidget, "tvXPL");
    tvXPL->setHeaderHidden(true);
    tvXPL->setIndentation(19);
    tvXPL->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A minimum of 1 rather than 0: the splitter would fall back to the size hints, and the
    // widths here follow the splitter's own rule alone.
    tvXPL->setMinimumWidth(1);
    for (const char* root : {"Video", "Audio", "Subpicture", "Chapter"})
        tvXPL->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromLatin1(root)}));

    mXPL = memo(nullptr, "mXPL");
    mXPL->setFont(tagLines);
    mXPL->setUndoRedoEnabled(false);
    mXPL->setMinimumWidth(1);

    // The memo sits in a pane of its own: Read XPL hides it, and a splitter would give a hidden
    // widget's room to the tree, whose width is a setting.
    auto* memoPane = new QWidget;
    memoPane->setObjectName(QStringLiteral("mXPLpane"));
    memoPane->setMinimumWidth(1);
    auto* memoLayout = new QVBoxLayout(memoPane);
    memoLayout->setContentsMargins(0, 0, 0, 0);
    memoLayout->addWidget(mXPL);

    splXPL->addWidget(tvXPL);
    splXPL->addWidget(memoPane);
    splXPL->setCollapsible(0, true);
    splXPL->setCollapsible(1, false);
    splXPL->setStretchFactor(0, 0);
    splXPL->setStretchFactor(1, 1);
    splXPL->handle(1)->setObjectName(QStringLiteral("splXPL"));
    splXPL->setObjectName(QStringLiteral("splXPLpane"));

    auto* layout = new QHBoxLayout(tsXPL);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splXPL);
    // The design widths until the page has its real size.
    splXPL->resize(338, 191);
    splXPL->setTreeWidth(96);
}

void TfMain::createOptionsPage()
{
    gbFile = named(new QGroupBox(tsOption), "gbFile");
    gbFile->setGeometry(3, 0, 321, 77);

    lVideoExt = named(new QLabel(QStringLiteral("Video file extension"), gbFile), "lVideoExt");
    lVideoExt->setGeometry(13, 19, 93, 13);
    eVideoExt = named(new QLineEdit(QStringLiteral("mpv"), gbFile), "eVideoExt");
    eVideoExt->setGeometry(112, 16, 38, 21);
    eVideoExt->setValidator(new ExtensionField(eVideoExt, 0));

    lAudioExt = named(new QLabel(QStringLiteral("Audio file extension"), gbFile), "lAudioExt");
    lAudioExt->setGeometry(166, 19, 94, 13);
    eAudioExt = named(new QLineEdit(QStringLiteral("mpa"), gbFile), "eAudioExt");
    eAudioExt->setGeometry(266, 16, 38, 21);
    eAudioExt->setValidator(new ExtensionField(eAudioExt, 5));

    lWorkdir = named(new QLabel(QStringLiteral("Output folder"), gbFile), "lWorkdir");
    lWorkdir->setGeometry(13, 46, 65, 13);
    eWorkdir = named(new QLineEdit(gbFile), "eWorkdir");
    eWorkdir->setGeometry(112, 43, 192, 21);

    for (QLineEdit* edit : {eVideoExt, eAudioExt, eWorkdir})
        edit->setAcceptDrops(false);
    for (QLabel* label : {lVideoExt, lAudioExt, lWorkdir})
        label->setTextFormat(Qt::PlainText);

    cbContinue =
        named(new QCheckBox(QStringLiteral("Continue on second  EVO"), tsOption), "cbContinue");
    cbContinue->setGeometry(3, 83, 141, 17);
    cbContinue->setToolTip(QStringLiteral("Demux continues on FEATURE_2.EVO if exists"));
    cbContinue->setChecked(true);

    cbFastCheck =
        named(new QCheckBox(QStringLiteral("Fast EVO checking"), tsOption), "cbFastCheck");
    cbFastCheck->setGeometry(3, 106, 112, 17);
    cbFastCheck->setToolTip(QStringLiteral("Read EVO checks only the first 1 MB of the file"));
    cbFastCheck->setChecked(true);

    cbWriteChapters =
        optionBox(tsOption, "cbWriteChapters", "Write chapter files",
                  "Write the title's chapters next to the streams", {166, 83, 141, 17}, true);
    cbDelayNames =
        optionBox(tsOption, "cbDelayNames", "Delay in file names",
                  "Put each audio stream's delay into its file name", {166, 106, 141, 17}, false);
    cbLpcmWav = optionBox(tsOption, "cbLpcmWav", "LPCM as WAV", "Write LPCM audio as WAV files",
                          {3, 129, 141, 17}, false);
    cbCodecExt = optionBox(tsOption, "cbCodecExt", "Extension by codec",
                           "Name each file after its codec", {166, 129, 141, 17}, false);
    cbMakeMkv =
        optionBox(tsOption, "cbMakeMkv", "Make an MKV file",
                  "Put the streams, chapters and delays into one Matroska file with mkvmerge",
                  {3, 152, 141, 17}, false);
    cbSubPgs = optionBox(tsOption, "cbSubPgs", "Subtitles as PGS",
                         "Write subtitles as Blu-ray PGS files that players and mkvmerge read",
                         {166, 152, 141, 17}, true);
}

void TfMain::createStatusBar(const QFont& font)
{
    StatusBar = named(new QStatusBar(this), "StatusBar");
    StatusBar->setFont(font);
    StatusBar->setSizeGripEnabled(true);
    anchors_.add(StatusBar, kAnchorLeft | kAnchorRight | kAnchorBottom, {0, 325, 362, 21});
    for (int panel = 0; panel < 2; ++panel) {
        auto* label = new QLabel(StatusBar);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(panel));
        label->setTextFormat(Qt::PlainText);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        panels_[panel] = label;
    }
    panels_[0]->setText(QStringLiteral(" Ready"));
    panels_[0]->setFixedWidth(panelWidths_[0]);
    panels_[1]->setText(QStringLiteral(" Select or drop an EVO file to demux"));
    // The last panel reaches the right end of the bar whatever its width value.
    panels_[1]->setMinimumWidth(0);
    StatusBar->addWidget(panels_[0]);
    StatusBar->addWidget(panels_[1], 1);
}

void TfMain::setTabOrder()
{
    // The window's own controls in their tab order; the page control's pages come in between
    // with their controls in page order.
    QList<QWidget*> chain{eEVOfile, bCheck, eXPLfile, bDemux, PageControl, mMessage};
    for (QCheckBox* box : entryBoxes_)
        chain.append(box);
    chain << tvXPL << mXPL << cbContinue << eAudioExt << eVideoExt << eWorkdir << cbFastCheck
          << cbWriteChapters << cbDelayNames << cbLpcmWav << cbCodecExt << cbMakeMkv << cbSubPgs
          << bReadXPL << bCancel << bbEVO << bbXPL;
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TfMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    anchors_.apply(event->size());
}

QMargins TfMain::frameMargins() const
{
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    return {client.left() - frame.left(), client.top() - frame.top(),
            frame.right() - client.right(), frame.bottom() - client.bottom()};
}

QRect TfMain::normalFrame() const
{
    if (isMinimized() || isMaximized())
        return normalGeometry().marginsAdded(frameMargins());
    return frameGeometry();
}

void TfMain::setNormalFrame(const QRect& frame)
{
    placeFrame(frame);
    // Shown but not framed yet: the window manager is still to put its frame around the
    // window (and to move it by the frame's margins), or there is none. Either way the frame
    // is placed again if margins turn up.
    pendingFrame_.reset();
    if (isVisible() && frameMargins().isNull())
        pendingFrame_ = frame;
}

void TfMain::placeFrame(const QRect& frame)
{
    const QMargins margins = frameMargins();
    // Qt's minimum is a client size and may exceed a stored frame less a wide frame's margins;
    // resize() then keeps the minimum, and the next save stores that frame.
    resize(frame.width() - margins.left() - margins.right(),
           frame.height() - margins.top() - margins.bottom());
    move(frame.topLeft());
}

// Runs on the window's moves, resizes, state changes, activation and paints: the first of
// them after the window manager has framed the window places the frame again, with the
// margins now known. A maximised or minimised window waits for the normal state.
void TfMain::placePendingFrame()
{
    if (!pendingFrame_ || windowState() != Qt::WindowNoState || frameMargins().isNull())
        return;
    const QRect frame = *pendingFrame_;
    pendingFrame_.reset();
    placeFrame(frame);
}

int TfMain::treeWidth() const
{
    return splXPL->treeWidth();
}

void TfMain::setTreeWidth(int width)
{
    splXPL->setTreeWidth(width);
}

QString TfMain::panelText(int panel) const
{
    return panels_[panel]->text();
}

void TfMain::log(const std::string& text)
{
    mMessage->appendPlainText(fromBytes(text));
}

void TfMain::slog(const std::string& text, std::uint8_t panel)
{
    if (panel > 1)
        return;
    const QString shown = u' ' + fromBytes(text);
    panels_[panel]->setText(shown);
    // Measured on the bar's own font, with one letter to spare.
    const int width = QFontMetrics(StatusBar->font()).horizontalAdvance(shown + u'a');
    panelWidths_[panel] = width;
    if (panel == 0)
        panels_[0]->setFixedWidth(width);
    StatusBar->repaint();
}
