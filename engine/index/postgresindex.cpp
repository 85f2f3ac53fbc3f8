/*
 * Keeps the index in tables of a PostgreSQL server that several machines can share, a file's row
 * being found by machine and path. open() readies the schema and exports a snapshot; loadFiles(),
 * candidates() and the pooled readers behind fetchContent() all read that one state, while writes
 * go in batches through a connection of their own. Ids loaded at the start therefore stay readable
 * whatever the writer does meanwhile. m_snapshot has to stay in its transaction as long as readers
 * may still be opened, and store(), moveFile() and removeFile() belong between beginBatch() and
 * commitBatch() or rollbackBatch().
 */
#include "engine/index/postgresindex.h"

#include "engine/index/libpqloader.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QRegularExpression>
#include <QSysInfo>

#include <vector>

namespace fileindex {

namespace {

// Entry N takes the tables from schema version N to N + 1.
const char* const kMigrations[] = {
    "CREATE TABLE dorvale_files(id bigserial PRIMARY KEY, machine text NOT NULL, path bytea NOT NULL,"
    " shown bytea NOT NULL, device bigint NOT NULL, inode bigint NOT NULL, size bigint NOT NULL,"
    " modified bigint NOT NULL, changed bigint NOT NULL, kind integer NOT NULL, error text NOT NULL,"
    " failures bytea NOT NULL, sequence bigint NOT NULL, UNIQUE (machine, path));"
    "CREATE TABLE dorvale_contents(file bigint PRIMARY KEY REFERENCES dorvale_files(id) ON DELETE CASCADE,"
    " data bytea NOT NULL, text_bytes bigint NOT NULL);"
    "CREATE TABLE dorvale_filter(file bigint PRIMARY KEY REFERENCES dorvale_files(id) ON DELETE CASCADE,"
    " text text NOT NULL);",
    // The filter holds each file's distinct trigrams as an array, which a
    // GIN index answers "holds all of these" for without reading the text;
    // the files are read again to fill it.
    "DROP INDEX IF EXISTS dorvale_filter_trigrams; DELETE FROM dorvale_files; DROP TABLE dorvale_filter;"
    "CREATE TABLE dorvale_filter(file bigint PRIMARY KEY REFERENCES dorvale_files(id) ON DELETE CASCADE,"
    " grams text[] NOT NULL);"
    "CREATE INDEX dorvale_filter_grams ON dorvale_filter USING gin (grams);",
};

// The advisory lock key under which the schema is made or migrated.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(hashtext('dorvale schema'))";

// A result cleared on scope exit.
class Result
{
public:
    explicit Result(PGresult* result) : m_result(result) {}
    ~Result() { libpq::api().PQclear(m_result); }
    // A copy would clear the same PGresult twice.
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return m_result; }
    // Also false for a null result, which libpq gives when it has no memory for one:
    // PQresultStatus() reports null as a fatal error. PGRES_TUPLES_OK says only that the query
    // ran, so callers that need a row check rows() too.
    bool ok() const
    {
        const ExecStatusType status = libpq::api().PQresultStatus(m_result);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }
    int rows() const { return libpq::api().PQntuples(m_result); }
    // An SQL NULL reads as an empty string, and so as 0 through number(); updatedAt() relies on
    // this.
    QByteArray text(int row, int column) const { return QByteArray(libpq::api().PQgetvalue(m_result, row, column)); }
    qint64 number(int row, int column) const { return text(row, column).toLongLong(); }
    // Results are asked for in text format, so a bytea arrives escaped and is decoded here. The
    // decoded buffer belongs to libpq: it is copied into the QByteArray first and then released
    // with PQfreemem().
    QByteArray bytes(int row, int column) const
    {
        std::size_t length = 0;
        unsigned char* raw = libpq::api().PQunescapeBytea(reinterpret_cast<const unsigned char*>(libpq::api().PQgetvalue(m_result, row, column)),
                                             &length);
        const QByteArray value(reinterpret_cast<const char*>(raw), int(length));
        libpq::api().PQfreemem(raw);
        return value;
    }

private:
    PGresult* m_result;
};

// Parameters of one statement: text or binary (bytea), kept alive with it.
class Parameters
{
public:
    Parameters& text(const QByteArray& value) { return add(value, 0); }
    Parameters& number(qint64 value) { return add(QByteArray::number(value), 0); }
    Parameters& bytes(const QByteArray& value) { return add(value, 1); }
    // Sends the values as $1, $2 and so on, in the order they were added. No types are passed, so
    // the server infers them from the statement, which is why array parameters carry a ::text[]
    // cast. Unlike PQexec(), this takes a single statement only.
    PGresult* exec(pg_conn* connection, const char* sql)
    {
        std::vector<const char*> values;
        std::vector<int> lengths;
        for (const QByteArray& value : m_values) {
            // The pointers refer to buffers in m_values, which must not change before the call
            // returns. constData() is not null even for an empty array, so an empty value is sent
            // as empty and not as SQL NULL, which the NOT NULL columns would refuse.
            values.push_back(value.constData());
            // libpq uses the length for binary values only; a text value ends at its first NUL.
            lengths.push_back(value.size());
        }
        return libpq::api().PQexecParams(connection, sql, int(m_values.size()), nullptr, values.data(), lengths.data(),
                            m_formats.data(), 0);
    }

private:
    Parameters& add(QByteArray value, int format)
    {
        m_values.push_back(std::move(value));
        m_formats.push_back(format);
        return *this;
    }
    std::vector<QByteArray> m_values;
    std::vector<int> m_formats;
};

// A text[] value in PostgreSQL's array syntax: each element in double
// quotes, its quotes and backslashes escaped.
QByteArray arrayLiteral(const QList<QByteArray>& elements)
{
    // The trigrams a"b and c,d give {"a\"b","c,d"}: the quotes keep the comma from splitting an
    // element, and keep a bare word null from being read as SQL NULL. An empty list gives {}.
    QByteArray literal = "{";
    for (const QByteArray& element : elements) {
        if (literal.size() > 1)
            literal += ',';
        literal += '"';
        for (const char c : element) {
            if (c == '"' || c == '\\')
                literal += '\\';
            literal += c;
        }
        literal += '"';
    }
    return literal + '}';
}

} // namespace

PostgresIndex::PostgresIndex() = default;

PostgresIndex::~PostgresIndex()
{
    // m_readers holds every reader that was opened, idle ones included, so m_idleReaders needs no
    // closing of its own. No reader may still be on loan here. A connection that is not null
    // implies that load() succeeded, so api() is filled whenever it is called.
    for (pg_conn* reader : m_readers)
        libpq::api().PQfinish(reader);
    if (m_snapshot)
        libpq::api().PQfinish(m_snapshot);
    if (m_writer)
        libpq::api().PQfinish(m_writer);
}

QString PostgresIndex::machineName()
{
    // The name is part of each row's key. Machines that give the same name share rows, and a
    // machine whose name changes no longer finds its earlier ones. A variable that is set but
    // empty counts as unset.
    const QString named = qEnvironmentVariable("DORVALE_INDEX_MACHINE");
    return named.isEmpty() ? QSysInfo::machineHostName() : named;
}

QString PostgresIndex::describe(pg_conn* connection) const
{
    // PQerrorMessage() tells of the connection's latest operation, so this has to be called before
    // anything else runs on it, a rollback included.
    QString message = QString::fromUtf8(libpq::api().PQerrorMessage(connection)).trimmed();
    return QStringLiteral("the index %1: %2").arg(m_name, message);
}

bool PostgresIndex::exec(pg_conn* connection, const char* sql, QString& error) const
{
    // PQexec() accepts several statements in one string, as the migrations need, and stops at the
    // first that fails.
    const Result result(libpq::api().PQexec(connection, sql));
    if (result.ok())
        return true;
    error = describe(connection);
    return false;
}

pg_conn* PostgresIndex::connect(QString& error) const
{
    // A failed attempt still yields a connection object, which holds the reason and has to be
    // finished. The message is therefore copied before PQfinish().
    pg_conn* connection = libpq::api().PQconnectdb(m_location.constData());
    if (libpq::api().PQstatus(connection) != CONNECTION_OK) {
        error = QStringLiteral("the index %1 cannot be reached: %2")
                    .arg(m_name, QString::fromUtf8(libpq::api().PQerrorMessage(connection)).trimmed());
        libpq::api().PQfinish(connection);
        return nullptr;
    }
    // Notices (an extension already there) are not the user's business.
    libpq::api().PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
    return connection;
}

bool PostgresIndex::open(const QString& location, bool forWriting, bool rebuild, QString& error)
{
    m_location = location.toUtf8();
    // Named without a password that the connection string may carry.
    m_name = location;
    // The part between the user's colon and the @ is dropped, so u:p@h is shown as u@h; the next
    // line does the same for a password given as a parameter. m_location keeps the full string for
    // connecting.
    m_name.replace(QRegularExpression(QStringLiteral("(://[^:/@]*):[^@/]*@")), QStringLiteral("\\1@"));
    m_name.replace(QRegularExpression(QStringLiteral("password=[^&\\s]*")), QStringLiteral("password=…"));
    m_machine = machineName().toUtf8();
    // An update concerns this machine's files alone; a search without one answers from the rows of
    // every machine.
    m_allMachines = !forWriting;
    QString loadError;
    if (!libpq::load(loadError)) {
        error = QStringLiteral("the index %1 cannot be reached: PostgreSQL's client library cannot be loaded: %2")
                    .arg(m_name, loadError);
        return false;
    }
    m_snapshot = connect(error);
    if (!m_snapshot)
        return false;
    if (forWriting) {
        m_writer = connect(error);
        if (!m_writer || !migrate(error))
            return false;
        if (rebuild) {
            if (!beginBatch(error))
                return false;
            // Only this machine's rows go, and the foreign keys take their contents and filters
            // along. beginBatch() holds the machine's lock, so another update of the same machine
            // cannot write in between.
            Result removed(Parameters().text(m_machine).exec(m_writer, "DELETE FROM dorvale_files WHERE machine = $1"));
            if (!removed.ok()) {
                error = describe(m_writer);
                rollbackBatch();
                return false;
            }
            if (!commitBatch(error))
                return false;
        }
    } else {
        // Without writing, nothing is made or migrated, so the schema has to match exactly: an
        // older one is refused here just as a newer one is. A missing dorvale_meta makes the query
        // fail and is reported as no index.
        const Result version(libpq::api().PQexec(m_snapshot, "SELECT value FROM dorvale_meta WHERE key = 'schema_version'"));
        if (!version.ok() || version.rows() != 1) {
            error = QStringLiteral("there is no index at %1: run without --no-update to make it").arg(m_name);
            return false;
        }
        if (version.number(0, 0) != kSchemaVersion) {
            error = QStringLiteral("the index %1 is of schema %2, this program reads %3: update it with the "
                                   "matching version")
                        .arg(m_name)
                        .arg(version.number(0, 0))
                        .arg(kSchemaVersion);
            return false;
        }
    }
    // One snapshot for the whole search, which the reader threads share.
    if (!exec(m_snapshot, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", error))
        return false;
    // The export comes after migration and rebuild, so the snapshot sees their result. Batches
    // committed later stay invisible to it. Other connections can adopt its id only while this
    // transaction is open, so m_snapshot is not committed after the search's reads.
    const Result exported(libpq::api().PQexec(m_snapshot, "SELECT pg_export_snapshot()"));
    if (!exported.ok()) {
        error = describe(m_snapshot);
        return false;
    }
    m_snapshotId = exported.text(0, 0);
    return true;
}

// Brings the tables to kSchemaVersion in one transaction. The lock is held until that ends: a
// second process opening the index waits, then reads the version the first one committed and finds
// no steps left. PostgreSQL's schema changes are transactional, so a step that fails leaves the
// earlier schema in place.
bool PostgresIndex::migrate(QString& error)
{
    if (!exec(m_writer, "BEGIN", error) || !exec(m_writer, kSchemaLock, error))
        return false;
    // Takes the rollback's own message, so that it does not replace the reason already in error.
    QString ignored;
    if (!exec(m_writer, "CREATE TABLE IF NOT EXISTS dorvale_meta(key text PRIMARY KEY, value text NOT NULL)", error)
        ) {
        exec(m_writer, "ROLLBACK", ignored);
        return false;
    }
    const Result read(libpq::api().PQexec(m_writer, "SELECT value FROM dorvale_meta WHERE key = 'schema_version'"));
    // A new database has no version row and counts as 0, so it runs through every step from the
    // first.
    const int version = read.ok() && read.rows() == 1 ? int(read.number(0, 0)) : 0;
    if (version > kSchemaVersion) {
        exec(m_writer, "ROLLBACK", ignored);
        error = QStringLiteral("the index %1 was made by a newer version of Dorvale (schema %2, this one reads %3)")
                    .arg(m_name)
                    .arg(version)
                    .arg(kSchemaVersion);
        return false;
    }
    // From version 1 this starts at kMigrations[1], so entries must keep their places and a schema
    // change is added at the end, together with a higher kSchemaVersion.
    for (int step = version; step < kSchemaVersion; ++step) {
        if (!exec(m_writer, kMigrations[step], error)) {
            exec(m_writer, "ROLLBACK", ignored);
            return false;
        }
    }
    // Written in the same transaction as the steps, so the recorded version cannot differ from the
    // tables.
    const Result set(Parameters().text(QByteArray::number(kSchemaVersion))
                         .exec(m_writer, "INSERT INTO dorvale_meta(key, value) VALUES('schema_version', $1)"
                                         " ON CONFLICT (key) DO UPDATE SET value = excluded.value"));
    if (!set.ok()) {
        error = describe(m_writer);
        exec(m_writer, "ROLLBACK", ignored);
        return false;
    }
    return exec(m_writer, "COMMIT", error);
}

// Reads through the snapshot connection, so the ids agree with what candidates() and
// fetchContent() see. Rows are added to the hash under their path; whatever it held before is not
// cleared. The column numbers below follow the order of the SELECT list.
bool PostgresIndex::loadFiles(QHash<QByteArray, FileRow>& rows, QString& error)
{
    Parameters parameters;
    const char* sql = "SELECT id, path, shown, device, inode, size, modified, changed, kind, error, failures,"
                      " sequence FROM dorvale_files";
    // Declared outside the block because sql points into it until the statement has run.
    QByteArray filtered;
    if (!m_allMachines) {
        parameters.text(m_machine);
        filtered = QByteArray(sql) + " WHERE machine = $1";
        sql = filtered.constData();
    }
    const Result result(parameters.exec(m_snapshot, sql));
    if (!result.ok()) {
        error = describe(m_snapshot);
        return false;
    }
    for (int i = 0; i < result.rows(); ++i) {
        FileRow row;
        row.id = result.number(i, 0);
        row.shownPath = result.bytes(i, 2);
        row.identity.device = result.number(i, 3);
        row.identity.inode = result.number(i, 4);
        row.identity.size = result.number(i, 5);
        row.identity.modifiedNs = result.number(i, 6);
        row.identity.changedNs = result.number(i, 7);
        // The enumerator's number is what is stored, so renumbering ContentKind would change the
        // meaning of existing rows.
        row.kind = ContentKind(result.number(i, 8));
        row.error = QString::fromUtf8(result.text(i, 9));
        row.partFailures = unpackPartFailures(result.bytes(i, 10));
        row.sequence = result.number(i, 11);
        rows.insert(result.bytes(i, 1), row);
    }
    return true;
}

// Expects keywords that canFilter() accepts: an empty list would leave WHERE without a condition.
// @> asks that a file's array hold all trigrams of a keyword, in no particular order, so a file
// can be named without holding the keyword itself. Two keywords give f.grams @> $1::text[] OR
// f.grams @> $2::text[].
bool PostgresIndex::candidates(const QStringList& loweredKeywords, QSet<qint64>& ids, QString& error)
{
    Parameters parameters;
    QByteArray sql = "SELECT f.file FROM dorvale_filter f";
    QByteArrayList tests;
    int number = 1;
    for (const QString& keyword : loweredKeywords) {
        parameters.text(arrayLiteral(StoredContent::trigramsOf(keyword)));
        tests.append("f.grams @> $" + QByteArray::number(number++) + "::text[]");
    }
    // Every machine's files: the rows asked about are this machine's
    // anyway, and a test of the machine would make the planner look at every
    // file's trigrams.
    sql += " WHERE " + tests.join(" OR ");
    // The planner takes a small table's trigram index for dearer than a scan
    // of its texts, which costs far more: it is told to use the index.
    QString ignored;
    exec(m_snapshot, "SET LOCAL enable_seqscan = off", ignored);
    const Result result(parameters.exec(m_snapshot, sql.constData()));
    // SET LOCAL lasts until the transaction ends, and this one stays open for the whole search, so
    // the setting is put back by hand.
    exec(m_snapshot, "SET LOCAL enable_seqscan = on", ignored);
    if (!result.ok()) {
        error = describe(m_snapshot);
        return false;
    }
    for (int i = 0; i < result.rows(); ++i)
        ids.insert(result.number(i, 0));
    return true;
}

// Borrows a reader connection for the query, since a libpq connection must not be used by two
// threads at once. store() writes a content row for each file it stores, so finding none is
// reported as a failure and not as empty content.
bool PostgresIndex::fetchContent(qint64 id, QByteArray& content, QString& error)
{
    pg_conn* connection = takeReader(error);
    if (!connection)
        return false;
    const Result result(Parameters().number(id).exec(connection, "SELECT data FROM dorvale_contents WHERE file = $1"));
    giveBackReader(connection);
    if (!result.ok() || result.rows() != 1) {
        error = result.ok() ? QStringLiteral("the index %1 has lost a file's content: run again with --rebuild to "
                                             "make it anew")
                                  .arg(m_name)
                            : describe(connection);
        return false;
    }
    content = result.bytes(0, 0);
    return true;
}

// Hands out an idle reader, else opens one while fewer than kMostReaders exist, else waits. Each
// connection got here has to go back through giveBackReader(), or waiting threads may never wake.
pg_conn* PostgresIndex::takeReader(QString& error)
{
    std::unique_lock<std::mutex> lock(m_readersMutex);
    m_readerFree.wait(lock, [this] { return !m_idleReaders.empty() || m_readerCount < kMostReaders; });
    if (!m_idleReaders.empty()) {
        pg_conn* connection = m_idleReaders.back();
        m_idleReaders.pop_back();
        return connection;
    }
    // The place is counted before the lock is released, so threads connecting at the same time
    // cannot together exceed kMostReaders. Connecting happens unlocked because it waits on the
    // network, and others could not return or take readers meanwhile.
    ++m_readerCount;
    lock.unlock();
    // A new connection reads the search's snapshot.
    pg_conn* connection = connect(error);
    // PostgreSQL accepts this only as the first statement of a transaction at repeatable read or
    // stricter, hence the BEGIN just before it.
    const QByteArray take = "SET TRANSACTION SNAPSHOT '" + m_snapshotId + "'";
    if (connection
        && (!exec(connection, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", error)
            || !exec(connection, take.constData(), error))) {
        libpq::api().PQfinish(connection);
        connection = nullptr;
    }
    lock.lock();
    // The reserved place is given up again, and one waiting thread is woken to try in its stead.
    if (!connection) {
        --m_readerCount;
        m_readerFree.notify_one();
        return nullptr;
    }
    // Recorded for the destructor only. It is not idle yet: the caller has it first.
    m_readers.push_back(connection);
    return connection;
}

// The connection stays in its transaction, still on the search's snapshot, so the next borrower
// can query at once.
void PostgresIndex::giveBackReader(pg_conn* connection)
{
    {
        std::lock_guard<std::mutex> lock(m_readersMutex);
        m_idleReaders.push_back(connection);
    }
    m_readerFree.notify_one();
}

// The lock, keyed by a hash of the machine's name, makes updates of one machine take turns and is
// released by the commit or rollback. Names with equal hashes merely wait for each other. On
// failure no transaction is left open, so the caller has nothing to roll back.
bool PostgresIndex::beginBatch(QString& error)
{
    if (!exec(m_writer, "BEGIN", error))
        return false;
    const Result locked(Parameters().text(m_machine).exec(m_writer, "SELECT pg_advisory_xact_lock(hashtext($1))"));
    if (!locked.ok()) {
        error = describe(m_writer);
        rollbackBatch();
        return false;
    }
    return true;
}

bool PostgresIndex::commitBatch(QString& error)
{
    return exec(m_writer, "COMMIT", error);
}

bool PostgresIndex::rollbackBatch()
{
    QString ignored;
    return exec(m_writer, "ROLLBACK", ignored);
}

// Writes a file's row, filter and content, to be used inside a batch so that others see all three
// or none. After a failure PostgreSQL refuses further statements until the transaction ends, so
// the batch has to be rolled back. movedId is not looked at: such records are for moveFile().
bool PostgresIndex::store(const FileRecord& record, QString& error)
{
    const Result upsert(
        Parameters()
            .text(m_machine)
            .bytes(record.path)
            .bytes(record.shownPath)
            .number(record.identity.device)
            .number(record.identity.inode)
            .number(record.identity.size)
            .number(record.identity.modifiedNs)
            .number(record.identity.changedNs)
            .number(int(record.kind))
            .text(record.error.toUtf8())
            .bytes(packPartFailures(record.partFailures))
            .number(record.sequence)
            .exec(m_writer,
                  "INSERT INTO dorvale_files(machine, path, shown, device, inode, size, modified, changed, kind,"
                  " error, failures, sequence) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)"
                  " ON CONFLICT (machine, path) DO UPDATE SET shown = excluded.shown, device = excluded.device,"
                  " inode = excluded.inode, size = excluded.size, modified = excluded.modified,"
                  " changed = excluded.changed, kind = excluded.kind, error = excluded.error,"
                  " failures = excluded.failures, sequence = excluded.sequence RETURNING id"));
    if (!upsert.ok() || upsert.rows() != 1) {
        error = describe(m_writer);
        return false;
    }
    // A known path is updated in place and keeps its id; RETURNING gives the id in both cases, and
    // the filter and content rows hang on it.
    const qint64 id = upsert.number(0, 0);
    // The earlier filter goes first: the insert below would otherwise collide with its key, and a
    // file whose new filter is empty would keep trigrams of its old text.
    const Result dropped(Parameters().number(id).exec(m_writer, "DELETE FROM dorvale_filter WHERE file = $1"));
    if (!dropped.ok()) {
        error = describe(m_writer);
        return false;
    }
    if (!record.filter.isEmpty()) {
        const Result added(Parameters().number(id).text(arrayLiteral(record.filter.split(StoredContent::kTrigramSeparator)))
                               .exec(m_writer, "INSERT INTO dorvale_filter(file, grams) VALUES($1, $2::text[])"));
        if (!added.ok()) {
            error = describe(m_writer);
            return false;
        }
    }
    const Result content(Parameters()
                             .number(id)
                             .bytes(record.content)
                             .number(record.contentBytes)
                             .exec(m_writer, "INSERT INTO dorvale_contents(file, data, text_bytes) VALUES($1, $2, $3)"
                                             " ON CONFLICT (file) DO UPDATE SET data = excluded.data,"
                                             " text_bytes = excluded.text_bytes"));
    if (!content.ok()) {
        error = describe(m_writer);
        return false;
    }
    return true;
}

// Changes only where the walk found the file; identity, content and filter stay. An id with no row
// updates nothing and still counts as success.
bool PostgresIndex::moveFile(qint64 id, const QByteArray& shownPath, qint64 sequence, QString& error)
{
    const Result moved(Parameters().bytes(shownPath).number(sequence).number(id).exec(
        m_writer, "UPDATE dorvale_files SET shown = $1, sequence = $2 WHERE id = $3"));
    if (!moved.ok()) {
        error = describe(m_writer);
        return false;
    }
    return true;
}

// The cascades remove the file's content and filter with the row. An id already gone is no error.
bool PostgresIndex::removeFile(qint64 id, QString& error)
{
    const Result removed(Parameters().number(id).exec(m_writer, "DELETE FROM dorvale_files WHERE id = $1"));
    if (!removed.ok()) {
        error = describe(m_writer);
        return false;
    }
    return true;
}

// Each machine has its own key beside schema_version, so one machine's update does not hide how
// old another's rows are.
bool PostgresIndex::setUpdatedNow(QString& error)
{
    const Result set(Parameters()
                         .text("updated_at " + m_machine)
                         .text(QByteArray::number(QDateTime::currentSecsSinceEpoch()))
                         .exec(m_writer, "INSERT INTO dorvale_meta(key, value) VALUES($1, $2)"
                                         " ON CONFLICT (key) DO UPDATE SET value = excluded.value"));
    if (!set.ok()) {
        error = describe(m_writer);
        return false;
    }
    return true;
}

qint64 PostgresIndex::updatedAt()
{
    // Without an update, the oldest of the machines' updates.
    pg_conn* connection = m_writer ? m_writer : m_snapshot;
    // min() over no rows still gives one row, holding NULL, which number() reads as 0. For a
    // single machine a missing key gives no row, and the test below returns 0 as well.
    const Result read(m_allMachines
                          ? libpq::api().PQexec(connection, "SELECT min(value::bigint) FROM dorvale_meta WHERE key LIKE 'updated_at %'")
                          : Parameters().text("updated_at " + m_machine)
                                .exec(connection, "SELECT value FROM dorvale_meta WHERE key = $1"));
    return read.ok() && read.rows() == 1 ? read.number(0, 0) : 0;
}

// Covers the whole server index, all machines together, with the tables' own indexes and
// out-of-line storage. During an update the writer's connection is asked, as m_snapshot would
// still see the state before it; it must not be running a batch on another thread then.
qint64 PostgresIndex::sizeOnDisk()
{
    const Result read(libpq::api().PQexec(m_writer ? m_writer : m_snapshot, "SELECT pg_total_relation_size('dorvale_files')"
                                         " + pg_total_relation_size('dorvale_contents')"
                                         " + pg_total_relation_size('dorvale_filter')"));
    return read.ok() && read.rows() == 1 ? read.number(0, 0) : 0;
}

// Sums the sizes before compression, across all machines. The sum over an empty table is NULL,
// which coalesce turns into 0.
qint64 PostgresIndex::storedTextBytes()
{
    const Result read(libpq::api().PQexec(m_writer ? m_writer : m_snapshot, "SELECT coalesce(sum(text_bytes), 0) FROM dorvale_contents"));
    return read.ok() && read.rows() == 1 ? read.number(0, 0) : 0;
}

} // namespace fileindex
