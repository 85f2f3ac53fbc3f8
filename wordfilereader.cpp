#include "searchfilesthread.h"

#include "platform/customlogger/customlogger.h"
#include "engine/keywordmatching.h"

#include <new>

namespace {

// Makes room at once for the text of this many word items, of up to eight
// characters each on average (a word with the blank after it), so that a
// long text is seldom copied as it grows. Room never written costs address
// space only; a text that needs more grows as it is read.
void reserveForWords(QString& text, int wordCount)
{
    constexpr qint64 charactersPerWord = 8;
    constexpr qint64 largestRoom = qint64(1) << 25;
    const qint64 room = qMin(qint64(qMax(wordCount, 0)) * charactersPerWord, largestRoom);
    try {
        text.reserve(int(room));
    } catch (const std::bad_alloc&) {
        // Only a hint: without the room the text grows as it is read.
    }
}

} // namespace

bool searchFilesThread::parseAndSearchInWordFiles(QStringList& keywordsFound, QString filePath)
{
    const char* const reader = Q_FUNC_INFO;
    // Asked once per word item: while no flag is raised, the answer is read
    // here without a call.
    const auto stopOrSkip = [this, reader] {
        return m_flagRaised.load(std::memory_order_acquire) && stopOrSkipRequested(reader);
    };

    LOG_DEBUG() << "File Path = " << filePath << Qt::endl;

    // What the application raised while reading the file: why it did not
    // open, or the parts that could not be read. It outlives the application
    // object whose exceptions it records.
    formats::PartFailures raised;
    const std::unique_ptr<automation::AutomationObject> word =
        startApplication(QStringLiteral("Word.Application"), raised);
    automation::AutomationObject* documents = word ? word->querySubObject("Documents") : nullptr;
    if (!documents) {
        LOG_ERROR() << "Failed to initialise Documents pointer for Word files" << Qt::endl;
        emit signalWordApplicationNotInstalled();
        if (word)
            word->dynamicCall("Quit()");
        return false;
    }
    documents->writeProperty("DisplayAlerts", false);

    automation::AutomationObject* document = documents->querySubObject("Open(const QString&)", filePath);
    if (!document) {
        word->dynamicCall("Quit()");
        reportUnopenedFile(filePath, raised);
        return true;
    }

    // The texts of all word items, joined with nothing between them. A word
    // item that cannot be obtained counts as empty text.
    QString documentText;
    bool flagSeen = false;
    if (automation::AutomationObject* words = document->querySubObject("Words")) {
        const int wordCount = words->dynamicCall("Count()").toInt();
        reserveForWords(documentText, wordCount);
        for (int item = 1; item <= wordCount; ++item) {
            if (stopOrSkip()) {
                flagSeen = true;
                break;
            }
            automation::AutomationObject* wordItem = words->queryIndexed("Item(int)", item);
            if (!wordItem)
                continue;
            wordItem->appendCallResult("Text()", documentText);
            // Read once: released now so that memory stays bounded by the text.
            words->releaseSubObject(wordItem);
        }
    }

    if (!keywords.isEmpty())
        keywordmatching::lowerInPlace(documentText);
    // One pass over the text finds every keyword it holds; each keyword's
    // test then only looks the answer up.
    const std::vector<int> occurring =
        keywords.isEmpty() || flagSeen ? std::vector<int>() : officeSearch().occurringIn(documentText);
    auto next = occurring.begin();
    for (int k = 0; k < keywords.size(); ++k) {
        if (stopOrSkip() || flagSeen)
            break;
        while (next != occurring.end() && *next < k)
            ++next;
        if (next != occurring.end() && *next == k)
            keywordmatching::recordFound(keywordsFound, keywords.at(k));
    }

    document->dynamicCall("Close()");
    word->dynamicCall("Quit()");
    reportUnreadParts(filePath, raised);
    return true;
}
