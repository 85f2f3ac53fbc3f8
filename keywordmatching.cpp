#include "keywordmatching.h"

namespace keywordmatching {

void recordFound(QStringList& keywordsFound, const QString& keyword)
{
    if (!keywordsFound.contains(keyword, Qt::CaseSensitive))
        keywordsFound.append(keyword);
}

bool occursInLoweredUnit(const QString& loweredUnit, const QString& keyword)
{
    return loweredUnit.indexOf(keyword.toLower(), 0, Qt::CaseSensitive) != -1;
}

} // namespace keywordmatching
