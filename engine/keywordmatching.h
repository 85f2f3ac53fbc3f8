#ifndef KEYWORDMATCHING_H
#define KEYWORDMATCHING_H

#include <QString>
#include <QStringList>
#include <QVariant>

// The keyword rules shared by the readers: a keyword is found as a plain
// substring of a unit of text, and recorded once, as typed.
namespace keywordmatching {

// Appends the keyword as typed unless an equal string is already recorded.
void recordFound(QStringList& keywordsFound, const QString& keyword);

// The office readers' test: both sides lower-cased (QString::toLower), then a
// case-sensitive substring search. The caller lowers each keyword once per
// file (loweredKeywords) and each unit once for all keywords (lowerInto,
// lowerInPlace).
bool occursInLowered(const QString& loweredUnit, const QString& loweredKeyword);

// The keywords, each lower-cased by QString::toLower, in the same order.
QStringList loweredKeywords(const QStringList& keywords);

// Writes text lower-cased by QString::toLower into buffer, reusing the
// buffer's storage from one unit to the next.
void lowerInto(const QString& text, QString& buffer);

// lowerInto for a value read from an automation object, taken as text as
// QVariant::toString gives it; a string value is read where it lies.
void lowerInto(const QVariant& value, QString& buffer);

// Lower-cases text in place, as QString::toLower does.
void lowerInPlace(QString& text);

} // namespace keywordmatching

#endif
