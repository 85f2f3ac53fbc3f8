/*
 * Draws one progress line on a terminal and erases it again. describe() makes the text, show()
 * fits it and remembers that a line is visible, and clear() erases only then; both write through
 * write(), which flushes file devices at once.
 */
#include "cli/statusline.h"

#include <QFileDevice>
#include <QIODevice>

namespace cli {

namespace {
const QByteArray kEraseLine("\r\033[K");
}

StatusLine::StatusLine(QIODevice* terminal, std::function<int()> columns)
    : m_terminal(terminal)
    , m_columns(std::move(columns))
{
}

QString StatusLine::describe(quint64 seen, quint64 selected, quint64 matched,
                             const QString& currentFile)
{
    QString text = QStringLiteral("%1 seen, %2 selected, %3 matched").arg(seen).arg(selected).arg(matched);
    if (!currentFile.isEmpty())
        text += QStringLiteral(": ") + currentFile;
    return text;
}

void StatusLine::show(const QString& text)
{
    int width = m_columns ? m_columns() : 0;
    if (width <= 0)
        width = 80;
    // One column is left free so that the cursor never wraps to a new line.
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (shown.size() > width - 1) {
        // The ellipsis takes one column: at width 80, 79 units fit whole, and 80 become 78 plus
        // the ellipsis, or 77 when the cut would split a surrogate pair.
        int cut = qMax(0, width - 2);
        if (cut > 0 && shown.at(cut - 1).isHighSurrogate())
            --cut;
        shown = shown.left(cut) + QChar(0x2026);
    }
    write(kEraseLine + shown.toUtf8());
    m_visible = true;
}

void StatusLine::clear()
{
    if (!m_visible)
        return;
    write(kEraseLine);
    m_visible = false;
}

void StatusLine::write(const QByteArray& bytes)
{
    m_terminal->write(bytes);
    if (auto* file = qobject_cast<QFileDevice*>(m_terminal))
        file->flush();
}

} // namespace cli
