#ifndef PDFWRITER_H
#define PDFWRITER_H

// Small PDF files for the tests, written with a correct cross-reference
// table: pages of words in a standard font, each page with its media box
// and, when given, a crop box. The page tree's /Count and the times each
// page is named in its /Kids may be made to lie.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVector>

struct TestPdfPage {
    QStringList lines;
    QByteArray mediaBox = "0 0 612 792";
    QByteArray cropBox; // none when empty
    int commentBytes = 0; // a comment of this size after the text in the content
};

struct TestPdfTree {
    QByteArray count; // the true count when empty
    int kidRepeats = 1;
};

inline QByteArray makeTestPdf(const QVector<TestPdfPage>& pages, const TestPdfTree& tree = {})
{
    QVector<QByteArray> objects{"<</Type/Catalog/Pages 2 0 R>>", QByteArray()};
    const int font = 3 + 2 * pages.size();
    QByteArray kids;
    for (int i = 0; i < pages.size(); ++i) {
        const TestPdfPage& page = pages.at(i);
        const int pageObject = 3 + 2 * i;
        for (int repeat = 0; repeat < tree.kidRepeats; ++repeat)
            kids += QByteArray::number(pageObject) + " 0 R ";
        QByteArray dictionary = "<</Type/Page/Parent 2 0 R/MediaBox[" + page.mediaBox + "]";
        if (!page.cropBox.isEmpty())
            dictionary += "/CropBox[" + page.cropBox + "]";
        dictionary += "/Resources<</Font<</F1 " + QByteArray::number(font) + " 0 R>>>>/Contents "
                      + QByteArray::number(pageObject + 1) + " 0 R>>";
        objects.append(dictionary);
        QByteArray content;
        const double y = page.mediaBox.split(' ').value(3).toDouble() - 72;
        const double x = page.mediaBox.split(' ').value(0).toDouble() + 72;
        for (int line = 0; line < page.lines.size(); ++line)
            content += "BT /F1 12 Tf " + QByteArray::number(x) + " " + QByteArray::number(y - 20 * line) + " Td ("
                       + page.lines.at(line).toLatin1() + ") Tj ET\n";
        if (page.commentBytes > 0)
            content += "%" + QByteArray(page.commentBytes, 'x') + "\n";
        objects.append("<</Length " + QByteArray::number(content.size()) + ">>stream\n" + content + "\nendstream");
    }
    objects[1] = "<</Type/Pages/Kids[" + kids + "]/Count "
                 + (tree.count.isEmpty() ? QByteArray::number(pages.size()) : tree.count) + ">>";
    objects.append("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");

    QByteArray file = "%PDF-1.4\n";
    QVector<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(file.size());
        file += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const int xref = file.size();
    file += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int offset : offsets)
        file += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    file += "trailer\n<</Size " + QByteArray::number(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n"
            + QByteArray::number(xref) + "\n%%EOF\n";
    return file;
}

inline bool writeTestPdf(const QString& path, const QVector<TestPdfPage>& pages, const TestPdfTree& tree = {})
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(makeTestPdf(pages, tree)) >= 0;
}

#endif
