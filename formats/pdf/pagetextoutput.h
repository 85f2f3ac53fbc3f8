#ifndef PAGETEXTOUTPUT_H
#define PAGETEXTOUTPUT_H

#include <QByteArray>
#include <QString>

#include <TextOutputDev.h>

#include <functional>

class Annot;

namespace formats {

// Poppler's text device, in reading order, under a budget per page: the CPU
// time the page may take (readLimits().pdfPageMilliseconds) and the number of
// characters it may hold (readLimits().pdfPageCharacters), which bounds the
// memory of its text and the time of laying it out. Once the page is past
// one, or the reading is interrupted, the page's drawing stops: the content
// stream ends at the next check (the abort callback of Poppler's drawing),
// no further form or annotation is drawn and no character is added; the
// text gathered so far is laid out and kept.
class PageTextOutput : public TextOutputDev
{
public:
    // interrupted (when set) is asked, beside readInterrupted(), whether the
    // reading is still wanted.
    explicit PageTextOutput(std::function<bool()> interrupted = {});

    // Starts the budget of the next page and clears the text of the last.
    void beginPage();
    // The text of the page drawn last, in UTF-8, lines ending "\n".
    const QByteArray& pageText() const { return m_text; }
    // Why the last page was cut short, or empty when it was drawn whole.
    QString cutReason() const { return m_cutReason; }
    bool interrupted() const { return m_interrupted; }

    // For Poppler's drawing of a page: the abort check of the content stream
    // and the choice of annotations to draw, with this device as the data.
    static bool abortCheck(void* device);
    static bool drawAnnotation(Annot* annotation, void* device);

    void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX, double originY,
                  CharCode code, int bytes, const Unicode* unicode, int unicodeLength) override;
    // Past the budget a form is handed to drawForm(), which draws nothing,
    // instead of being drawn.
    bool useDrawForm() override { return spent(); }

private:
    static void appendText(void* device, const char* text, int length);
    // Whether the page has spent its budget or is no longer wanted. The
    // clock is read once every few calls.
    bool spent();

    std::function<bool()> m_interruptedCallback;
    QByteArray m_text;
    QString m_cutReason;
    bool m_interrupted = false;
    qint64 m_startNanoseconds = 0; // the thread's CPU clock
    qint64 m_startWallNanoseconds = 0; // the monotonic clock
    qint64 m_characters = 0;
    unsigned m_calls = 0;
};

} // namespace formats

#endif
