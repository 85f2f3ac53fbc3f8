#ifndef RTFCONTROLWORDS_H
#define RTFCONTROLWORDS_H

// What a control word does to the text a rich-text file shows.
enum class RtfWord {
    Other, Hidden, FontTable, Binary, Font, Charset, FontCodePage, Unicode, FallbackCount,
    AnsiCodePage, Mac, Pc, Pca, Character,
};

struct RtfWordMeaning {
    RtfWord word = RtfWord::Other;
    char32_t character = 0;
};

// The meaning of the control word of `length` letters at `word` (Other for
// one that means nothing here).
RtfWordMeaning rtfControlWord(const char* word, int length);

#endif
