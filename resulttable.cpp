#include "resulttable.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>

namespace {

// Where column 0's item keeps the link's target.
constexpr int kLinkTargetRole = Qt::UserRole;
// How long one slice of appending should take, and the bounds of the number
// of rows it appends. Each slice grows the table once: every growth makes the
// view lay out again and measure its row header, whatever the rows added.
constexpr qint64 kSliceNanoseconds = 8'000'000;
constexpr int kFewestRowsPerSlice = 64;
constexpr int kMostRowsPerSlice = 16384;

// One field of a tab-separated line: quoted when it holds a tab, a line
// break or a quote, as spreadsheets write and read it.
QString separatedField(const QString& text)
{
    if (!text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('"')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

ResultTable::ResultTable(QTableWidget* table, QObject* linkReceiver, const char* linkSlot)
    : QObject(table)
    , m_table(table)
    , m_viewport(table->viewport())
    , m_linkReceiver(linkReceiver)
    , m_linkSlot(linkSlot)
{
    m_sliceTimer.setSingleShot(true);
    m_sliceTimer.setInterval(0);
    connect(&m_sliceTimer, &QTimer::timeout, this, &ResultTable::appendSlice);

    // Whatever changes which rows are in view changes which rows need a label.
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ResultTable::updateLinkLabels);
    connect(m_table->verticalHeader(), &QHeaderView::sectionResized, this,
            &ResultTable::updateLinkLabels);
    m_viewport->installEventFilter(this);
    m_table->installEventFilter(this);
}

void ResultTable::append(const QString& filePath, const QStringList& keywords)
{
    m_pending.append({filePath, keywords});
    if (!m_sliceTimer.isActive())
        m_sliceTimer.start();
}

QString ResultTable::reportedPath(int row) const
{
    const QTableWidgetItem* item = m_table->item(row, 0);
    return item ? item->data(kLinkTargetRole).toString() : QString();
}

QString ResultTable::selectedRowsAsText() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (int row : qAsConst(rows)) {
        const QTableWidgetItem* keywords = m_table->item(row, 1);
        const QTableWidgetItem* path = m_table->item(row, 2);
        lines.append(separatedField(QFileInfo(reportedPath(row)).fileName()) + QLatin1Char('\t')
                     + separatedField(keywords ? keywords->text() : QString()) + QLatin1Char('\t')
                     + separatedField(path ? path->text() : QString()));
    }
    return lines.join(QLatin1Char('\n'));
}

bool ResultTable::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == m_viewport) {
        updateLinkLabels();
    } else if (watched == m_table && event->type() == QEvent::KeyPress
               && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        // Whole rows, not the current cell's text that the view would copy.
        QApplication::clipboard()->setText(selectedRowsAsText());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ResultTable::appendSlice()
{
    QElapsedTimer clock;
    clock.start();
    const int count = std::min(m_rowsPerSlice, m_pending.size() - m_nextPending);
    appendRows(count);
    // The next full slice is sized by this one's pace; a short slice (the
    // queue ran dry) says little about the pace and changes nothing.
    if (count == m_rowsPerSlice) {
        const qint64 spent = std::max<qint64>(clock.nsecsElapsed(), 1);
        m_rowsPerSlice = int(std::clamp<qint64>(count * kSliceNanoseconds / spent,
                                                kFewestRowsPerSlice, kMostRowsPerSlice));
    }
    if (m_nextPending == m_pending.size()) {
        m_pending.clear();
        m_nextPending = 0;
    } else {
        m_sliceTimer.start();
    }
    updateLinkLabels();
}

void ResultTable::appendRows(int count)
{
    const int first = m_table->rowCount();
    m_appendingRows = true;
    m_table->setRowCount(first + count);
    for (int row = first; row < first + count; ++row) {
        const Match match = std::move(m_pending[m_nextPending++]);
        // The rows share their strings where they are equal: the path and
        // the link target are one string on most systems, and the rows of a
        // search mostly hold the same few keyword texts.
        QString target = QFileInfo(match.filePath).filePath();
        if (target == match.filePath)
            target = match.filePath;
        if (match.keywords != m_lastKeywords) {
            m_lastKeywords = match.keywords;
            m_lastKeywordText = match.keywords.join(QLatin1Char(','));
        }

        auto* linkItem = new QTableWidgetItem();
        linkItem->setData(kLinkTargetRole, target);
        auto* keywordItem = new QTableWidgetItem();
        keywordItem->setText(m_lastKeywordText);
        auto* pathItem = new QTableWidgetItem();
        pathItem->setText(QDir::toNativeSeparators(match.filePath));

        m_table->setItem(row, 0, linkItem);
        m_table->setItem(row, 1, keywordItem);
        m_table->setItem(row, 2, pathItem);
    }
    m_appendingRows = false;
}

void ResultTable::updateLinkLabels()
{
    if (m_appendingRows)
        return; // appendSlice updates them once the rows are complete
    int first = -1;
    int last = -1;
    const int height = m_table->viewport()->height();
    if (height > 0 && m_table->rowCount() > 0) {
        first = m_table->rowAt(0);
        last = m_table->rowAt(height - 1);
        if (first >= 0 && last < 0)
            last = m_table->rowCount() - 1; // the rows end above the bottom
    }

    for (auto it = m_labels.begin(); it != m_labels.end();) {
        if (first >= 0 && it.key() >= first && it.key() <= last) {
            ++it;
            continue;
        }
        // Hidden at once: the view deletes it later, and a stale label must
        // not be painted at its old place until then.
        it.value()->hide();
        m_table->removeCellWidget(it.key(), 0);
        it = m_labels.erase(it);
    }
    if (first < 0)
        return;
    for (int row = first; row <= last; ++row) {
        if (m_labels.contains(row))
            continue;
        QLabel* label = makeLinkLabel(row);
        m_table->setCellWidget(row, 0, label);
        m_labels.insert(row, label);
    }
}

QLabel* ResultTable::makeLinkLabel(int row) const
{
    const QString target = reportedPath(row);
    // Name and target are escaped: a file name is text, never markup.
    auto* label = new QLabel();
    label->setText(QStringLiteral("<a href=\"") + target.toHtmlEscaped() + QStringLiteral("\">")
                   + QFileInfo(target).fileName().toHtmlEscaped() + QStringLiteral("</a>"));
    // A right click on the link opens the row's menu, not the label's own.
    label->setContextMenuPolicy(Qt::NoContextMenu);
    connect(label, SIGNAL(linkActivated(QString)), m_linkReceiver, m_linkSlot.constData());
    return label;
}
