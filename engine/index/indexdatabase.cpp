/*
 * Keeps an index of files in one SQLite file: a row per file, its stored content, and a full-text
 * table of trigrams that narrows down which files can hold a keyword. open() has to succeed first;
 * it registers the tokenizer and brings the schema up to date. Writes, the file list and the
 * candidate query share the main connection, while contents are fetched over a read-only
 * connection for each thread. store(), moveFile() and removeFile() open no transaction themselves,
 * so their steps hold together only between beginBatch() and commitBatch().
 */
#include "engine/index/indexdatabase.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <sqlite3.h>

namespace fileindex {

namespace {

// How long a statement waits for another process's lock on the index.
constexpr int kBusyTimeoutMs = 10000;

// The statements of the schema's versions: entry N takes a file from
// version N to N + 1.
const char* const kMigrations[] = {
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE files(id INTEGER PRIMARY KEY, path BLOB NOT NULL UNIQUE, shown BLOB NOT NULL,"
    " device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL, modified INTEGER NOT NULL,"
    " changed INTEGER NOT NULL, kind INTEGER NOT NULL, error TEXT NOT NULL, failures BLOB NOT NULL,"
    " sequence INTEGER NOT NULL);"
    "CREATE TABLE contents(file INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,"
    " data BLOB NOT NULL, text_bytes INTEGER NOT NULL);"
    "CREATE VIRTUAL TABLE filter USING fts5(text, tokenize = 'trigram case_sensitive 1', detail = none);",
    // The filter holds each file's distinct trigrams, one token each.
    "DELETE FROM files; DROP TABLE filter;"
    "CREATE VIRTUAL TABLE filter USING fts5(text, tokenize = 'dorvale_trigrams', detail = none);",
};

// A prepared statement finalized on scope exit.
class Statement
{
public:
    // A failed prepare leaves the statement null. The binds that some methods make before they
    // test ok() then only return an error, and finalizing null does nothing.
    Statement(sqlite3* db, const char* sql) { m_code = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return m_code == SQLITE_OK; }
    int code() const { return m_code; }
    sqlite3_stmt* get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement = nullptr;
    int m_code;
};

// The FTS5 query a file must answer to hold the keyword: each of its
// trigrams, as a string in double quotes (a quote doubled). A file holding
// the keyword holds them all; one holding them all is searched to know.
QByteArray trigramsQuery(const QString& keyword)
{
    // For the trigrams abc and bcd the result is ("abc" AND "bcd"). The brackets keep the group
    // whole when candidates() joins several with OR. A trigram a"b is written "a""b".
    QByteArrayList terms;
    for (QByteArray trigram : StoredContent::trigramsOf(keyword)) {
        trigram.replace('"', "\"\"");
        terms.append('"' + trigram + '"');
    }
    return '(' + terms.join(" AND ") + ')';
}

// The filter's tokenizer: the text it is given is a list of trigrams
// separated by U+0001 (StoredContent::filterTrigrams), or a query's string,
// one trigram; each piece is one token.
int tokenizeTrigrams(Fts5Tokenizer*, void* context, int, const char* text, int length,
                     int (*token)(void*, int, const char*, int, int, int))
{
    int start = 0;
    // i runs up to length itself, so the last piece, which no separator follows, is passed on too.
    // With U+0001 at index 3 of seven bytes, the tokens are bytes 0 to 3 and 4 to 7, ends
    // excluded. Empty pieces are skipped.
    for (int i = 0; i <= length; ++i) {
        if (i < length && text[i] != StoredContent::kTrigramSeparator)
            continue;
        if (i > start) {
            const int code = token(context, 0, text + start, i - start, start, i);
            if (code != SQLITE_OK)
                return code;
        }
        start = i + 1;
    }
    return SQLITE_OK;
}

int createTrigramTokenizer(void*, const char**, int, Fts5Tokenizer** tokenizer)
{
    // Stateless: any non-null handle serves.
    static int handle;
    *tokenizer = reinterpret_cast<Fts5Tokenizer*>(&handle);
    return SQLITE_OK;
}

// Nothing to free: the handle is a static variable shared by all.
void deleteTrigramTokenizer(Fts5Tokenizer*) {}

// Makes the filter's tokenizer known to a connection.
bool registerTrigramTokenizer(sqlite3* db)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    // FTS5 hands out its interface through this query: stepping it writes the pointer into api.
    // Where SQLite lacks FTS5 the prepare fails.
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (!api)
        return false;
    static fts5_tokenizer tokenizer{&createTrigramTokenizer, &deleteTrigramTokenizer, &tokenizeTrigrams};
    // A tokenizer is known only to the connection it was registered on. Those of readConnection()
    // go without, so queries on the filter table belong on m_db.
    return api->xCreateTokenizer(api, "dorvale_trigrams", nullptr, &tokenizer, nullptr) == SQLITE_OK;
}

bool isDamage(int code)
{
    // The low byte of an extended result code is its primary code: SQLITE_CORRUPT_VTAB is 267, and
    // 267 & 0xff is 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

} // namespace

IndexDatabase::IndexDatabase() = default;

// m_readers is walked without its mutex, so no thread may still be fetching contents when the
// object goes.
IndexDatabase::~IndexDatabase()
{
    for (auto& reader : m_readers)
        sqlite3_close_v2(reader.second);
    if (m_db)
        sqlite3_close_v2(m_db);
}

// Turns a result code into a sentence for the user. The message is that of the connection's latest
// call, so this has to run before anything else uses the connection; without a connection, the
// code's general text serves.
QString IndexDatabase::describe(sqlite3* db, int code) const
{
    const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    const int primary = code & 0xff;
    if (isDamage(code))
        return QStringLiteral("the index %1 is damaged (%2): run again with --rebuild to make it anew")
            .arg(m_path, message);
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return QStringLiteral("the index %1 is locked by another process (%2)").arg(m_path, message);
    return QStringLiteral("the index %1: %2").arg(m_path, message);
}

bool IndexDatabase::exec(sqlite3* db, const char* sql, QString& error)
{
    char* message = nullptr;
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    // The text is not needed, as describe() asks the connection for it, but it was allocated by
    // SQLite and has to be freed here.
    sqlite3_free(message);
    if (code == SQLITE_OK)
        return true;
    error = describe(db, code);
    return false;
}

bool IndexDatabase::open(const QString& path, bool forWriting, bool rebuild, QString& error)
{
    // Set before anything can fail, since describe() names the index by it.
    m_path = path;
    if (rebuild) {
        // The log and shared-memory files go with the database: an old log left behind would not
        // belong to the new file.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (QFileInfo::exists(path + suffix) && !QFile::remove(path + suffix)) {
                error = QStringLiteral("the index %1 cannot be removed").arg(path + suffix);
                return false;
            }
        }
    }
    if (!forWriting && !QFileInfo::exists(path)) {
        error = QStringLiteral("there is no index %1: run without --no-update to make it").arg(path);
        return false;
    }
    if (forWriting)
        QDir().mkpath(QFileInfo(path).absolutePath());
    const int flags = forWriting ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    // Without SQLite's own mutex, m_db may be used by one thread at a time only. Even a failed
    // open can leave a handle, which describe() reads and the destructor closes.
    const int code = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags | SQLITE_OPEN_NOMUTEX,
                                     nullptr);
    if (code != SQLITE_OK) {
        error = describe(m_db, code);
        return false;
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(m_db, 1);
    // Has to come before migrate(), whose statements create the filter table with this tokenizer.
    if (!registerTrigramTokenizer(m_db)) {
        error = QStringLiteral("the index %1 cannot be read: this SQLite has no full-text search (FTS5)").arg(m_path);
        return false;
    }
    if (forWriting && !enterWalMode(error))
        return false;
    // Off by default and set per connection. Deleting a row of files takes its contents row along
    // only with this on, and SQLite ignores the setting inside a transaction, so it comes before
    // migrate() begins one.
    if (!exec(m_db, "PRAGMA foreign_keys = ON;", error))
        return false;
    return migrate(error);
}

// The schema version of the open file: 0 for an empty file; false with a
// reason for a file that is not an index.
bool IndexDatabase::readVersion(int& version, QString& error)
{
    version = 0;
    Statement hasMeta(m_db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
    if (!hasMeta.ok()) {
        error = describe(m_db, hasMeta.code());
        return false;
    }
    // Opening reads nothing of the file yet, so a file that is damaged or no database at all shows
    // itself here at the latest.
    const int step = sqlite3_step(hasMeta.get());
    if (step != SQLITE_ROW) {
        error = describe(m_db, step);
        return false;
    }
    if (sqlite3_column_int(hasMeta.get(), 0) == 0) {
        // Without a meta table, the file is either empty, which is version 0 and may be filled, or
        // another program's database, which must not be written to.
        Statement tables(m_db, "SELECT count(*) FROM sqlite_master");
        if (tables.ok() && sqlite3_step(tables.get()) == SQLITE_ROW && sqlite3_column_int(tables.get(), 0) > 0) {
            error = QStringLiteral("%1 is not a Dorvale index: run again with --rebuild to make it one").arg(m_path);
            return false;
        }
        return true;
    }
    Statement read(m_db, "SELECT value FROM meta WHERE key = 'schema_version'");
    if (!read.ok() || sqlite3_step(read.get()) != SQLITE_ROW) {
        error = QStringLiteral("the index %1 has no schema version: it was not made by Dorvale, or is damaged; run "
                               "again with --rebuild to make it anew")
                    .arg(m_path);
        return false;
    }
    // The version is stored as text; SQLite converts it to a number here.
    version = sqlite3_column_int(read.get(), 0);
    if (version > kSchemaVersion) {
        error = QStringLiteral("the index %1 was made by a newer version of Dorvale (schema %2, this one reads %3): "
                               "run again with --rebuild to make it anew")
                    .arg(m_path)
                    .arg(version)
                    .arg(kSchemaVersion);
        return false;
    }
    return true;
}

bool IndexDatabase::enterWalMode(QString& error)
{
    // Changing the journal mode does not wait for another process's lock:
    // it is tried again for as long as other statements wait.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        char* message = nullptr;
        const int code = sqlite3_exec(m_db, "PRAGMA journal_mode = WAL", nullptr, nullptr, &message);
        sqlite3_free(message);
        if (code == SQLITE_OK)
            break;
        // Only a lock is worth another try, and only until the time is up; the mask also catches
        // the extended forms of SQLITE_BUSY.
        if ((code & 0xff) != SQLITE_BUSY || waited.elapsed() > kBusyTimeoutMs) {
            error = describe(m_db, code);
            return false;
        }
        QThread::msleep(10);
    }
    // This setting is not stored in the file, so it is made at each opening for writing.
    return exec(m_db, "PRAGMA synchronous = NORMAL", error);
}

bool IndexDatabase::migrate(QString& error)
{
    int version = 0;
    if (!readVersion(version, error))
        return false;
    // The usual case ends here without taking the write lock, so a current index opens read-only
    // as well.
    if (version == kSchemaVersion)
        return true;
    if (sqlite3_db_readonly(m_db, "main") == 1) {
        error = QStringLiteral("the index %1 is of an older schema (%2): update it first").arg(m_path).arg(version);
        return false;
    }
    // Under the write lock, read again: another process may have made or
    // migrated it meanwhile.
    if (!exec(m_db, "BEGIN IMMEDIATE", error))
        return false;
    // Takes the rollback's own message, so that error keeps the reason for the failure.
    QString ignored;
    if (!readVersion(version, error)) {
        exec(m_db, "ROLLBACK", ignored);
        return false;
    }
    // Starts from the version read under the lock: a file at 1 skips entry 0, and one that another
    // process has just brought up to date runs none. kMigrations needs an entry for each number
    // below kSchemaVersion.
    for (int step = version; step < kSchemaVersion; ++step) {
        if (!exec(m_db, kMigrations[step], error)) {
            exec(m_db, "ROLLBACK", ignored);
            return false;
        }
    }
    // Written in the same transaction as the tables, so the number and the schema change together
    // or not at all. The meta table exists by now, as entry 0 creates it.
    const QByteArray setVersion =
        QByteArray("INSERT OR REPLACE INTO meta(key, value) VALUES('schema_version', '")
        + QByteArray::number(kSchemaVersion) + "')";
    if (!exec(m_db, setVersion.constData(), error)) {
        exec(m_db, "ROLLBACK", ignored);
        return false;
    }
    return exec(m_db, "COMMIT", error);
}

// Adds the rows to the map by the path's raw bytes, without clearing it first. After a failure the
// map may hold a part of them.
bool IndexDatabase::loadFiles(QHash<QByteArray, FileRow>& rows, QString& error)
{
    Statement select(m_db, "SELECT id, path, shown, device, inode, size, modified, changed, kind, error, failures,"
                           " sequence FROM files");
    if (!select.ok()) {
        error = describe(m_db, select.code());
        return false;
    }
    int step;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
        sqlite3_stmt* s = select.get();
        FileRow row;
        row.id = sqlite3_column_int64(s, 0);
        const QByteArray path(static_cast<const char*>(sqlite3_column_blob(s, 1)), sqlite3_column_bytes(s, 1));
        row.shownPath = QByteArray(static_cast<const char*>(sqlite3_column_blob(s, 2)), sqlite3_column_bytes(s, 2));
        row.identity.device = sqlite3_column_int64(s, 3);
        row.identity.inode = sqlite3_column_int64(s, 4);
        row.identity.size = sqlite3_column_int64(s, 5);
        row.identity.modifiedNs = sqlite3_column_int64(s, 6);
        row.identity.changedNs = sqlite3_column_int64(s, 7);
        row.kind = ContentKind(sqlite3_column_int(s, 8));
        row.error = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 9)));
        // The failures are read in place from SQLite's memory, which is valid only until the next
        // step; the path and the shown path are copied for that reason.
        row.partFailures = unpackPartFailures(QByteArray::fromRawData(
            static_cast<const char*>(sqlite3_column_blob(s, 10)), sqlite3_column_bytes(s, 10)));
        row.sequence = sqlite3_column_int64(s, 11);
        rows.insert(path, row);
    }
    if (step != SQLITE_DONE) {
        error = describe(m_db, step);
        return false;
    }
    return true;
}

// Adds the ids of files that may hold at least one of the keywords. The tokenizer compares bytes
// and folds no case, so the keywords have to be in the same letter case as the stored trigrams.
bool IndexDatabase::candidates(const QStringList& loweredKeywords, QSet<qint64>& ids, QString& error)
{
    QByteArrayList phrases;
    for (const QString& keyword : loweredKeywords)
        phrases.append(trigramsQuery(keyword));
    const QByteArray query = phrases.join(" OR ");
    Statement select(m_db, "SELECT rowid FROM filter WHERE filter MATCH ?1");
    if (!select.ok()) {
        error = describe(m_db, select.code());
        return false;
    }
    // A row of filter has the id of its file as rowid, so the result can be looked up in files
    // directly.
    sqlite3_bind_text(select.get(), 1, query.constData(), query.size(), SQLITE_TRANSIENT);
    int step;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW)
        ids.insert(sqlite3_column_int64(select.get(), 0));
    if (step != SQLITE_DONE) {
        error = describe(m_db, step);
        return false;
    }
    return true;
}

// Gives the calling thread its own connection, opened at its first call and kept until the
// destructor. The mutex guards only the map; the connection needs none, being used by its own
// thread. It sees committed batches only, not what m_db has yet to commit.
sqlite3* IndexDatabase::readConnection(QString& error)
{
    std::lock_guard<std::mutex> lock(m_readersMutex);
    auto found = m_readers.find(std::this_thread::get_id());
    if (found != m_readers.end())
        return found->second;
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        // The message is taken before the close, because it lives in the connection. The handle is
        // closed even though the open failed.
        error = describe(db, code);
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    m_readers.emplace(std::this_thread::get_id(), db);
    return db;
}

bool IndexDatabase::fetchContent(qint64 id, QByteArray& content, QString& error)
{
    sqlite3* db = readConnection(error);
    if (!db)
        return false;
    Statement select(db, "SELECT data FROM contents WHERE file = ?1");
    if (!select.ok()) {
        error = describe(db, select.code());
        return false;
    }
    sqlite3_bind_int64(select.get(), 1, id);
    const int step = sqlite3_step(select.get());
    if (step != SQLITE_ROW) {
        // No row at all means that the file's id has no content stored, which store() does not
        // leave behind; other codes are SQLite's own errors.
        error = step == SQLITE_DONE ? QStringLiteral("the index %1 has lost a file's content: run again with "
                                                     "--rebuild to make it anew")
                                          .arg(m_path)
                                    : describe(db, step);
        return false;
    }
    // A copy, as the blob's memory ends with the statement on return.
    content = QByteArray(static_cast<const char*>(sqlite3_column_blob(select.get(), 0)),
                         sqlite3_column_bytes(select.get(), 0));
    return true;
}

bool IndexDatabase::beginBatch(QString& error)
{
    // IMMEDIATE takes the write lock now, so a wait for another process happens here and not at
    // the first write of the batch.
    return exec(m_db, "BEGIN IMMEDIATE", error);
}

bool IndexDatabase::commitBatch(QString& error)
{
    return exec(m_db, "COMMIT", error);
}

// False when SQLite reports an error, for example with no transaction open; the reason is dropped.
bool IndexDatabase::rollbackBatch()
{
    QString ignored;
    return exec(m_db, "ROLLBACK", ignored);
}

// Writes the file's row, its trigrams and its content in turn. A failure can leave the earlier
// steps done, so the caller has to roll the batch back.
bool IndexDatabase::store(const FileRecord& record, QString& error)
{
    // A known path is updated in place and keeps its id, which filter and contents refer to. A
    // REPLACE would give a new id and leave the old filter row behind. RETURNING gives the id in
    // both cases.
    Statement upsert(m_db,
                     "INSERT INTO files(path, shown, device, inode, size, modified, changed, kind, error, failures,"
                     " sequence) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"
                     " ON CONFLICT(path) DO UPDATE SET shown = excluded.shown, device = excluded.device,"
                     " inode = excluded.inode, size = excluded.size, modified = excluded.modified,"
                     " changed = excluded.changed, kind = excluded.kind, error = excluded.error,"
                     " failures = excluded.failures, sequence = excluded.sequence RETURNING id");
    if (!upsert.ok()) {
        error = describe(m_db, upsert.code());
        return false;
    }
    sqlite3_stmt* s = upsert.get();
    // Both are named variables because SQLITE_STATIC makes SQLite read the bytes where they are,
    // so they must live until the statement has been stepped.
    const QByteArray failures = packPartFailures(record.partFailures);
    const QByteArray errorText = record.error.toUtf8();
    sqlite3_bind_blob(s, 1, record.path.constData(), record.path.size(), SQLITE_STATIC);
    sqlite3_bind_blob(s, 2, record.shownPath.constData(), record.shownPath.size(), SQLITE_STATIC);
    sqlite3_bind_int64(s, 3, record.identity.device);
    sqlite3_bind_int64(s, 4, record.identity.inode);
    sqlite3_bind_int64(s, 5, record.identity.size);
    sqlite3_bind_int64(s, 6, record.identity.modifiedNs);
    sqlite3_bind_int64(s, 7, record.identity.changedNs);
    sqlite3_bind_int(s, 8, int(record.kind));
    sqlite3_bind_text(s, 9, errorText.constData(), errorText.size(), SQLITE_STATIC);
    // constData() is not null even for an empty array, so an empty list is stored as a blob of no
    // bytes and the column's NOT NULL holds.
    sqlite3_bind_blob(s, 10, failures.constData(), failures.size(), SQLITE_STATIC);
    sqlite3_bind_int64(s, 11, record.sequence);
    int step = sqlite3_step(s);
    if (step != SQLITE_ROW) {
        error = describe(m_db, step);
        return false;
    }
    const qint64 id = sqlite3_column_int64(s, 0);
    // Runs the statement to its end, so that it is not still active during the writes that follow.
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
    }
    // The old trigrams go first in any case: a file that now has no filter text must not be found
    // by its former ones. Having no filter row, it is then never among the candidates().
    Statement dropFilter(m_db, "DELETE FROM filter WHERE rowid = ?1");
    sqlite3_bind_int64(dropFilter.get(), 1, id);
    if (!dropFilter.ok() || (step = sqlite3_step(dropFilter.get())) != SQLITE_DONE) {
        // When the prepare failed, step still holds the result of the statement before, so the
        // code is taken from the prepare.
        error = describe(m_db, dropFilter.ok() ? step : dropFilter.code());
        return false;
    }
    if (!record.filter.isEmpty()) {
        const QByteArray& text = record.filter;
        Statement addFilter(m_db, "INSERT INTO filter(rowid, text) VALUES(?1, ?2)");
        sqlite3_bind_int64(addFilter.get(), 1, id);
        sqlite3_bind_text(addFilter.get(), 2, text.constData(), text.size(), SQLITE_STATIC);
        if (!addFilter.ok() || (step = sqlite3_step(addFilter.get())) != SQLITE_DONE) {
            error = describe(m_db, addFilter.ok() ? step : addFilter.code());
            return false;
        }
    }
    const QByteArray& compressed = record.content;
    // Comes after the files row, which its foreign key needs. The file column is the primary key,
    // so an earlier content is replaced.
    Statement content(m_db, "INSERT OR REPLACE INTO contents(file, data, text_bytes) VALUES(?1, ?2, ?3)");
    sqlite3_bind_int64(content.get(), 1, id);
    sqlite3_bind_blob(content.get(), 2, compressed.constData(), compressed.size(), SQLITE_STATIC);
    sqlite3_bind_int64(content.get(), 3, record.contentBytes);
    if (!content.ok() || (step = sqlite3_step(content.get())) != SQLITE_DONE) {
        error = describe(m_db, content.ok() ? step : content.code());
        return false;
    }
    return true;
}

// Changes only the shown path and the sequence; the path that identifies the row, the trigrams and
// the content stay as they are. An id that is not there changes nothing and still gives true.
bool IndexDatabase::moveFile(qint64 id, const QByteArray& shownPath, qint64 sequence, QString& error)
{
    Statement update(m_db, "UPDATE files SET shown = ?1, sequence = ?2 WHERE id = ?3");
    sqlite3_bind_blob(update.get(), 1, shownPath.constData(), shownPath.size(), SQLITE_STATIC);
    sqlite3_bind_int64(update.get(), 2, sequence);
    sqlite3_bind_int64(update.get(), 3, id);
    int step = 0;
    if (!update.ok() || (step = sqlite3_step(update.get())) != SQLITE_DONE) {
        error = describe(m_db, update.ok() ? step : update.code());
        return false;
    }
    return true;
}

bool IndexDatabase::removeFile(qint64 id, QString& error)
{
    // The full-text table cannot take part in foreign keys, so its row is deleted by hand. The
    // contents row goes with the files row through ON DELETE CASCADE.
    for (const char* sql : {"DELETE FROM filter WHERE rowid = ?1", "DELETE FROM files WHERE id = ?1"}) {
        Statement remove(m_db, sql);
        sqlite3_bind_int64(remove.get(), 1, id);
        int step = 0;
        if (!remove.ok() || (step = sqlite3_step(remove.get())) != SQLITE_DONE) {
            error = describe(m_db, remove.ok() ? step : remove.code());
            return false;
        }
    }
    return true;
}

// Notes the time as seconds since the epoch, in text, under one key of meta. Inside a batch it
// counts only once that is committed.
bool IndexDatabase::setUpdatedNow(QString& error)
{
    const QByteArray sql = QByteArray("INSERT OR REPLACE INTO meta(key, value) VALUES('updated_at', '")
                           + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + "')";
    return exec(m_db, sql.constData(), error);
}

qint64 IndexDatabase::updatedAt()
{
    Statement read(m_db, "SELECT value FROM meta WHERE key = 'updated_at'");
    // An index that has not noted a time yet gives 0, and so does a failed read.
    if (!read.ok() || sqlite3_step(read.get()) != SQLITE_ROW)
        return 0;
    return sqlite3_column_int64(read.get(), 0);
}

qint64 IndexDatabase::sizeOnDisk()
{
    qint64 size = 0;
    // The log counts too, as committed pages stay there until they are moved into the main file. A
    // file that does not exist adds 0.
    for (const QString& suffix : {QString(), QStringLiteral("-wal")})
        size += QFileInfo(m_path + suffix).size();
    return size;
}

qint64 IndexDatabase::storedTextBytes()
{
    // total() gives 0 for an empty table, where sum() would give NULL. It adds up the contentBytes
    // given to store(), not the size of the stored data.
    Statement read(m_db, "SELECT total(text_bytes) FROM contents");
    if (!read.ok() || sqlite3_step(read.get()) != SQLITE_ROW)
        return 0;
    return sqlite3_column_int64(read.get(), 0);
}

} // namespace fileindex
