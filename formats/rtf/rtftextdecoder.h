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
    // Where the text of a block of the file begins in the output: the text
    // from output offset `output` on comes from block `block` (source offset
    // divided by the block size) or a later one. Recorded in output order.
    struct BlockStart {
        qint64 block;
        qint64 output;
    };

    RtfTextDecoder();
    ~RtfTextDecoder();
    RtfTextDecoder(const RtfTextDecoder&) = delete;
    RtfTextDecoder& operator=(const RtfTextDecoder&) = delete;

    // Starts a new file.
    void reset();
    // Decodes the next bytes of the file: appends their text to out and,
    // when a block size is set, the start of each block their text reaches
    // to starts. Offsets count from the start of the file and of its whole
    // output.
    void feed(const char* data, std::size_t length, std::string& out, std::vector<BlockStart>& starts);
    // Ends the file: appends what was held back (a run of escaped bytes).
    void finish(std::string& out, std::vector<BlockStart>& starts);

    // The size of the blocks whose starts feed() records; 0 (the default)
    // records none. Holds until changed.
    void setSourceBlockSize(qint64 size);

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

    // The block of the file that output offset `at` comes from, by the
    // block starts recorded up to it (0 before the first).
    static qint64 blockOf(const std::vector<BlockStart>& starts, qint64 at);

private:
    struct State;
    std::unique_ptr<State> m_state;
    qint64 m_outputSize = 0;
};

#endif
