#ifndef RESULTTABLE_H
#define RESULTTABLE_H

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

class QLabel;
class QTableWidget;

// The rows of the search form's result table: one row per match, in report
// order, with the file's name as a link label in column 0, the keywords found
// in column 1 and the native path in column 2.
//
// Two things keep a table of 100,000 rows as quick as one of ten:
// - Reports are queued and appended a slice at a time (a few milliseconds of
//   work, then the event loop runs again), so a burst of reports neither
//   freezes the window nor lays out the table once per row.
// - A link label exists only while its row is in view: it is made when the
//   row scrolls into view and dropped when it leaves. Every cell widget costs
//   a widget of some 20 KB that the view moves, lays out and hit-tests on
//   each change; a few dozen of them stay cheap, 100,000 do not. The link's
//   target and text are kept in the row's column-0 item, which shows nothing.
class ResultTable : public QObject
{
    Q_OBJECT

public:
    // Each link label's linkActivated(QString) is connected to linkSlot of
    // linkReceiver (a SLOT() text).
    ResultTable(QTableWidget* table, QObject* linkReceiver, const char* linkSlot);

    // Queues a match; its row follows every row reported before it.
    void append(const QString& filePath, const QStringList& keywords);

    // The reported path of a row (the link's target), and the rows' text as
    // tab-separated name, keywords and path, one line per selected row.
    QString reportedPath(int row) const;
    QString selectedRowsAsText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Match {
        QString filePath;
        QStringList keywords;
    };

    void appendSlice();
    void appendRows(int count);
    void updateLinkLabels();
    QLabel* makeLinkLabel(int row) const;

    QTableWidget* m_table;
    QWidget* m_viewport;
    QObject* m_linkReceiver;
    QByteArray m_linkSlot;
    QVector<Match> m_pending;
    int m_nextPending = 0;
    // How many rows the next slice appends, from the pace of the last one.
    int m_rowsPerSlice = 512;
    QStringList m_lastKeywords;
    QString m_lastKeywordText;
    QTimer m_sliceTimer;
    // While rows are appended, growing the table can widen the row header
    // and resize the viewport before the new rows' items are set: the label
    // update waits for the slice to end, when every item is there.
    bool m_appendingRows = false;
    // The rows that hold a link label now, by row.
    QMap<int, QLabel*> m_labels;
};

#endif
