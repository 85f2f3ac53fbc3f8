/*
 * Answers automation calls from prepared workbooks and documents, and logs each call. The factory
 * holds the script, the call log and the counts of living objects; createApplication gives the
 * root object, and each successful query makes a child one level deeper. A child gets a copy of
 * its parent's context with its own position added, such as the sheet, cell or item, and later
 * answers are looked up from that. The script is read without a lock, so it must be complete
 * before calls begin, while the log and the counts are guarded by the mutex. The factory must
 * outlive its objects, because they report to it even when destroyed.
 */
#include "support/scriptedautomation.h"

#include <QFileInfo>
#include <QMutexLocker>

namespace scripted {

namespace {

QString argumentText(const QVariant& argument)
{
    if (argument.type() == QVariant::Bool)
        return argument.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return argument.toString();
}

// Invalid variants count as arguments not given: "Cells(int,int)" with 3 and 2 gives
// "Cells(int,int) 3,2", while "Workbooks" with none stays as it is, with no trailing space.
QString queryText(const QString& member, const QVariant& argument1, const QVariant& argument2)
{
    QStringList arguments;
    if (argument1.isValid())
        arguments.append(argumentText(argument1));
    if (argument2.isValid())
        arguments.append(argumentText(argument2));
    return arguments.isEmpty() ? member : member + QLatin1Char(' ') + arguments.join(QLatin1Char(','));
}

} // namespace

// --- Sheet ---------------------------------------------------------------

Sheet Sheet::range(int firstRow, int firstColumn, int rowCount, int columnCount)
{
    // The first row and column are included in the counts: range(3, 2, 4, 5) covers rows 3 to 6
    // and columns 2 to 6.
    Sheet sheet;
    sheet.firstRow = firstRow;
    sheet.firstColumn = firstColumn;
    sheet.rowCount = rowCount;
    sheet.columnCount = columnCount;
    return sheet;
}

Sheet& Sheet::set(int row, int column, const QString& value)
{
    // Positions are those of the whole sheet, not offsets into the used range, and setting a value
    // does not widen that range. A second value for the same cell replaces the first.
    values.insert(CellPosition(row, column), value);
    return *this;
}

// --- ScriptedFactory -----------------------------------------------------

void ScriptedFactory::addWorkbook(const QString& fileName, const Workbook& workbook)
{
    // The key is the bare file name, since opening drops the directory. Opened objects keep a
    // pointer to the stored workbook, so it must not be replaced or added to while they live.
    m_workbooks.insert(fileName, workbook);
}

void ScriptedFactory::addDocument(const QString& fileName, const Document& document)
{
    m_documents.insert(fileName, document);
}

void ScriptedFactory::setApplicationMissing(const QString& progId)
{
    // Read once, when an application is created; applications that already exist keep their state.
    m_missing.insert(progId);
}

void ScriptedFactory::setUnopenable(const QString& fileName, const QString& exceptionDescription)
{
    m_unopenable.insert(fileName, exceptionDescription);
}

QStringList ScriptedFactory::calls() const
{
    QMutexLocker locker(&m_mutex);
    return m_calls;
}

int ScriptedFactory::count(const QString& call) const
{
    // Matches the whole recorded text, arguments included: "Worksheets(int)" does not count
    // "Worksheets(int) 2".
    return int(calls().count(call));
}

QStringList ScriptedFactory::callsStartingWith(const QString& prefix) const
{
    QStringList result;
    for (const QString& call : calls()) {
        if (call.startsWith(prefix))
            result.append(call.mid(prefix.size()));
    }
    return result;
}

int ScriptedFactory::alive(Kind kind) const
{
    QMutexLocker locker(&m_mutex);
    return m_alive.value(int(kind));
}

int ScriptedFactory::peakAlive(Kind kind) const
{
    QMutexLocker locker(&m_mutex);
    return m_peakAlive.value(int(kind));
}

std::unique_ptr<automation::AutomationObject> ScriptedFactory::createApplication(const QString& progId)
{
    // A missing application still yields an object here; the failure shows later, when its queries
    // give null and its writes give false.
    record(QStringLiteral("create ") + progId);
    ScriptedObject::Context context;
    context.factory = this;
    context.progId = progId;
    context.missing = isMissing(progId);
    return std::make_unique<ScriptedObject>(Kind::Application, context, nullptr);
}

void ScriptedFactory::record(const QString& call)
{
    {
        // The lock ends before onCall runs, so the hook can read calls() or the counts without
        // deadlocking on this non-recursive mutex.
        QMutexLocker locker(&m_mutex);
        m_calls.append(call);
    }
    if (onCall)
        onCall(call);
}

void ScriptedFactory::born(Kind kind)
{
    QMutexLocker locker(&m_mutex);
    const int now = ++m_alive[int(kind)];
    int& peak = m_peakAlive[int(kind)];
    // The peak never falls: two cells created, one destroyed and one more created leave both the
    // alive count and the peak at 2.
    peak = qMax(peak, now);
}

void ScriptedFactory::died(Kind kind)
{
    QMutexLocker locker(&m_mutex);
    --m_alive[int(kind)];
}

const Workbook* ScriptedFactory::workbook(const QString& fileName) const
{
    // The result points into the hash, which keeps ownership; null means that no workbook was
    // added under this name.
    const auto found = m_workbooks.constFind(fileName);
    return found == m_workbooks.constEnd() ? nullptr : &found.value();
}

const Document* ScriptedFactory::document(const QString& fileName) const
{
    const auto found = m_documents.constFind(fileName);
    return found == m_documents.constEnd() ? nullptr : &found.value();
}

bool ScriptedFactory::isUnopenable(const QString& fileName, QString& exceptionDescription) const
{
    const auto found = m_unopenable.constFind(fileName);
    if (found == m_unopenable.constEnd())
        return false;
    // Written only when the file is listed. It may be empty, which makes the open fail without an
    // exception.
    exceptionDescription = found.value();
    return true;
}

bool ScriptedFactory::isMissing(const QString& progId) const
{
    return m_missing.contains(progId);
}

// --- ScriptedObject ------------------------------------------------------

ScriptedObject::ScriptedObject(Kind kind, Context context, QObject* parent)
    : AutomationObject(parent)
    , m_kind(kind)
    , m_context(std::move(context))
{
    // Every descendant copies this pointer with the context, which lets a failed open raise its
    // exception on the application, where listeners are connected.
    if (m_kind == Kind::Application)
        m_context.application = this;
    m_context.factory->born(m_kind);
}

ScriptedObject::~ScriptedObject()
{
    // Runs before ~QObject deletes the remaining children, so a parent is counted out ahead of
    // them.
    m_context.factory->died(m_kind);
}

ScriptedObject* ScriptedObject::child(Kind kind, Context context)
{
    // The new object belongs to this one, but a caller may delete it earlier; QObject then removes
    // it from its parent.
    return new ScriptedObject(kind, std::move(context), this);
}

automation::AutomationObject* ScriptedObject::querySubObject(const char* name, const QVariant& argument1,
                                                             const QVariant& argument2)
{
    const QString member = QString::fromLatin1(name);
    // Recorded before it is answered, so queries that give null are logged too, and onCall can act
    // before the answer is worked out.
    m_context.factory->record(queryText(member, argument1, argument2));
    return answerQuery(member, argument1, argument2);
}

automation::AutomationObject* ScriptedObject::answerQuery(const QString& member, const QVariant& argument1,
                                                          const QVariant& argument2)
{
    // Changes go into a copy, so siblings made from the same object do not affect each other's
    // position.
    Context context = m_context;
    switch (m_kind) {
    case Kind::Application:
        if (m_context.missing)
            return nullptr;
        if (member == QLatin1String("Workbooks") && m_context.progId == QLatin1String("Excel.Application"))
            return child(Kind::Workbooks, context);
        if (member == QLatin1String("Documents") && m_context.progId == QLatin1String("Word.Application"))
            return child(Kind::Documents, context);
        return nullptr;
    case Kind::Workbooks:
    case Kind::Documents: {
        if (member != QLatin1String("Open(const QString&)"))
            return nullptr;
        // "/path/a.xlsx" is looked up as "a.xlsx", so files of the same name in different
        // directories share one script.
        context.fileName = QFileInfo(argument1.toString()).fileName();
        QString description;
        // Checked before the lookup, so a file marked unopenable fails even if its content was
        // added.
        if (m_context.factory->isUnopenable(context.fileName, description)) {
            if (!description.isEmpty())
                emit m_context.application->exception(1004, QStringLiteral("Scripted"), description, QString());
            return nullptr;
        }
        if (m_kind == Kind::Workbooks) {
            context.workbook = m_context.factory->workbook(context.fileName);
            return context.workbook ? child(Kind::Workbook, context) : nullptr;
        }
        context.document = m_context.factory->document(context.fileName);
        return context.document ? child(Kind::Document, context) : nullptr;
    }
    case Kind::Workbook:
        // The collection and the numbered query are independent: nullWorksheets does not stop
        // "Worksheets(int)" from giving a sheet.
        if (member == QLatin1String("Worksheets"))
            return m_context.workbook->nullWorksheets ? nullptr : child(Kind::Worksheets, context);
        if (member == QLatin1String("Worksheets(int)")) {
            // Sheets are numbered from 1 but stored from 0, so number 2 selects index 1. An
            // argument that is not a number converts to 0 and is refused.
            const int number = argument1.toInt();
            if (number < 1 || number > m_context.workbook->sheets.size()
                || m_context.workbook->sheets.at(number - 1).nullWorksheet)
                return nullptr;
            context.sheet = number - 1;
            return child(Kind::Worksheet, context);
        }
        return nullptr;
    case Kind::Worksheet:
        if (member == QLatin1String("UsedRange"))
            return sheet().nullUsedRange ? nullptr : child(Kind::UsedRange, context);
        if (member == QLatin1String("Cells(int,int)")) {
            // The position is not checked against the used range; a cell without a value still
            // gives an object, and reading it gives an invalid variant.
            context.row = argument1.toInt();
            context.column = argument2.toInt();
            if (sheet().nullCells.contains(CellPosition(context.row, context.column)))
                return nullptr;
            return child(Kind::Cell, context);
        }
        return nullptr;
    case Kind::UsedRange:
        if (member == QLatin1String("Rows"))
            return sheet().nullRows ? nullptr : child(Kind::Rows, context);
        if (member == QLatin1String("Columns"))
            return sheet().nullColumns ? nullptr : child(Kind::Columns, context);
        return nullptr;
    case Kind::Document:
        if (member == QLatin1String("Words"))
            return m_context.document->nullWords ? nullptr : child(Kind::Words, context);
        return nullptr;
    case Kind::Words:
        if (member == QLatin1String("Item(int)")) {
            const int number = argument1.toInt();
            if (number < 1 || number > m_context.document->items.size()
                || m_context.document->nullItems.contains(number))
                return nullptr;
            // Kept 1-based, as nullItems is; reading the text subtracts 1. The range check above
            // is what keeps that later index valid.
            context.item = number;
            return child(Kind::Item, context);
        }
        return nullptr;
    case Kind::Worksheets:
    case Kind::Rows:
    case Kind::Columns:
    case Kind::Cell:
    case Kind::Item:
        return nullptr;
    }
    return nullptr;
}

QVariant ScriptedObject::dynamicCall(const char* function)
{
    const QString call = QString::fromLatin1(function);
    m_context.factory->record(call);
    // Items listed in nullItems are counted as well, so a reader going from 1 to the count meets
    // them as null.
    if (m_kind == Kind::Words && call == QLatin1String("Count()"))
        return m_context.document->items.size();
    if (m_kind == Kind::Item && call == QLatin1String("Text()"))
        return m_context.document->items.at(m_context.item - 1);
    // Other methods, such as "Close()" and "Quit()", have no effect beyond being logged.
    return QVariant();
}

QVariant ScriptedObject::readProperty(const char* name)
{
    const QString property = QString::fromLatin1(name);
    m_context.factory->record(QStringLiteral("read ") + property);
    switch (m_kind) {
    case Kind::Worksheets:
        if (property == QLatin1String("Count"))
            return m_context.workbook->sheets.size();
        break;
    case Kind::UsedRange:
        if (property == QLatin1String("Row"))
            return sheet().firstRow;
        if (property == QLatin1String("Column"))
            return sheet().firstColumn;
        break;
    case Kind::Rows:
        if (property == QLatin1String("Count"))
            return sheet().rowCount;
        break;
    case Kind::Columns:
        if (property == QLatin1String("Count"))
            return sheet().columnCount;
        break;
    case Kind::Cell:
        if (property == QLatin1String("Value")) {
            const auto found = sheet().values.constFind(CellPosition(m_context.row, m_context.column));
            // A cell never set gives an invalid variant, which differs from one set to an empty
            // string.
            return found == sheet().values.constEnd() ? QVariant() : QVariant(found.value());
        }
        break;
    default:
        break;
    }
    return QVariant();
}

bool ScriptedObject::writeProperty(const char* name, const QVariant& value)
{
    // Both texts go to a single arg() call, so a "%1" or "%2" inside the value is not substituted
    // again. The value is only logged, and a later read does not return it.
    m_context.factory->record(QStringLiteral("write %1=%2").arg(QString::fromLatin1(name), argumentText(value)));
    return !m_context.missing;
}

} // namespace scripted
