#include "cli/searchcommand.h"

#include "cli/report.h"
#include "cli/statusline.h"
#include "engine/containersearcher.h"
#include "engine/directorywalker.h"
#include "engine/fileextension.h"
#include "engine/filename.h"
#include "engine/index/indexedsearch.h"
#include "engine/parallelsearch.h"
#include "engine/searchrequest.h"
#include "formats/common/readbudget.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDevice>
#include <QTextStream>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <vector>

namespace cli {

namespace {

const QString kProgram = QStringLiteral("dorvale-search");
// The longest wait before events are processed again; status redraws are spaced further apart, at
// most ten a second.
constexpr int kPollIntervalMs = 20;
constexpr int kStatusIntervalMs = 100;

QString usageHint()
{
    return QStringLiteral("Try '%1 --help' for more information.").arg(kProgram);
}

// QIODevice has no flush of its own, so a stream that is not a file device, such as a memory
// buffer, is left as it is.
void flushDevice(QIODevice* device)
{
    if (auto* file = qobject_cast<QFileDevice*>(device))
        file->flush();
}

// Keywords from a file, one per line, UTF-8; "-" is standard input.
bool readKeywordFile(const QString& path, QStringList& keywords, QString& error)
{
    QFile file;
    bool opened;
    if (path == QLatin1String("-"))
        opened = file.open(stdin, QIODevice::ReadOnly);
    else {
        file.setFileName(path);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            keywords.append(filename::decode(line));
    }
    return true;
}

// A keyword whose bytes are not valid UTF-8, with each such byte as \xHH.
QString escapedUndecodableBytes(const QString& text)
{
    QString shown;
    for (const QChar c : text) {
        if (filename::holdsUndecodableBytes(QString(c)))
            shown += QStringLiteral("\\x") + QString::number(c.unicode() & 0xff, 16).toUpper();
        else
            shown += c;
    }
    return shown;
}

// True when descriptor is a pipe or socket whose reading end is closed.
bool readerHasGone(int descriptor)
{
    if (descriptor < 0)
        return false;
    struct pollfd poller = {descriptor, POLLOUT, 0};
    return ::poll(&poller, 1, 0) == 1 && (poller.revents & (POLLERR | POLLHUP)) != 0;
}

bool isPath(const QByteArray& path)
{
    struct stat status;
    return !path.isEmpty() && ::stat(path.constData(), &status) == 0;
}

// Gives the device and inode of path for the walker to skip, and false when there is no regular
// file there yet. Links are followed, so it is the target that is identified.
bool sameFileAs(const QString& path, std::pair<dev_t, ino_t>& identity)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    identity = {status.st_dev, status.st_ino};
    return true;
}

} // namespace

// Counts kept while walking, read from any thread.
struct WalkCounts
{
    std::atomic<quint64> visited{0};  // directory entries looked at
    std::atomic<quint64> selected{0}; // files handed to the search
    std::atomic<quint64> notSelected{0}; // files of no selected family
    std::atomic<quint64> excluded{0};    // files and folders a glob passed over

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

namespace {

// The selected extensions, looked up for every walked file: their bytes in
// lower case beside their reader, so that a name whose extension is ASCII is
// matched without decoding it (the walk hands out files faster than the
// readers take them on a tree of small files).
struct SelectedExtensions
{
    struct One {
        QByteArray lower; // ".txt"
        QString shown;    // the same as text, shared by the names that spell it so
        formats::Reader reader;
    };
    std::vector<One> ascii;
    QStringList all;   // as given, for names that are not ASCII
    bool allAscii = true;

    explicit SelectedExtensions(const QStringList& extensions)
        : all(extensions)
    {
        for (const QString& one : extensions) {
            const QByteArray bytes = one.toUtf8();
            bool isAscii = true;
            for (const char c : bytes)
                isAscii = isAscii && uchar(c) < 0x80;
            allAscii = allAscii && isAscii;
            const QByteArray lower = bytes.toLower();
            ascii.push_back({lower, QString::fromUtf8(lower), formats::readerOfExtension(one)});
        }
    }
};

// The kind of reader of a walked file by the last extension of its name,
// among the selected extensions in any letter case; None when it is not
// selected.
formats::Reader selectedReader(const QByteArray& name, const SelectedExtensions& selected,
                                QString& extension)
{
    const int dot = name.lastIndexOf('.');
    if (dot < 0)
        return formats::Reader::None;
    const char* const bytes = name.constData() + dot;
    const int length = name.size() - dot;
    bool isAscii = selected.allAscii;
    for (int i = 0; isAscii && i < length; ++i)
        isAscii = uchar(bytes[i]) < 0x80;
    if (isAscii) {
        // ASCII against ASCII: what a case-insensitive QString compare says.
        for (const SelectedExtensions::One& one : selected.ascii) {
            if (one.lower.size() == length && qstrnicmp(one.lower.constData(), bytes, uint(length)) == 0) {
                extension = std::memcmp(one.lower.constData(), bytes, std::size_t(length)) == 0
                                ? one.shown
                                : QString::fromLatin1(bytes, length);
                return one.reader;
            }
        }
        extension = QString::fromLatin1(bytes, length);
        return formats::Reader::None;
    }
    // A letter beyond ASCII may still fold to an extension's letter (U+017F
    // to 's'): compared as text.
    extension = QFile::decodeName(name.mid(dot));
    for (const QString& one : selected.all) {
        if (extension.compare(one, Qt::CaseInsensitive) == 0)
            return formats::readerOfExtension(one);
    }
    return formats::Reader::None;
}

// Whether the search reads with the text readers alone: every selected
// extension's, and no root that is a file (which is read whatever its
// extension). Those readers open nothing but the file they read, which lets
// each reader keep its descriptors in a table of its own.
bool onlyTextReadersRun(const QStringList& extensions, const QByteArrayList& roots)
{
    for (const QString& extension : extensions) {
        if (formats::readerOfExtension(extension) != formats::Reader::Text)
            return false;
    }
    for (const QByteArray& root : roots) {
        struct stat status;
        if (::stat(root.isEmpty() ? "." : root.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            return false;
    }
    return true;
}

// The engine's walk of the command line's roots, its files of the selected
// extensions handed to the search. A root that is a file is searched by
// whatever family its extension belongs to, selected or not; a folder that
// cannot be read, or a root that is not there, is handed on as a problem.
void walkInto(walk::DirectoryWalker& walker, const QStringList& extensionList, bool anyTextFile,
              parallelsearch::Feed& feed, WalkCounts& counts, bool showsLastSelected)
{
    const SelectedExtensions extensions(extensionList);
    bool going = true;
    walker.setUnreadableDirectoryHandler([&feed, &going](const walk::UnreadableDirectory& directory) {
        const QByteArray path = directory.nativePath.isEmpty() ? QByteArray(".") : directory.nativePath;
        going = feed.addProblem(path, directory.reason) && going;
    });
    walk::FileEntry entry;
    while (going && !feed.stopping() && walker.next(entry)) {
        counts.visited.store(walker.entriesSeen(), std::memory_order_relaxed);
        filesearch::FileToSearch file;
        file.path = entry.nativePath();
        if (entry.isRoot) {
            const QByteArray name = file.path.mid(file.path.lastIndexOf('/') + 1);
            file.extension = fileextension::extensionOf(QFile::decodeName(name));
            file.reader = formats::readerOfExtension(file.extension);
            if (file.reader == formats::Reader::None && anyTextFile) {
                file.reader = formats::Reader::Text;
                file.textByContent = true;
            }
            if (file.reader == formats::Reader::None) {
                const QString shown = file.extension.isEmpty() ? QStringLiteral("no extension") : file.extension;
                going = feed.addProblem(
                    file.path, QStringLiteral("not a document type that is read (no reader for '%1')").arg(shown));
                continue;
            }
        } else {
            file.reader = selectedReader(entry.nativeName, extensions, file.extension);
            // A name of no known extension may still hold text.
            if (file.reader == formats::Reader::None && anyTextFile
                && formats::readerOfExtension(file.extension) == formats::Reader::None) {
                file.reader = formats::Reader::Text;
                file.textByContent = true;
            }
            if (file.reader == formats::Reader::None) {
                counts.notSelected.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
        }
        file.knownRegular = entry.knownRegular;
        file.directory = std::move(entry.directory);
        file.name = std::move(entry.nativeName);
        counts.selected.fetch_add(1, std::memory_order_relaxed);
        if (showsLastSelected)
            counts.setLastSelected(file.path);
        going = feed.addFile(std::move(file));
    }
    counts.visited.store(walker.entriesSeen(), std::memory_order_relaxed);
    counts.excluded.store(walker.entriesExcluded(), std::memory_order_relaxed);
    walker.setUnreadableDirectoryHandler(nullptr);
}

} // namespace

// The status line exists only when standard error is a terminal; elsewhere m_status stays null,
// which its users check.
SearchCommand::SearchCommand(CommandStreams streams, QObject* parent)
    : QObject(parent)
    , m_streams(std::move(streams))
{
    if (m_streams.errIsTerminal)
        m_status = std::make_unique<StatusLine>(m_streams.err, m_streams.errColumns);
}

// Defined here because the unique_ptr needs the complete StatusLine type to delete it.
SearchCommand::~SearchCommand() = default;

// Help and version count as success and are flushed at once, while a usage error gives the same
// exit code as trouble during a search.
int SearchCommand::run(const QStringList& arguments)
{
    const CommandLine commandLine = parseCommandLine(arguments);
    switch (commandLine.action) {
    case CommandLine::Action::ShowHelp:
        writeOut(commandLine.helpText.toUtf8(), true);
        return ExitMatched;
    case CommandLine::Action::ShowVersion:
        writeOut(QStringLiteral("%1 %2\n").arg(kProgram, QStringLiteral(DORVALE_VERSION)).toUtf8(),
                 true);
        return ExitMatched;
    case CommandLine::Action::UsageError:
        printError(commandLine.error + QLatin1Char('\n') + usageHint());
        return ExitTrouble;
    case CommandLine::Action::Search:
        break;
    }
    return search(commandLine);
}

bool SearchCommand::collectKeywords(const CommandLine& commandLine, QStringList& keywords)
{
    // The form's checks, in the form's order and words. With -e or -f there
    // is no comma list, and the keyword check is made on what they give.
    SearchInput checked = commandLine.input;
    // The form's first check asks for a family; the command line's families
    // may lie beyond the form's three.
    checked.spreadsheets = !commandLine.families.isEmpty();
    checked.wordProcessor = checked.text = false;
    if (commandLine.keywordsFromOptions)
        checked.keywordText = QStringLiteral("keywords from -e or -f");
    const SearchRequestOutcome outcome = buildSearchRequest(checked);
    if (!outcome.isValid()) {
        printError(outcome.problem + QLatin1Char('\n') + usageHint());
        return false;
    }
    if (!commandLine.keywordsFromOptions) {
        if (const QString problem = argumentOrderProblem(commandLine); !problem.isEmpty()) {
            printError(problem + QLatin1Char('\n') + usageHint());
            return false;
        }
        keywords = outcome.request.keywords;
        for (int piece : outcome.emptyKeywordPieces)
            printError(QStringLiteral("warning: ") + emptyKeywordPieceWarning(piece));
    }
    keywords += commandLine.optionKeywords;
    for (const QString& path : commandLine.keywordFiles) {
        QString error;
        if (!readKeywordFile(path, keywords, error)) {
            printError(error);
            return false;
        }
    }
    // A keyword is matched as UTF-8: one that is not could match nothing.
    for (const QString& keyword : keywords) {
        if (filename::holdsUndecodableBytes(keyword)) {
            printError(QStringLiteral("the keyword '%1' is not valid UTF-8\n%2")
                           .arg(escapedUndecodableBytes(keyword), usageHint()));
            return false;
        }
    }
    if (keywords.isEmpty()) {
        printError(noKeywordMessage() + QLatin1Char('\n') + usageHint());
        return false;
    }
    return true;
}

// Arguments in grep's order (KEYWORDS first, then PATH): the first is no
// path and the last one is.
QString SearchCommand::argumentOrderProblem(const CommandLine& commandLine) const
{
    if (!commandLine.pathGiven)
        return {};
    const QString& first = commandLine.paths.first();
    const QString& last = commandLine.input.keywordText;
    if (isPath(rawArgument(first)) || !isPath(rawArgument(last)))
        return {};
    return QStringLiteral("'%1' is no path and '%2' is: KEYWORDS come last, after the PATHs "
                          "(%3 [OPTIONS] [PATH...] KEYWORDS)")
        .arg(first, last, kProgram);
}

int SearchCommand::search(const CommandLine& commandLine)
{
    QElapsedTimer clock;
    clock.start();
    QStringList keywords;
    // An update alone needs no keywords.
    if (!commandLine.index.indexOnly && !collectKeywords(commandLine, keywords))
        return ExitTrouble;

    m_keywords = keywords;
    m_listing = commandLine.listing;
    m_style.json = commandLine.json;
    m_style.nullSeparated = commandLine.nullSeparated;
    m_style.counts = commandLine.counts;
    m_style.locations = commandLine.locations;
    m_style.pathsOnly = commandLine.pathsOnly;
    m_flushEachRecord = commandLine.lineBuffered || m_streams.outIsTerminal;
    m_noMessages = commandLine.noMessages;

    formats::setReadLimits(commandLine.readLimits);
    keywordsearch::MatchOptions options;
    options.keywords = keywords;
    options.caseRule = commandLine.caseRule;
    options.wholeWord = commandLine.wholeWord;
    options.wantCounts = commandLine.counts || commandLine.json;
    options.wantLocations = commandLine.locations || commandLine.json;
    options.contextCharacters = commandLine.contextCharacters;

    // The walk: the roots as given (the current folder, unnamed, when none
    // is), links as rg takes them, the globs, and never the command's own output.
    QByteArrayList roots;
    for (const QString& path : commandLine.paths)
        roots.append(rawArgument(path));
    const bool implicitRoot = !commandLine.pathGiven;
    const QStringList extensions = fileextension::extensionsOfFamilies(commandLine.families);
    walk::WalkOptions walkOptions;
    walkOptions.links = commandLine.followLinks ? walk::Links::Follow : walk::Links::None;
    walkOptions.rootsMayBeFiles = true;
    QString globError;
    for (const QByteArray& glob : commandLine.includeGlobs) {
        if (!walkOptions.globs.add(glob, globError)) {
            printError(QStringLiteral("error parsing glob '%1': %2").arg(QString::fromUtf8(glob), globError));
            return ExitTrouble;
        }
    }
    for (const QByteArray& glob : commandLine.excludeGlobs) {
        if (!walkOptions.globs.add('!' + glob, globError)) {
            printError(QStringLiteral("error parsing glob '%1': %2").arg(QString::fromUtf8(glob), globError));
            return ExitTrouble;
        }
    }
    struct stat outStatus;
    if (m_streams.outDescriptor >= 0 && ::fstat(m_streams.outDescriptor, &outStatus) == 0
        && S_ISREG(outStatus.st_mode))
        walkOptions.passOver.push_back({quint64(outStatus.st_dev), quint64(outStatus.st_ino)});
    std::pair<dev_t, ino_t> reportIdentity;
    if (!commandLine.reportPath.isEmpty() && sameFileAs(commandLine.reportPath, reportIdentity))
        walkOptions.passOver.push_back({quint64(reportIdentity.first), quint64(reportIdentity.second)});
    // The report's file is opened before the search, so that a place where
    // it cannot be written fails at once, not after the whole search.
    std::unique_ptr<Report> report;
    if (!commandLine.reportPath.isEmpty()) {
        report = std::make_unique<Report>(
            shellQuoted(QStringList{kProgram} + commandLine.arguments.mid(1)), keywords);
        QString error;
        if (!report->open(commandLine.reportPath, error)) {
            printError(QStringLiteral("%1: %2").arg(commandLine.reportPath, error));
            return ExitTrouble;
        }
        struct stat reportStatus;
        if (::fstat(report->openDescriptor(), &reportStatus) == 0)
            walkOptions.passOver.push_back({quint64(reportStatus.st_dev), quint64(reportStatus.st_ino)});
        m_report = report.get();
    }

    walk::DirectoryWalker walker(implicitRoot ? QByteArrayList{QByteArray()} : roots,
                                 std::move(walkOptions));

    std::unique_ptr<fileindex::IndexedSearch> index;
    if (commandLine.index.use && !openIndex(commandLine, options, index)) {
        m_report = nullptr; // the report's file, never committed, goes with it
        return ExitTrouble;
    }
    const bool anyTextFile = commandLine.anyTextFile && commandLine.families.contains(QLatin1String("text"));
    const bool fromStoredOnly = index && commandLine.index.noUpdate;

    WalkCounts counts;
    m_counts = &counts;
    int jobs = commandLine.jobs > 0 ? commandLine.jobs : parallelsearch::ParallelSearch::defaultJobs();
    if (jobs > parallelsearch::ParallelSearch::mostJobs()) {
        printError(QStringLiteral("warning: -j %1 is more readers than this machine can use; reading with %2")
                       .arg(jobs)
                       .arg(parallelsearch::ParallelSearch::mostJobs()));
        jobs = parallelsearch::ParallelSearch::mostJobs();
    }
    // A reader inside an archive hands its members to as many helpers as
    // there are other jobs.
    filesearch::ContainerSearcher::setHelperThreads(jobs - 1);
    parallelsearch::ParallelSearch search(
        options, jobs,
        [&](parallelsearch::Feed& feed) {
            if (fromStoredOnly)
                index->feedStored(roots, implicitRoot, extensions, anyTextFile, feed);
            else
                walkInto(walker, extensions, anyTextFile, feed, counts, m_status != nullptr);
        },
        [this](const parallelsearch::WalkItem& item, const filesearch::FileOutcome& outcome) {
            deliver(item, outcome);
        });
    if (index)
        search.setSearchFile(index->searchFile());
    else
        search.setOwnDescriptorTables(onlyTextReadersRun(extensions, roots));
    m_search = &search;
    search.start();
    QElapsedTimer sinceStatus;
    sinceStatus.start();
    while (!search.wait(kPollIntervalMs)) {
        QCoreApplication::processEvents();
        if (m_status && sinceStatus.elapsed() >= kStatusIntervalMs) {
            refreshStatus();
            sinceStatus.restart();
        }
    }
    m_search = nullptr;
    if (!search.startError().isEmpty()) {
        printError(search.startError());
        m_troubleSeen = true;
    }
    if (index) {
        QString error;
        if (m_signal.load() == 0 && !index->finish(roots, error)) {
            printError(error);
            m_troubleSeen = true;
        }
    }

    {
        std::lock_guard<std::mutex> lock(m_outputMutex);
        if (m_status)
            m_status->clear();
    }
    writeOut(QByteArray(), true);
    if (m_writeFailed)
        printError(QStringLiteral("write error on standard output"));

    ReportFigures figures;
    figures.visited = counts.visited.load();
    figures.selected = counts.selected.load();
    figures.searched = search.filesSearched();
    figures.matched = m_matched.load();
    figures.unreadable = m_unreadable;
    figures.notSelected = counts.notSelected.load();
    figures.binary = m_binary;
    figures.excluded = counts.excluded.load();
    figures.bytes = search.bytesRead();
    figures.elapsedMs = clock.elapsed();
    figures.interrupted = m_signal.load() != 0;
    m_counts = nullptr;
    if (report) {
        QString error;
        if (!report->write(figures, error)) {
            printError(QStringLiteral("%1: %2").arg(commandLine.reportPath, error));
            m_troubleSeen = true;
        }
        m_report = nullptr;
    }
    if (commandLine.stats)
        writeStats(figures);
    if (index && commandLine.stats)
        writeIndexStats(*index);
    if (m_signal.load() == SIGTERM)
        return ExitTerminated;
    if (m_signal.load() != 0)
        return ExitInterrupted;
    if (m_troubleSeen || m_writeFailed)
        return ExitTrouble;
    // An update alone lists nothing: it succeeded.
    if (commandLine.index.indexOnly)
        return ExitMatched;
    return m_listed > 0 ? ExitMatched : ExitNoMatch;
}

// Decoding a name and encoding it again may not give back the same bytes, and then the file would
// not be found. So this looks for a raw argument that decodes to the same text but differs from
// the encoded form, and returns its bytes; in the ordinary case the encoded form is returned.
QByteArray SearchCommand::rawArgument(const QString& argument) const
{
    const QByteArray encoded = QFile::encodeName(argument);
    for (const QByteArray& raw : m_rawArguments) {
        if (raw != encoded && QFile::decodeName(raw) == argument)
            return raw;
    }
    return encoded;
}

void SearchCommand::interrupt(int signalNumber)
{
    if (m_signal.load() != 0) {
        // Asked twice: a reader may be inside one long call. What has been
        // printed so far stays printed.
        {
            std::lock_guard<std::mutex> lock(m_outputMutex);
            if (m_status)
                m_status->clear();
            // _Exit runs no destructors and flushes nothing, so buffered records must be written
            // out first. The lock makes sure that no record is cut in half.
            flushDevice(m_streams.out);
        }
        std::_Exit(signalNumber == SIGTERM ? ExitTerminated : ExitInterrupted);
    }
    // The first request only stops the search; search() then finishes in its usual way and turns
    // the stored number into the exit code.
    m_signal.store(signalNumber);
    if (m_search)
        m_search->stop();
}

void SearchCommand::deliver(const parallelsearch::WalkItem& item, const filesearch::FileOutcome& outcome)
{
    if (!item.problem.isEmpty()) {
        ++m_unreadable;
        m_troubleSeen = true;
        printMessage(item.file.path, item.problem);
        if (m_report)
            m_report->addProblem(item.file.path, item.problem);
        return;
    }
    deliverOutcome(item.file.path, QStringList(), outcome);
    for (const filesearch::MemberOutcome& member : outcome.members)
        deliverOutcome(item.file.path, member.path, member.outcome);
}

void SearchCommand::deliverOutcome(const QByteArray& filePath, const QStringList& member,
                                   const filesearch::FileOutcome& outcome)
{
    const QByteArray shown = shownPath(filePath, member);
    if (outcome.binary) {
        ++m_binary;
        return;
    }
    // A file whose reading the stop ended is not damaged.
    if (!outcome.error.isEmpty() && !outcome.interrupted) {
        ++m_unreadable;
        m_troubleSeen = true;
        printMessage(shown, outcome.error);
        if (m_report)
            m_report->addProblem(shown, outcome.error);
    }
    for (const formats::PartFailure& failure : outcome.interrupted ? formats::PartFailures() : outcome.partFailures) {
        m_troubleSeen = true;
        printMessage(shown, failure.describe());
        if (m_report)
            m_report->addProblem(shown, failure);
    }
    if (!outcome.found.isEmpty())
        ++m_matched;
    // An archive has no text of its own to be listed by: only its members.
    if (outcome.textless)
        return;

    ListedFile listed;
    listed.path = filePath;
    listed.member = member;
    switch (m_listing) {
    case CommandLine::Listing::AnyKeyword:
        listed.keywords = outcome.found;
        break;
    case CommandLine::Listing::AllKeywords:
        for (const QString& keyword : m_keywords) {
            if (!outcome.found.contains(keyword))
                return;
        }
        listed.keywords = outcome.found;
        break;
    case CommandLine::Listing::Missing:
        // A file not read to its end cannot be said to lack a keyword.
        if (!outcome.error.isEmpty() || outcome.interrupted)
            return;
        for (const QString& keyword : m_keywords) {
            if (!outcome.found.contains(keyword) && !listed.keywords.contains(keyword))
                listed.keywords.append(keyword);
        }
        break;
    }
    if (listed.keywords.isEmpty())
        return;
    if (!outcome.hits.isEmpty()) {
        for (const QString& keyword : listed.keywords) {
            const keywordsearch::KeywordHits& hits = outcome.hits.at(m_keywords.indexOf(keyword));
            listed.counts.append(hits.count);
            listed.locations.append(hits.locations);
        }
    }
    ++m_listed;
    {
        std::lock_guard<std::mutex> lock(m_outputMutex);
        if (m_status && m_streams.outIsTerminal)
            m_status->clear();
    }
    writeOut(formatRecord(listed, m_style), m_flushEachRecord);
    if (m_report)
        m_report->addFile(std::move(listed));
}

void SearchCommand::refreshStatus()
{
    std::lock_guard<std::mutex> lock(m_outputMutex);
    if (!m_status || !m_counts)
        return;
    const QByteArray current = m_counts->lastSelected();
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and keeps the whole name;
    // "docs/tax.pdf" gives "tax.pdf".
    const QByteArray name = current.mid(current.lastIndexOf('/') + 1);
    m_status->show(StatusLine::describe(m_counts->visited.load(), m_counts->selected.load(),
                                        m_matched.load(), QFile::decodeName(name)));
}

bool SearchCommand::openIndex(const CommandLine& commandLine, const keywordsearch::MatchOptions& options,
                              std::unique_ptr<fileindex::IndexedSearch>& index)
{
    fileindex::IndexedSearch::Options indexOptions;
    indexOptions.databasePath = commandLine.index.database.isEmpty() ? fileindex::IndexedSearch::defaultPath()
                                                                      : commandLine.index.database;
    indexOptions.update = !commandLine.index.noUpdate;
    indexOptions.rebuild = commandLine.index.rebuild;
    index = std::make_unique<fileindex::IndexedSearch>();
    QString error;
    if (!index->open(indexOptions, options, error)) {
        printError(error);
        index.reset();
        return false;
    }
    if (commandLine.index.noUpdate && !m_noMessages) {
        const qint64 updated = index->updatedAt();
        const qint64 age = updated > 0 ? QDateTime::currentSecsSinceEpoch() - updated : -1;
        printError(age < 0 ? QStringLiteral("the index %1 has never been brought up to date").arg(index->path())
                           : QStringLiteral("answering from the index %1 as it was %2 ago")
                                 .arg(index->path(), describeAge(age)));
    }
    return true;
}

QString SearchCommand::describeAge(qint64 seconds)
{
    if (seconds < 120)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 7200)
        return QStringLiteral("%1 min").arg(seconds / 60);
    if (seconds < 172800)
        return QStringLiteral("%1 h").arg(seconds / 3600);
    return QStringLiteral("%1 days").arg(seconds / 86400);
}

void SearchCommand::writeIndexStats(fileindex::IndexedSearch& index)
{
    const fileindex::IndexFigures& figures = index.figures();
    const QString text = QStringLiteral("index %1: %2 files read, %3 unchanged, %4 removed; %5 bytes on disk for "
                                        "%6 bytes of stored content\n")
                             .arg(index.path())
                             .arg(figures.read.load())
                             .arg(figures.unchanged.load())
                             .arg(figures.removed.load())
                             .arg(index.sizeOnDisk())
                             .arg(index.storedTextBytes());
    std::lock_guard<std::mutex> lock(m_outputMutex);
    flushDevice(m_streams.out);
    m_streams.err->write(text.toUtf8());
    flushDevice(m_streams.err);
}

void SearchCommand::writeStats(const ReportFigures& figures)
{
    const QString text = describeFigures(figures);
    std::lock_guard<std::mutex> lock(m_outputMutex);
    // Puts the records ahead of the figures when both streams go to the same place.
    flushDevice(m_streams.out);
    m_streams.err->write(text.toUtf8());
    flushDevice(m_streams.err);
}

// noMessages silences the text only; deliver has already noted the trouble, so the exit code stays
// the same. The path is written as its raw bytes.
void SearchCommand::printMessage(const QByteArray& path, const QString& reason)
{
    if (m_noMessages)
        return;
    std::lock_guard<std::mutex> lock(m_outputMutex);
    if (m_status)
        m_status->clear();
    // Records already printed come first when both go to the same place.
    flushDevice(m_streams.out);
    m_streams.err->write(kProgram.toUtf8() + ": " + path + ": " + reason.toUtf8() + '\n');
    flushDevice(m_streams.err);
}

// For errors of the command as a whole; unlike printMessage it ignores noMessages.
void SearchCommand::printError(const QString& message)
{
    std::lock_guard<std::mutex> lock(m_outputMutex);
    if (m_status)
        m_status->clear();
    flushDevice(m_streams.out);
    m_streams.err->write((kProgram + QStringLiteral(": ") + message + QLatin1Char('\n')).toUtf8());
    flushDevice(m_streams.err);
}

void SearchCommand::writeOut(const QByteArray& bytes, bool flush)
{
    std::lock_guard<std::mutex> lock(m_outputMutex);
    if (m_outputClosed)
        return;
    bool written = m_streams.out->write(bytes) == bytes.size();
    if (flush) {
        auto* file = qobject_cast<QFileDevice*>(m_streams.out);
        written = (!file || file->flush()) && written;
    }
    if (written)
        return;
    if (readerHasGone(m_streams.outDescriptor)) {
        // Read by a pipe that was closed (| head -1): the printing ends,
        // quietly, as it does for rg; a report is still written in full,
        // and without one there is nothing more to search for.
        m_outputClosed = true;
        if (!m_report && m_search)
            m_search->stop();
        return;
    }
    m_writeFailed = true;
}

} // namespace cli
