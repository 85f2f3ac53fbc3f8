// Drives the real window through one search and measures what a user feels:
// how long the rows take to appear, how long the event loop is kept from
// input, the memory the rows take, and how long closing takes.
//
//   dorvale-window-bench DIRECTORY KEYWORD ROWS [--close-after-ms N | --idle]
//                        [--dialog]
//
// It starts the window as the program does (WindowProgram, shown maximised),
// fills the directory and keyword fields, clicks Search and watches:
//   - a probe timer fires every 10 ms; each late firing is the time the event
//     loop could not answer input (a click, Cancel, a close). The largest and
//     the 99th-percentile delay are printed;
//   - "search" ends when the button reads Search again (the worker's
//     finished()); "rows" when the table holds ROWS rows;
//   - resident memory before the search and once the rows are in.
// Then it closes the window (after the rows, N ms into the search, or with
// --idle half a second after start without searching; with --dialog the
// directory is first chosen in the directory dialog, as a user does) and
// prints the wall-clock time of the close request (close_request_ms, since
// the epoch) and how long closing took inside the process; bench/window.sh
// adds the time until the process has ended.
#include "windowprogram.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

long statusKilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double percentile(std::vector<qint64> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return double(values[size_t(share * double(values.size() - 1))]);
}

} // namespace

int main(int argc, char* argv[])
{
    WindowProgram program(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: dorvale-window-bench DIRECTORY KEYWORD ROWS "
                             "[--close-after-ms N | --idle]\n");
        return 2;
    }
    const QString directory = arguments.at(1);
    const QString keyword = arguments.at(2);
    const int expectedRows = arguments.at(3).toInt();
    const int closeIndex = arguments.indexOf(QStringLiteral("--close-after-ms"));
    const int closeAfterMs = closeIndex > 0 ? arguments.value(closeIndex + 1).toInt() : -1;
    const bool idle = arguments.contains(QStringLiteral("--idle"));
    const bool useDialog = arguments.contains(QStringLiteral("--dialog"));

    MainWindow& window = program.window();
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    auto* search = window.findChild<QPushButton*>(QStringLiteral("pushButton_Search"));
    window.findChild<QLineEdit*>(QStringLiteral("lineEdit_SelectDirToSearch"))->setText(directory);
    window.findChild<QLineEdit*>(QStringLiteral("lineEdit_searchKeywordName"))->setText(keyword);

    QElapsedTimer clock;
    qint64 searchEndMs = -1;
    qint64 rowsMs = -1;
    long rssBeforeKb = 0;
    std::vector<qint64> delaysUs;
    qint64 maxDelayUs = 0;
    qint64 lastProbeUs = 0;
    const qint64 probeIntervalUs = 10000;

    QTimer probe;
    auto closeWindow = [&] {
        probe.stop(); // the table goes with the window
        const qint64 requestMs = QDateTime::currentMSecsSinceEpoch();
        std::printf("close_request_ms %lld\n", requestMs);
        std::fflush(stdout);
        QElapsedTimer closing;
        closing.start();
        window.close();
        std::printf("close_in_window_ms %.1f\n", double(closing.nsecsElapsed()) / 1e6);
        std::fflush(stdout);
    };

    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(int(probeIntervalUs / 1000));
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 nowUs = clock.nsecsElapsed() / 1000;
        const qint64 delayUs = std::max<qint64>(0, nowUs - lastProbeUs - probeIntervalUs);
        lastProbeUs = nowUs;
        delaysUs.push_back(delayUs);
        maxDelayUs = std::max(maxDelayUs, delayUs);
        if (searchEndMs < 0 && search->text() == QLatin1String("Search"))
            searchEndMs = nowUs / 1000;
        if (rowsMs < 0 && table->rowCount() >= expectedRows) {
            rowsMs = nowUs / 1000;
            probe.stop();
            std::printf("search_ms %lld\nrows_ms %lld\nrows_after_search_ms %lld\nrows %d\n",
                        searchEndMs, rowsMs, rowsMs - searchEndMs, table->rowCount());
            std::printf("probe_max_delay_ms %.1f\nprobe_p99_delay_ms %.1f\nprobes %zu\n",
                        double(maxDelayUs) / 1000, percentile(delaysUs, 0.99) / 1000, delaysUs.size());
            std::printf("rss_before_kb %ld\nrss_rows_kb %ld\nrss_peak_kb %ld\n", rssBeforeKb,
                        statusKilobytes("VmRSS:"), statusKilobytes("VmHWM:"));
            std::fflush(stdout);
            if (closeAfterMs < 0)
                QTimer::singleShot(300, closeWindow);
        }
    });

    QTimer::singleShot(500, [&] {
        if (useDialog) {
            // The dialog is modal: pick the directory from inside its loop.
            QTimer::singleShot(300, [&] {
                if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                    dialog->setDirectory(directory);
                    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                }
            });
            window.findChild<QPushButton*>(QStringLiteral("pushButton_SelectDirToSearch"))->click();
            std::printf("chosen_directory %s\n",
                        qPrintable(window.findChild<QLineEdit*>(QStringLiteral("lineEdit_SelectDirToSearch"))->text()));
        }
        if (idle) {
            closeWindow();
            return;
        }
        // The pointer rests on the table, as a user's would while watching it.
        QCursor::setPos(table->viewport()->mapToGlobal(table->viewport()->rect().center()));
        rssBeforeKb = statusKilobytes("VmRSS:");
        clock.start();
        lastProbeUs = 0;
        probe.start();
        search->click();
        if (closeAfterMs >= 0) {
            QTimer::singleShot(closeAfterMs, [&] {
                std::printf("rows_at_close %d\nsearching_at_close %d\n", table->rowCount(),
                            search->text() == QLatin1String("Cancel") ? 1 : 0);
                closeWindow();
            });
        }
    });

    const int result = program.exec();
    std::printf("exec_returned_ms %lld\n", QDateTime::currentMSecsSinceEpoch());
    std::fflush(stdout);
    return result;
}
