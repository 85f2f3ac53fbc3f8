#ifndef STATUSLINE_H
#define STATUSLINE_H

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

namespace cli {

// One line of progress on a terminal, redrawn in place: a carriage return
// and an erase-line sequence, then the new text cut to the terminal's width.
class StatusLine
{
public:
    // columns() gives the terminal's current width (0 when unknown).
    StatusLine(QIODevice* terminal, std::function<int()> columns);

    void show(const QString& text);
    // Erases the line, so that other output can be written from column 0.
    void clear();

    static QString describe(quint64 seen, quint64 selected, quint64 matched,
                            const QString& currentFile);

private:
    void write(const QByteArray& bytes);

    QIODevice* m_terminal;
    std::function<int()> m_columns;
    bool m_visible = false;
};

} // namespace cli

#endif
