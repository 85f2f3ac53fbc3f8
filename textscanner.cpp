/*
 * Builds the scanner around its own copy of the keyword list.
 */
#include "textscanner.h"

TextScanner::TextScanner(const QStringList& keywords)
    : m_keywords(keywords)
{
}

TextScanner::~TextScanner() = default;
