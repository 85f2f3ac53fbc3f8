#ifndef RTFTEXTDECODER_H
#define RTFTEXTDECODER_H

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Streams the text that a rich-text file shows out of its bytes, as UTF-8:
// control words are dropped, groups of destinations that are not text (font
// and colour tables, style sheets, document information, pictures, field
// instructions, every "\*" destination) are skipped, "\'hh" is decoded by the
// document's code page ("\ansicpgN", Windows-1252 when it names none), "\uN"
// becomes its Unicode character (its fallback characters are dropped), and
// paragraph, line and cell ends become line breaks and tabs. The bytes may
// come in pieces of any size; a control word cut by a piece goes on in the next.
class RtfTextDecoder
{
public:
    // Where a piece of the output came from: from output offset `output` on,
    // the text was copied byte for byte from source offset `source` on
    // (linear), or decoded from the escape or run of escapes at `source`.
    struct Anchor {
        qint64 output;
        qint64 source;
        bool linear;
    };

    RtfTextDecoder();
    ~RtfTextDecoder();
    RtfTextDecoder(const RtfTextDecoder&) = delete;
    RtfTextDecoder& operator=(const RtfTextDecoder&) = delete;

    // Starts a new file.
    void reset();
    // Decodes the next bytes of the file: appends their text to out and an
    // anchor for each piece of it to anchors. Offsets count from the start of
    // the file and of its whole output.
    void feed(const char* data, std::size_t length, std::string& out, std::vector<Anchor>& anchors);
    // Ends the file: appends what was held back (a run of escaped bytes).
    void finish(std::string& out, std::vector<Anchor>& anchors);

    // For a search that needs only the matches the raw bytes do not hold:
    // of each run of plain text copied from the file, keep only the first and
    // the last `bytes` bytes and put one 0xFF byte (never part of UTF-8) for
    // the middle. A word of at most bytes + 1 bytes that crosses an edge of
    // the run is still found; one inside the run stands in the file as it is.
    // -1 (the default) keeps every run whole. Holds until changed.
    void setPlainRunContext(int bytes);

    // Bytes of output so far.
    qint64 outputSize() const { return m_outputSize; }

    // The whole visible text of a rich-text file held in memory.
    static QString visibleText(const QByteArray& rtf);

    // The source offset of output offset `at`, from the anchors (sorted by
    // output offset, the first one at or before `at`).
    static qint64 sourceOffsetOf(const std::vector<Anchor>& anchors, qint64 at);

private:
    struct State;
    std::unique_ptr<State> m_state;
    qint64 m_outputSize = 0;
};

#endif
