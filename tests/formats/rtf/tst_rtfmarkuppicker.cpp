// The picker of the bytes the skip check looks at: 16 bytes at a time it
// picks exactly the bytes that it picks byte by byte, on random rich text for
// random keyword tables, on the fixtures and, where DORVALE_RTF_TREE names a
// folder (the benchmark's tree, say), on every .rtf under it.
#include "formats/rtf/rtfmarkuppicker.h"

#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include <random>

namespace {

// Every block of the file, as the check walks it, for each block start
// from 0 to 63 so that every byte meets every lane; the first difference.
QString firstDifference(const RtfMarkupPicker& picker, const QByteArray& file)
{
    const auto* data = reinterpret_cast<const unsigned char*>(file.constData());
    const auto length = std::size_t(file.size());
    for (std::size_t from = 0; from < 64 && from < length; ++from)
        for (std::size_t block = from; block < length; block += 64) {
            const std::size_t count = std::min<std::size_t>(64, length - block);
            const std::uint64_t wide = picker.pick(data, block, count, length);
            const std::uint64_t narrow = picker.pickByteByByte(data, block, count, length);
            if (wide != narrow)
                return QStringLiteral("block at %1 of %2: %3 against %4")
                    .arg(block).arg(length).arg(wide, 16, 16, QLatin1Char('0')).arg(narrow, 16, 16, QLatin1Char('0'));
        }
    return {};
}

std::array<unsigned char, 256> beforeTable(const QByteArray& keywordBytes)
{
    std::array<unsigned char, 256> before{};
    for (const char c : keywordBytes)
        before[static_cast<unsigned char>(c)] = 1;
    return before;
}

} // namespace

class RtfMarkupPickerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void picksAsByteByByteOnRandomText()
    {
        // Markup, the letters and digits of escapes, bytes above ASCII and
        // the keyword letters, so that every kind of pick occurs often.
        const QByteArray alphabet("\\\\\\{}\r\n'ubacfinpUBA09-?* ezZqQ\x80\xe9\xff\x7f\x01");
        std::mt19937 random(20270103);
        for (int round = 0; round < 3000; ++round) {
            QByteArray keywordBytes;
            for (int k = 0, n = int(random() % 12); k < n; ++k)
                keywordBytes.append(char(0x20 + random() % 0x5f));
            if (round % 7 == 0)
                keywordBytes.append(alphabet.mid(int(random() % alphabet.size()), 4));
            RtfMarkupPicker picker;
            picker.setTables(beforeTable(keywordBytes), round % 2 == 1);
            QByteArray file;
            for (int i = 0, n = int(random() % 400); i < n; ++i)
                file.append(alphabet[int(random() % alphabet.size())]);
            const QString difference = firstDifference(picker, file);
            QVERIFY2(difference.isEmpty(), qPrintable(difference + QLatin1String(" for ") + QString::fromLatin1(file.toHex())));
        }
    }

    void picksAsByteByByteOnFiles()
    {
        QStringList folders{QStringLiteral(DORVALE_TEST_DATA "/rtf")};
        if (!qEnvironmentVariableIsEmpty("DORVALE_RTF_TREE"))
            folders.append(qEnvironmentVariable("DORVALE_RTF_TREE"));
        // The benchmark's keywords, exact and caseless, and a table of every
        // printable byte.
        QByteArray printable;
        for (int c = 0x20; c < 0x7f; ++c)
            printable.append(char(c));
        const QList<QPair<QByteArray, bool>> tables{
            {"Zanzibar4quetzalcoat", false}, {"ZzanzibAr4QUEtzalcoat", true}, {printable, false}};
        int files = 0;
        for (const QString& folder : folders) {
            QDirIterator it(folder, {QStringLiteral("*.rtf")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                QVERIFY(file.open(QIODevice::ReadOnly));
                const QByteArray bytes = file.readAll();
                ++files;
                for (const auto& table : tables) {
                    RtfMarkupPicker picker;
                    picker.setTables(beforeTable(table.first), table.second);
                    const QString difference = firstDifference(picker, bytes);
                    QVERIFY2(difference.isEmpty(), qPrintable(file.fileName() + QLatin1String(": ") + difference));
                }
            }
        }
        QVERIFY(files > 0);
        qInfo("%d files", files);
    }

    void classifiesWideWhereTheProcessorCan()
    {
#if defined(__x86_64__)
        if (!__builtin_cpu_supports("ssse3"))
            QSKIP("no SSSE3 on this processor");
        RtfMarkupPicker picker;
        picker.setTables(beforeTable("ab"), false);
        QVERIFY(picker.wide());
        // A byte above ASCII before a keyword byte is not told 16 at a time.
        picker.setTables(beforeTable("\xe9" "b"), false);
        QVERIFY(!picker.wide());
#else
        QSKIP("byte by byte off x86");
#endif
    }
};

QTEST_GUILESS_MAIN(RtfMarkupPickerTest)
#include "tst_rtfmarkuppicker.moc"
