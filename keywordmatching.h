#ifndef KEYWORDMATCHING_H
#define KEYWORDMATCHING_H

#include <QString>
#include <QStringList>

// The keyword rules shared by the readers: a keyword is found as a plain
// substring of a unit of text, and recorded once, as typed.
namespace keywordmatching {

// Appends the keyword as typed unless an equal string is already recorded.
void recordFound(QStringList& keywordsFound, const QString& keyword);

// The office readers' test: both sides lower-cased (QString::toLower), then a
// case-sensitive substring search. The caller passes the lower-cased unit so
// that a unit is lowered once for all keywords.
bool occursInLoweredUnit(const QString& loweredUnit, const QString& keyword);

} // namespace keywordmatching

#endif
