/*
 * Turns one listed file into the bytes of its output record and keeps no state between calls.
 * formatRecord() picks the form: a JSON line from formatJson(), a bare path, or a path with its
 * keywords and perhaps their locations. Counts and locations are matched to keywords by index.
 */
#include "cli/resultprinter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextCodec>

namespace cli {

namespace {

bool isValidUtf8(const QByteArray& bytes)
{
    // The state counts invalid bytes and also a sequence cut off at the end, such as a name ending
    // in the byte C3; either makes the name invalid.
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// Start and length count QString's UTF-16 units, not bytes of the UTF-8 output: a character beyond
// U+FFFF before the match adds 2.
QByteArray jsonLocation(const keywordsearch::Location& location)
{
    return QByteArrayLiteral("{\"where\":") + jsonString(location.where)
        + QByteArrayLiteral(",\"snippet\":") + jsonString(location.snippet)
        + QByteArrayLiteral(",\"match_start\":") + QByteArray::number(location.matchStart)
        + QByteArrayLiteral(",\"match_length\":") + QByteArray::number(location.matchLength) + '}';
}

QByteArray formatJson(const ListedFile& file)
{
    QByteArray record("{");
    // JSON text must be Unicode, so a record holds either "path" or "path_base64", never both.
    // Base64 has no character that needs escaping.
    if (isValidUtf8(file.path))
        record += QByteArrayLiteral("\"path\":") + jsonString(QString::fromUtf8(file.path));
    else
        record += QByteArrayLiteral("\"path_base64\":\"") + file.path.toBase64() + '"';
    if (!file.member.isEmpty())
        record += QByteArrayLiteral(",\"member\":")
            + QJsonDocument(QJsonArray::fromStringList(file.member)).toJson(QJsonDocument::Compact);
    record += QByteArrayLiteral(",\"keywords\":")
        + QJsonDocument(QJsonArray::fromStringList(file.keywords)).toJson(QJsonDocument::Compact);
    if (!file.counts.isEmpty()) {
        record += QByteArrayLiteral(",\"counts\":[");
        for (int i = 0; i < file.counts.size(); ++i)
            record += (i ? "," : "") + QByteArray::number(file.counts.at(i));
        record += ']';
    }
    // One inner array per keyword, in keyword order; a keyword without places gives [] so that
    // later ones keep their index.
    if (!file.locations.isEmpty()) {
        record += QByteArrayLiteral(",\"locations\":[");
        for (int i = 0; i < file.locations.size(); ++i) {
            record += i ? ",[" : "[";
            const QVector<keywordsearch::Location>& places = file.locations.at(i);
            for (int j = 0; j < places.size(); ++j)
                record += (j ? "," : "") + jsonLocation(places.at(j));
            record += ']';
        }
        record += ']';
    }
    return record + QByteArrayLiteral("}\n");
}

} // namespace

QByteArray jsonString(const QString& text)
{
    // A one-element array, compact, is ["..."]: its inside is the string.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Cuts off the two brackets and leaves the quotes and escapes: ["a\"b"] becomes "a\"b".
    return array.mid(1, array.size() - 2);
}

QByteArray shownPath(const QByteArray& path, const QStringList& member)
{
    QByteArray shown = path;
    for (const QString& name : member)
        shown += "//" + name.toUtf8();
    return shown;
}

QByteArray formatRecord(const ListedFile& file, const PrintStyle& style)
{
    // JSON overrules every other style, and pathsOnly below overrules counts and locations.
    if (style.json)
        return formatJson(file);
    // With nullSeparated the path and the keyword list each end in NUL, so a record without
    // locations is read as a pair.
    const char separator = style.nullSeparated ? '\0' : '\t';
    const char end = style.nullSeparated ? '\0' : '\n';
    if (style.pathsOnly)
        return shownPath(file.path, file.member) + end;
    QByteArray record = shownPath(file.path, file.member) + separator;
    for (int i = 0; i < file.keywords.size(); ++i) {
        if (i)
            record += ',';
        record += file.keywords.at(i).toUtf8();
        if (style.counts && i < file.counts.size())
            record += '=' + QByteArray::number(file.counts.at(i));
    }
    record += end;
    if (!style.locations)
        return record;
    for (int i = 0; i < file.keywords.size() && i < file.locations.size(); ++i) {
        for (const keywordsearch::Location& location : file.locations.at(i)) {
            // The leading tab tells a location from a new record. Its fields stay separated by
            // tabs even with nullSeparated; only its end changes to NUL.
            record += '\t' + file.keywords.at(i).toUtf8() + '\t' + location.where.toUtf8() + '\t'
                + location.snippet.toUtf8() + end;
        }
    }
    return record;
}

} // namespace cli
