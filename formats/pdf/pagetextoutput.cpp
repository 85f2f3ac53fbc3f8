#include "formats/pdf/pagetextoutput.h"

#include "formats/common/readbudget.h"

#include <time.h>

namespace formats {

namespace {

qint64 nanosecondsOf(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

PageTextOutput::PageTextOutput(std::function<bool()> interrupted)
    : TextOutputDev(&PageTextOutput::appendText, this, false, 0, false)
    , m_interruptedCallback(std::move(interrupted))
{
    // Pages are told apart by the caller, not by a form feed.
    setTextPageBreaks(false);
}

void PageTextOutput::beginPage()
{
    m_text.clear();
    m_cutReason.clear();
    m_interrupted = false;
    m_characters = 0;
    m_calls = 0;
    m_startNanoseconds = nanosecondsOf(CLOCK_THREAD_CPUTIME_ID);
    m_startWallNanoseconds = nanosecondsOf(CLOCK_MONOTONIC);
}

void PageTextOutput::appendText(void* device, const char* text, int length)
{
    static_cast<PageTextOutput*>(device)->m_text.append(text, length);
}

bool PageTextOutput::spent()
{
    if (!m_cutReason.isEmpty())
        return true;
    const ReadLimits& limits = readLimits();
    if (readInterrupted()) {
        m_interrupted = true;
        m_cutReason = budgetreason::interrupted();
    } else if (m_characters > limits.pdfPageCharacters) {
        m_cutReason = budgetreason::pageHoldsTooMuchText();
    } else if (++m_calls % 64 == 0) {
        if (m_interruptedCallback && m_interruptedCallback()) {
            m_interrupted = true;
            m_cutReason = budgetreason::interrupted();
        } else {
            // The thread's CPU clock is a system call; the monotonic clock is
            // not. A thread spends no more CPU time than the time that
            // passes, so the CPU clock is read only once that time is past
            // the budget.
            const qint64 budget = limits.pdfPageMilliseconds * 1000000;
            if (nanosecondsOf(CLOCK_MONOTONIC) - m_startWallNanoseconds > budget
                && nanosecondsOf(CLOCK_THREAD_CPUTIME_ID) - m_startNanoseconds > budget)
                m_cutReason = budgetreason::pageTakesTooLong();
        }
    }
    return !m_cutReason.isEmpty();
}

bool PageTextOutput::abortCheck(void* device)
{
    return static_cast<PageTextOutput*>(device)->spent();
}

bool PageTextOutput::drawAnnotation(Annot*, void* device)
{
    return !static_cast<PageTextOutput*>(device)->spent();
}

void PageTextOutput::drawChar(GfxState* state, double x, double y, double dx, double dy, double originX,
                              double originY, CharCode code, int bytes, const Unicode* unicode,
                              int unicodeLength)
{
    if (spent())
        return;
    m_characters += unicodeLength > 0 ? unicodeLength : 1;
    TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, code, bytes, unicode, unicodeLength);
}

} // namespace formats
