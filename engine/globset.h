#ifndef GLOBSET_H
#define GLOBSET_H

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// Globs that say which entries of a walk are taken, in the syntax of rg's
// -g/--glob (gitignore's rules read the other way round):
//
//   *        any run of bytes but "/"        ?   one character but "/"
//   **/      at the start: no folder or any number of folders
//   /**/     in the middle: one "/" or any folders between two
//   /**      at the end: everything inside the folder
//   [a-z]    one character of a class; [!a-z] or [^a-z] one that is not
//   {a,b}    any one of the alternatives (not nested)
//   \x       x itself
//
// A glob that begins with "!" passes over what it matches. A trailing "/"
// makes a glob match folders only. A glob with no "/" but a trailing one is
// matched against the name at any depth (as if it began with "**/"); any
// other is matched against the whole path below the root, a leading "/"
// only anchoring it there. When several globs match, the last one given
// decides. A file that no glob matches is passed over when there is at least
// one glob that takes; a folder is passed over (not entered) only when a
// "!" glob decides so.
namespace walk {

class GlobSet
{
public:
    GlobSet();
    ~GlobSet();
    GlobSet(GlobSet&&) noexcept;
    GlobSet& operator=(GlobSet&&) noexcept;

    // Adds one glob after the others; false, with the reason, when it is not
    // a glob (an unclosed class or group, nested groups).
    bool add(const QByteArray& glob, QString& error);

    bool isEmpty() const { return m_globs.empty(); }

    // Whether the walk passes over an entry: relativePath is its path below
    // the root ("a/b.txt", no leading "./" or "/").
    bool passesOver(const QByteArray& relativePath, bool isDirectory) const;

private:
    struct Glob;
    std::vector<std::unique_ptr<Glob>> m_globs;
    bool m_anyTaking = false;
};

} // namespace walk

#endif
