#ifndef PATHWALK_H
#define PATHWALK_H

#include "engine/parallelsearch.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <set>
#include <utility>

#include <sys/types.h>

namespace cli {

// What the command line walks and which files it hands to the search.
struct WalkRules
{
    QByteArrayList roots;          // as given; files among them are searched as they are
    QStringList extensions;        // selected extensions, lower case with the dot
    QByteArrayList includeGlobs;   // -g: a file must match one (when any)
    QByteArrayList excludeGlobs;   // --exclude: files and folders that match are passed over
    bool followLinks = false;      // follow symbolic links to files and folders
    bool implicitRoot = false;     // the one root is ".", not given: paths below it go without "./"
    std::set<std::pair<dev_t, ino_t>> skippedFiles; // never searched (the command's own output)
};

// Counts kept while walking, read from any thread.
struct WalkCounts
{
    std::atomic<quint64> visited{0};  // directory entries looked at
    std::atomic<quint64> selected{0}; // files handed to the search
    std::atomic<quint64> problems{0}; // folders or paths that could not be walked

    // The last file handed to the search, for a status line.
    QByteArray lastSelected() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastSelected;
    }
    void setLastSelected(const QByteArray& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastSelected = path;
    }

private:
    mutable std::mutex m_mutex;
    QByteArray m_lastSelected;
};

// Walks the roots in order, every entry of every folder (hidden ones too),
// in the order the file system lists them, over names as bytes. Symbolic
// links are passed over unless followLinks (then a folder already on the way
// down is not entered again). A folder that cannot be read, or a root that
// does not exist, is fed as a problem with the system's reason.
void walkPaths(const WalkRules& rules, parallelsearch::Feed& feed, WalkCounts& counts);

// fnmatch-style globs as rg takes them: a glob with a '/' is matched against
// the path below the root, one without against the name alone.
bool globMatches(const QByteArray& glob, const QByteArray& relativePath, const QByteArray& name);

} // namespace cli

#endif
