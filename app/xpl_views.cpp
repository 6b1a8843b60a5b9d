#include "app/xpl_views.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeWidget>

#include "app/text_bytes.h"

namespace korvald::app {

void MemoTagLineView::clear()
{
    memo_->clear();
}

void MemoTagLineView::hide()
{
    memo_->hide();
}

void MemoTagLineView::show()
{
    memo_->show();
}

void MemoTagLineView::append(const std::string& line)
{
    memo_->appendPlainText(fromBytes(line));
}

// Block n of the memo's document is tag line n. A run that reaches the last line also takes the
// line break before it, so that no empty line is left behind.
void MemoTagLineView::deleteLines(std::size_t first, std::size_t count)
{
    QTextDocument* document = memo_->document();
    const QTextBlock from = document->findBlockByNumber(static_cast<int>(first));
    if (!from.isValid() || count == 0)
        return;
    QTextCursor cursor(document);
    const QTextBlock after = document->findBlockByNumber(static_cast<int>(first + count));
    if (after.isValid()) {
        cursor.setPosition(from.position());
        cursor.setPosition(after.position(), QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(first == 0 ? 0 : from.position() - 1);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
}

void TreeWidgetTitleTree::clear()
{
    items_.clear();
    tree_->clear();
}

TitleTree::Node TreeWidgetTitleTree::addRoot(const std::string& text)
{
    items_.push_back(new QTreeWidgetItem(tree_, QStringList{fromBytes(text)}));
    return items_.size() - 1;
}

TitleTree::Node TreeWidgetTitleTree::addChild(Node parent, const std::string& text)
{
    items_.push_back(new QTreeWidgetItem(items_.at(parent), QStringList{fromBytes(text)}));
    return items_.size() - 1;
}

} // namespace korvald::app
