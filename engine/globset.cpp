/*
 * Compiles gitignore-like globs into tokens and decides by them which entries of a walk are left
 * out. An added glob first loses its marks ("!", a leading or a trailing "/"), then its braces are
 * multiplied out into plain globs, and each of these is cut into tokens. A query goes through the
 * kept globs from the last to the first and runs a backtracking matcher over the path. The
 * tokenizer makes no checks of its own: it relies on the expansion before it to refuse unclosed
 * classes and dangling backslashes.
 */
#include "engine/globset.h"

#include <cstdint>

namespace walk {

namespace {

enum class Kind : std::uint8_t {
    Literal,         // one byte
    One,             // ?: one character, not "/"
    Star,            // *: any bytes, no "/"
    Class,           // [...]: one character of a class
    MatchAll,        // ** alone: anything
    RecursivePrefix, // **/ at the start: nothing, or anything ending in "/"
    RecursiveMiddle, // /**/: "/", or "/" anything "/"
    RecursiveSuffix, // /** at the end: "/" and anything
};

struct Range {
    char32_t first;
    char32_t last;
};

// byte counts only for a Literal, negated and ranges only for a Class. Outside a class, a
// character of several bytes becomes one Literal per byte.
struct Token {
    Kind kind = Kind::Literal;
    char byte = 0;
    bool negated = false;       // a class of what it does not hold
    std::vector<Range> ranges;  // a class's characters
};

// The character at text[at] and its length in bytes: a UTF-8 sequence as
// its code point, any other byte as itself above the code points' range, so
// that it matches only itself.
char32_t characterAt(const char* text, int length, int at, int& size)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size = 1;
    if (lead < 0x80)
        return lead;
    // The lead byte tells how many bytes follow: one from 0xc2, two from 0xe0, three from 0xf0.
    // Continuation bytes, 0xc0 and 0xc1 cannot begin a sequence. The test for 0xe0 also lets 0xf5
    // and above through, which the next check turns back.
    int extra = lead >= 0xf0 && lead < 0xf5 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc2 ? 1 : -1;
    if (lead >= 0xf5)
        extra = -1;
    if (extra < 0 || at + extra >= length)
        return 0x110000 + lead;
    // The shift leaves the lead's payload bits, 0x1f, 0x0f or 0x07. For 0xc3 0xa9 the value starts
    // as 3, and the loop makes it (3 << 6) | 0x29 = 0xe9.
    char32_t value = lead & (0x3f >> extra);
    for (int i = 1; i <= extra; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0) != 0x80)
            return 0x110000 + lead;
        value = (value << 6) | (next & 0x3f);
    }
    // Set only once the sequence has proved whole, so that a broken one is stepped over by a
    // single byte.
    size = 1 + extra;
    return value;
}

// Length of the class that opens at text[at] ("[" included, "]" included),
// or 0 when it is not closed.
int classLength(const QByteArray& text, int at)
{
    // In "[]a]" the first "]" is skipped and the one at index 3 closes, giving 4; "[]" has nothing
    // left to close it and gives 0.
    int i = at + 1;
    if (i < text.size() && (text[i] == '!' || text[i] == '^'))
        ++i;
    if (i < text.size() && text[i] == ']')
        ++i; // a "]" first is one of the class's characters
    for (; i < text.size(); ++i) {
        if (text[i] == ']')
            return i - at + 1;
    }
    return 0;
}

// Whether every range of the class text ("[a-z]") runs upwards; else the
// reason, as rg gives it.
bool rangesAreOrdered(const QByteArray& text, QString& error)
{
    int at = 1;
    const int end = text.size() - 1;
    if (at < end && (text[at] == '!' || text[at] == '^'))
        ++at;
    while (at < end) {
        int size = 1;
        const char32_t low = characterAt(text.constData(), end, at, size);
        const int lowSize = size;
        at += size;
        // A "-" makes a range only when a character follows it before the "]". In "[a-]" at + 1
        // equals end, so the "-" is read as a character of its own in the next round.
        if (at + 1 < end && text[at] == '-') {
            const char32_t high = characterAt(text.constData(), end, at + 1, size);
            if (high < low) {
                error = QStringLiteral("invalid range; '%1' > '%2'")
                            .arg(QString::fromUtf8(text.mid(at - lowSize, lowSize)),
                                 QString::fromUtf8(text.mid(at + 1, size)));
                return false;
            }
            at += 1 + size;
        }
    }
    return true;
}

// The globs that {a,b} groups stand for, as text; false with the reason for
// a group that is not closed or that holds another.
bool expandGroups(const QByteArray& glob, std::vector<QByteArray>& out, QString& error)
{
    // Groups multiply: twelve groups of two make 4096 globs and pass, a thirteenth makes 8192 and
    // is refused.
    constexpr std::size_t kMostAlternatives = 4096;
    // Holds the prefixes built so far. It starts with one empty prefix rather than none, because
    // the steps below only extend or multiply what is there.
    out.assign(1, QByteArray());
    std::vector<QByteArray> alternatives;
    bool inGroup = false;
    for (int i = 0; i < glob.size(); ++i) {
        const char c = glob[i];
        QByteArray piece(1, c);
        if (c == '\\') {
            if (i + 1 >= glob.size()) {
                error = QStringLiteral("dangling '\\'");
                return false;
            }
            // The backslash stays with its character: an escaped "{" or "," is not group syntax
            // here, and the tokenizer still sees the escape.
            piece.append(glob[++i]);
        } else if (c == '[') {
            const int length = classLength(glob, i);
            if (length == 0) {
                error = QStringLiteral("unclosed character class; missing ']'");
                return false;
            }
            if (!rangesAreOrdered(glob.mid(i, length), error))
                return false;
            piece = glob.mid(i, length);
            i += length - 1;
        } else if (c == '{') {
            if (inGroup) {
                error = QStringLiteral("nested alternate groups are not allowed");
                return false;
            }
            inGroup = true;
            alternatives.assign(1, QByteArray());
            continue;
        } else if (inGroup && c == ',') {
            alternatives.emplace_back();
            continue;
        } else if (inGroup && c == '}') {
            inGroup = false;
            // Joins every prefix with each alternative: for "a{b,c}d" the prefix "a" becomes "ab"
            // and "ac", and "d" is then added to both.
            std::vector<QByteArray> product;
            for (const QByteArray& head : out) {
                for (const QByteArray& alternative : alternatives)
                    product.push_back(head + alternative);
            }
            if (product.size() > kMostAlternatives) {
                error = QStringLiteral("too many alternatives");
                return false;
            }
            out.swap(product);
            continue;
        }
        if (inGroup)
            alternatives.back() += piece;
        else
            for (QByteArray& head : out)
                head += piece;
    }
    if (inGroup) {
        error = QStringLiteral("unclosed alternate group; missing '}'");
        return false;
    }
    return true;
}

// Cuts one glob without groups into tokens. It must come from expandGroups(): with an unclosed
// class, classLength() would give 0 and the loop would come back to the same "[" without end.
std::vector<Token> tokenize(const QByteArray& glob)
{
    std::vector<Token> tokens;
    const auto literal = [&tokens](char byte) {
        Token token;
        token.byte = byte;
        tokens.push_back(std::move(token));
    };
    const auto add = [&tokens](Kind kind) {
        Token token;
        token.kind = kind;
        tokens.push_back(std::move(token));
    };
    const int n = glob.size();
    for (int i = 0; i < n; ++i) {
        const char c = glob[i];
        if (c == '\\') {
            literal(i + 1 < n ? glob[++i] : '\\');
        } else if (c == '?') {
            add(Kind::One);
        } else if (c == '*') {
            if (i + 1 < n && glob[i + 1] == '*') {
                ++i;
                const bool afterSeparator =
                    tokens.empty() || (tokens.back().kind == Kind::Literal && tokens.back().byte == '/');
                const bool atEnd = i + 1 >= n;
                const bool beforeSeparator = !atEnd && glob[i + 1] == '/';
                if (!afterSeparator || (!atEnd && !beforeSeparator)) {
                    add(Kind::Star); // "**" inside a name is one "*"
                } else if (tokens.empty()) {
                    if (atEnd) {
                        add(Kind::MatchAll);
                    } else {
                        add(Kind::RecursivePrefix);
                        ++i;
                    }
                } else {
                    // The "/" before the "**" was already pushed as a Literal. It is taken back
                    // because the recursive token matches that slash itself; the slash after the
                    // "**" is skipped below.
                    tokens.pop_back();
                    if (atEnd) {
                        add(Kind::RecursiveSuffix);
                    } else {
                        add(Kind::RecursiveMiddle);
                        ++i;
                    }
                }
            } else {
                add(Kind::Star);
            }
        } else if (c == '[') {
            const int length = classLength(glob, i);
            Token token;
            token.kind = Kind::Class;
            int at = i + 1;
            const int end = i + length - 1; // the closing "]"
            if (glob[at] == '!' || glob[at] == '^') {
                token.negated = true;
                ++at;
            }
            while (at < end) {
                int size = 1;
                const char32_t low = characterAt(glob.constData(), end, at, size);
                at += size;
                char32_t high = low;
                // "a-z"; a "-" first or last is itself.
                if (at + 1 < end && glob[at] == '-') {
                    high = characterAt(glob.constData(), end, at + 1, size);
                    at += 1 + size;
                }
                token.ranges.push_back({low, high});
            }
            tokens.push_back(std::move(token));
            i += length - 1;
        } else {
            literal(c);
        }
    }
    return tokens;
}

// Matches one token list against a whole text by trying each length a wildcard can take. A step
// goes on only to the next token, so the recursion is no deeper than the list is long. The tokens
// and the text are referred to, not copied, and must outlive the matcher.
class Matcher
{
public:
    Matcher(const std::vector<Token>& tokens, const QByteArray& text)
        : m_tokens(tokens)
        , m_text(text.constData())
        , m_length(text.size())
        , m_failed((tokens.size() + 1) * std::size_t(text.size() + 1), false)
    {
    }

    bool matches(std::size_t token, int at)
    {
        if (token == m_tokens.size())
            return at == m_length;
        // One row per token with m_length + 1 columns, as at may stand at the end of the text. The
        // reference survives the recursion because m_failed keeps its size after construction.
        std::vector<bool>::reference failed = m_failed[token * std::size_t(m_length + 1) + std::size_t(at)];
        if (failed)
            return false;
        if (step(token, at))
            return true;
        // Only failures need noting, since a success returns straight through all callers. Without
        // this, globs with several "*" would try the same pairs again and again.
        failed = true;
        return false;
    }

private:
    bool step(std::size_t token, int at)
    {
        const Token& t = m_tokens[token];
        switch (t.kind) {
        case Kind::Literal:
            return at < m_length && m_text[at] == t.byte && matches(token + 1, at + 1);
        case Kind::One: {
            if (at >= m_length || m_text[at] == '/')
                return false;
            int size = 1;
            characterAt(m_text, m_length, at, size);
            return matches(token + 1, at + size);
        }
        case Kind::Class: {
            if (at >= m_length)
                return false;
            int size = 1;
            const char32_t c = characterAt(m_text, m_length, at, size);
            bool inside = false;
            for (const Range& range : t.ranges)
                inside = inside || (c >= range.first && c <= range.last);
            return inside != t.negated && matches(token + 1, at + size);
        }
        case Kind::Star:
            for (int end = at;; ++end) {
                if (matches(token + 1, end))
                    return true;
                if (end >= m_length || m_text[end] == '/')
                    return false;
            }
        case Kind::MatchAll:
            for (int end = at; end <= m_length; ++end) {
                if (matches(token + 1, end))
                    return true;
            }
            return false;
        case Kind::RecursivePrefix:
            if (matches(token + 1, at))
                return true;
            for (int end = at; end < m_length; ++end) {
                if (m_text[end] == '/' && matches(token + 1, end + 1))
                    return true;
            }
            return false;
        case Kind::RecursiveMiddle:
            if (at >= m_length || m_text[at] != '/')
                return false;
            for (int end = at; end < m_length; ++end) {
                if (m_text[end] == '/' && matches(token + 1, end + 1))
                    return true;
            }
            return false;
        case Kind::RecursiveSuffix:
            if (at >= m_length || m_text[at] != '/')
                return false;
            for (int end = at + 1; end <= m_length; ++end) {
                if (matches(token + 1, end))
                    return true;
            }
            return false;
        }
        return false;
    }

    const std::vector<Token>& m_tokens;
    const char* m_text;
    int m_length;
    std::vector<bool> m_failed; // (token, position) pairs known not to match
};

} // namespace

struct GlobSet::Glob {
    std::vector<std::vector<Token>> alternatives;
    bool passesOver = false;  // began with "!"
    bool foldersOnly = false; // ended with "/"

    bool matches(const QByteArray& path) const
    {
        for (const std::vector<Token>& tokens : alternatives) {
            Matcher matcher(tokens, path);
            if (matcher.matches(0, 0))
                return true;
        }
        return false;
    }
};

// Defined here, where Glob is complete: the header only declares it, and unique_ptr needs the full
// type to destroy its elements.
GlobSet::GlobSet() = default;
GlobSet::~GlobSet() = default;
GlobSet::GlobSet(GlobSet&&) noexcept = default;
GlobSet& GlobSet::operator=(GlobSet&&) noexcept = default;

// The members change only after the expansion has succeeded, so a refused glob leaves the set as
// it was.
bool GlobSet::add(const QByteArray& text, QString& error)
{
    auto glob = std::make_unique<Glob>();
    QByteArray pattern = text;
    bool anchored = false;
    if (pattern.startsWith("\\!")) {
        pattern.remove(0, 1);
    } else {
        if (pattern.startsWith('!')) {
            glob->passesOver = true;
            pattern.remove(0, 1);
        }
        if (pattern.startsWith('/')) {
            anchored = true;
            pattern.remove(0, 1);
        }
    }
    if (pattern.endsWith('/') && !pattern.endsWith("\\/")) {
        glob->foldersOnly = true;
        pattern.chop(1);
    }
    // A glob of a name alone matches at any depth.
    if (!anchored && !pattern.contains('/') && !pattern.startsWith("**/") && pattern != "**")
        pattern.prepend("**/");
    // "/**" at the end matches what is inside the folder, not the folder.
    if (pattern.endsWith("/**"))
        pattern.append("/*");

    std::vector<QByteArray> expanded;
    if (!expandGroups(pattern, expanded, error))
        return false;
    for (const QByteArray& one : expanded)
        glob->alternatives.push_back(tokenize(one));
    m_anyTaking = m_anyTaking || !glob->passesOver;
    m_globs.push_back(std::move(glob));
    return true;
}

bool GlobSet::passesOver(const QByteArray& relativePath, bool isDirectory) const
{
    // The first match from the end decides: with "*.txt" and then "!a*", "a.txt" is passed over.
    for (auto glob = m_globs.rbegin(); glob != m_globs.rend(); ++glob) {
        if ((*glob)->foldersOnly && !isDirectory)
            continue;
        if ((*glob)->matches(relativePath))
            return (*glob)->passesOver;
    }
    // No glob matched. A folder is still entered, since files below it may match: with "*.cpp"
    // alone, "src" is entered and "src/a.h" passed over.
    return m_anyTaking && !isDirectory;
}

} // namespace walk
