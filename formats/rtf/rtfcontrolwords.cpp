/*
 * Looks up what an RTF control word means for the shown text. A table built once chains its words
 * by length and first letter, so a lookup walks one short chain and compares the remaining
 * letters. Words that are not in the table come back as Other, and matching is case-sensitive.
 */
#include "formats/rtf/rtfcontrolwords.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The words that mean something here, by length and first letter: a control
// word is told from a few candidates of its length and letter, compared
// whole, without hashing it (rich text is mostly control words).
class WordTable
{
public:
    WordTable()
    {
        // Zero is a valid entry index, so empty chains need -1; this has to run before the first
        // add.
        std::fill(&m_first[0][0], &m_first[0][0] + (kLongestName + 1) * 52, -1);
        // Destinations whose groups hold no text that the document shows.
        for (const char* hidden :
             {"aftnsep", "aftnsepc", "atnauthor", "atndate", "atnid", "atnref", "atntime",
              "bkmkend", "bkmkstart", "colorschememapping", "colortbl", "datastore", "docvar",
              "falt", "ffname", "fldinst", "filetbl", "formfield", "ftnsep", "ftnsepc",
              "generator", "info", "latentstyles", "listoverridetable", "listtable", "mmathPr",
              "nonshppict", "objclass", "objdata", "objname", "pgdsctbl", "pict", "pn", "pnseclvl",
              "protusertbl", "revtbl", "rsidtbl", "rxe", "sp", "stylesheet", "tc", "template",
              "themedata", "txe", "userprops", "wgrffmtfilter", "xe", "xmlnstbl"})
            add(hidden, {RtfWord::Hidden, 0});
        add("fonttbl", {RtfWord::FontTable, 0});
        add("bin", {RtfWord::Binary, 0});
        add("f", {RtfWord::Font, 0});
        add("fcharset", {RtfWord::Charset, 0});
        add("cpg", {RtfWord::FontCodePage, 0});
        add("u", {RtfWord::Unicode, 0});
        add("uc", {RtfWord::FallbackCount, 0});
        add("ansicpg", {RtfWord::AnsiCodePage, 0});
        add("mac", {RtfWord::Mac, 0});
        add("pc", {RtfWord::Pc, 0});
        add("pca", {RtfWord::Pca, 0});
        const std::pair<const char*, char32_t> characters[] = {
            {"par", U'\n'},      {"line", U'\n'},     {"sect", U'\n'},      {"page", U'\n'},
            {"row", U'\n'},      {"tab", U'\t'},      {"cell", U'\t'},      {"nestcell", U'\t'},
            {"emdash", 0x2014},  {"endash", 0x2013},  {"emspace", 0x2003},  {"enspace", 0x2002},
            {"qmspace", 0x2005}, {"bullet", 0x2022},  {"lquote", 0x2018},   {"rquote", 0x2019},
            {"ldblquote", 0x201c}, {"rdblquote", 0x201d},
        };
        for (const auto& entry : characters)
            add(entry.first, {RtfWord::Character, entry.second});
    }

    RtfWordMeaning meaningOf(const char* word, int length) const
    {
        // Must come before word[0] is read and before length indexes m_first; longer names cannot
        // be in the table.
        if (length <= 0 || length > kLongestName)
            return RtfWordMeaning();
        const int letter = letterIndex(word[0]);
        // For "par" this starts at m_first[3][15] and meets "par", then "pca", which was added
        // earlier.
        for (int i = m_first[length][letter]; i >= 0; i = m_entries[std::size_t(i)].next) {
            const Entry& entry = m_entries[std::size_t(i)];
            int k = 1; // the first letters are equal
            // The word needs no terminating zero: entries in this chain have exactly `length`
            // letters, so neither side is read past its end.
            while (k < length && entry.name[k] == word[k])
                ++k;
            if (k == length)
                return entry.meaning;
        }
        return RtfWordMeaning();
    }

private:
    // Bounds the rows of m_first. add does not check it, so raise it before adding a longer name.
    static constexpr int kLongestName = 20;
    struct Entry {
        const char* name;
        RtfWordMeaning meaning;
        int next; // the next entry of the same length and letter, -1 at the end
    };

    // a-z, then A-Z.
    static int letterIndex(char c) { return c >= 'a' ? c - 'a' : 26 + (c - 'A'); }

    // Puts the entry at the head of its chain. The name's pointer is kept, not its text, so it
    // must outlive the table, as string literals do.
    void add(const char* name, RtfWordMeaning meaning)
    {
        const int length = int(std::strlen(name));
        // Refers into m_first, not m_entries, so it stays valid when push_back reallocates.
        int& first = m_first[length][letterIndex(name[0])];
        m_entries.push_back({name, meaning, first});
        first = int(m_entries.size()) - 1;
    }

    int m_first[kLongestName + 1][52];
    std::vector<Entry> m_entries;
};

} // namespace

RtfWordMeaning rtfControlWord(const char* word, int length)
{
    // Built on the first call, which C++ makes thread-safe, and only read afterwards.
    static const WordTable table;
    return table.meaningOf(word, length);
}

