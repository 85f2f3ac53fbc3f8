// The PDF reader on 15 threads at once over a folder of generated PDF files:
// every thread reads every file, in an order of its own, and finds each
// page's words. Poppler's process-wide state is shared by all of them (run
// under ThreadSanitizer by scripts/sanitizers.sh).

#include "formats/pdf/pdfdocument.h"
#include "support/pdfwriter.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace formats;

class TestPdfThreads : public QObject
{
    Q_OBJECT

private slots:
    void readersOnFifteenThreads();
};

namespace {

QString pageWord(int file, int page)
{
    return QStringLiteral("word%1x%2").arg(file).arg(page);
}

} // namespace

void TestPdfThreads::readersOnFifteenThreads()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    constexpr int files = 60;
    constexpr int pages = 3;
    QStringList paths;
    for (int file = 0; file < files; ++file) {
        QVector<TestPdfPage> content;
        for (int page = 0; page < pages; ++page) {
            TestPdfPage text{{pageWord(file, page), QStringLiteral("line two of the page")}};
            // Every third file has pages whose crop box lies outside.
            if (file % 3 == 0)
                text.cropBox = "2000 2000 2100 2100";
            content.append(text);
        }
        paths.append(dir.filePath(QStringLiteral("f%1.pdf").arg(file)));
        QVERIFY(writeTestPdf(paths.last(), content));
    }

    constexpr int threads = 15;
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int thread = 0; thread < threads; ++thread) {
        readers.emplace_back([&, thread] {
            for (int step = 0; step < files; ++step) {
                const int file = (step * 7 + thread * 11) % files;
                DocumentText document;
                QString error;
                if (!readPdfText(paths.at(file), document, error) || !document.failures.isEmpty()) {
                    ++wrong;
                    continue;
                }
                const QStringList texts = document.text.split(QLatin1Char('\f'));
                for (int page = 0; page < pages; ++page) {
                    if (!texts.value(page).contains(pageWord(file, page)))
                        ++wrong;
                }
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(TestPdfThreads)
#include "tst_pdfthreads.moc"
