#ifndef SCRIPTEDAUTOMATION_H
#define SCRIPTEDAUTOMATION_H

#include "platform/automation/automationobject.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <functional>

// An automation adapter for tests: it serves prepared workbooks and
// documents by file name, can play a missing application, a file that will
// not open and null objects at every level, and records every call made on
// its objects, so that a test can check what a reader asked for.
namespace scripted {

using CellPosition = QPair<int, int>; // row, column (1-based)

struct Sheet {
    int firstRow = 1;
    int firstColumn = 1;
    int rowCount = 0;
    int columnCount = 0;
    QMap<CellPosition, QString> values;
    QSet<CellPosition> nullCells;
    bool nullWorksheet = false;
    bool nullUsedRange = false;
    bool nullRows = false;
    bool nullColumns = false;

    // A used range of rowCount × columnCount cells from (firstRow, firstColumn).
    static Sheet range(int firstRow, int firstColumn, int rowCount, int columnCount);
    Sheet& set(int row, int column, const QString& value);
};

struct Workbook {
    QVector<Sheet> sheets;
    bool nullWorksheets = false;
};

struct Document {
    QStringList items; // the "Text()" of each word item, in order
    QSet<int> nullItems; // 1-based numbers of items that cannot be obtained
    bool nullWords = false;
};

// The kinds of object, for counting the ones alive.
enum class Kind {
    Application, Workbooks, Workbook, Worksheets, Worksheet, UsedRange, Rows, Columns, Cell,
    Documents, Document, Words, Item
};

class ScriptedObject;

class ScriptedFactory : public automation::ApplicationFactory
{
public:
    // --- the script (set up before the worker starts) ---
    void addWorkbook(const QString& fileName, const Workbook& workbook);
    void addDocument(const QString& fileName, const Document& document);
    // The application's first query ("Workbooks", "Documents") gives null.
    void setApplicationMissing(const QString& progId);
    // "Open(const QString&)" gives null for this file, after raising an
    // exception with this description on the application (none if empty).
    void setUnopenable(const QString& fileName, const QString& exceptionDescription = QString());
    // Runs on the calling (worker) thread after each call is recorded and
    // before it is answered; gets the call as recorded (see calls()).
    std::function<void(const QString& call)> onCall;

    // --- what happened ---
    // Every call in order: "create Excel.Application", a query as its member
    // followed by its arguments ("Workbooks", "Worksheets(int) 2",
    // "Cells(int,int) 3,2", "Open(const QString&) /path"), a method as its
    // signature ("Close()", "Quit()", "Count()", "Text()"), a property read as
    // "read Value" and a write as "write DisplayAlerts=false".
    QStringList calls() const;
    int count(const QString& call) const;
    // The calls that begin with the prefix, without it ("Cells(int,int) ").
    QStringList callsStartingWith(const QString& prefix) const;
    int alive(Kind kind) const;
    int peakAlive(Kind kind) const;

    std::unique_ptr<automation::AutomationObject> createApplication(const QString& progId) override;

private:
    friend class ScriptedObject;
    void record(const QString& call);
    void born(Kind kind);
    void died(Kind kind);
    const Workbook* workbook(const QString& fileName) const;
    const Document* document(const QString& fileName) const;
    bool isUnopenable(const QString& fileName, QString& exceptionDescription) const;
    bool isMissing(const QString& progId) const;

    QHash<QString, Workbook> m_workbooks;
    QHash<QString, Document> m_documents;
    QHash<QString, QString> m_unopenable;
    QSet<QString> m_missing;

    mutable QMutex m_mutex;
    QStringList m_calls;
    QHash<int, int> m_alive;
    QHash<int, int> m_peakAlive;
};

// One object of the scripted model; what it answers depends on its kind.
class ScriptedObject : public automation::AutomationObject
{
public:
    struct Context {
        ScriptedFactory* factory = nullptr;
        ScriptedObject* application = nullptr;
        bool missing = false;
        QString progId;
        QString fileName;
        const Workbook* workbook = nullptr;
        const Document* document = nullptr;
        int sheet = 0; // 0-based
        int row = 0;
        int column = 0;
        int item = 0; // 1-based
    };

    ScriptedObject(Kind kind, Context context, QObject* parent);
    ~ScriptedObject() override;

    automation::AutomationObject* querySubObject(const char* name, const QVariant& argument1 = QVariant(),
                                                 const QVariant& argument2 = QVariant()) override;
    QVariant dynamicCall(const char* function) override;
    QVariant readProperty(const char* name) override;
    bool writeProperty(const char* name, const QVariant& value) override;

private:
    automation::AutomationObject* answerQuery(const QString& member, const QVariant& argument1,
                                              const QVariant& argument2);
    ScriptedObject* child(Kind kind, Context context);
    const Sheet& sheet() const { return m_context.workbook->sheets.at(m_context.sheet); }

    Kind m_kind;
    Context m_context;
};

} // namespace scripted

#endif
