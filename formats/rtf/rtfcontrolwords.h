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

// The byte classes of the markup: the letters of a control word, the digits
// of its parameter, the hexadecimal digits of a \'hh escape (-1 for none).
inline bool rtfIsLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool rtfIsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

inline int rtfHexValue(unsigned char c)
{
    if (rtfIsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The meaning of the control word of `length` letters at `word` (Other for
// one that means nothing here).
RtfWordMeaning rtfControlWord(const char* word, int length);

#endif
