#ifndef AUTOMATIONOBJECT_H
#define AUTOMATIONOBJECT_H

#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>

namespace automation {

// One object of an office application's automation model: the application,
// a collection (workbooks, worksheets, documents, words), a workbook or a
// document, a sheet, a range, a cell or a word item. The operations are the
// ones the readers use and no more, after ActiveQt's QAxObject, onto whose
// calls the COM adapter (platform/automation/com/) maps them.
class AutomationObject : public QObject
{
    Q_OBJECT

public:
    explicit AutomationObject(QObject* parent = nullptr);
    ~AutomationObject() override;

    // The sub-object reached through a member such as "Workbooks",
    // "Open(const QString&)" or "Cells(int,int)", with up to two arguments.
    // It belongs to this object and is destroyed with it; null when the
    // member cannot be reached.
    virtual AutomationObject* querySubObject(const char* name, const QVariant& argument1 = QVariant(),
                                             const QVariant& argument2 = QVariant()) = 0;

    // querySubObject(name, index) for a member that takes one int
    // ("Item(int)"). An adapter may serve it without a QVariant, as the
    // native adapter serves the millions of word items of one file.
    virtual AutomationObject* queryIndexed(const char* name, int index);

    // Calls a method by its signature ("Count()", "Text()", "Close()", "Quit()").
    virtual QVariant dynamicCall(const char* function) = 0;

    // Calls a method whose result is wanted as text ("Text()") and appends
    // that result, converted as QVariant::toString converts it, to text: one
    // dynamicCall and an append. An adapter may append without a QVariant
    // between them, as the native adapter does with the text of each of a
    // document's millions of word items.
    virtual void appendCallResult(const char* function, QString& text);

    // Reads a property ("Count", "Row", "Column", "Value"); an invalid
    // QVariant when it cannot be read, so toInt() gives 0 and toString() "".
    virtual QVariant readProperty(const char* name) = 0;

    // Sets a property ("DisplayAlerts"); false when it cannot be set.
    virtual bool writeProperty(const char* name, const QVariant& value) = 0;

    // Lets go of a sub-object queried from this object once the caller has
    // read it (a word item, a cell); the caller does not use it again. It is
    // destroyed, unless the adapter keeps it for the next query of its kind,
    // as the native adapter does with the millions of items of one file.
    virtual void releaseSubObject(AutomationObject* subObject);

Q_SIGNALS:
    // An exception raised by the application: code, source, description, help.
    void exception(int code, const QString& source, const QString& description, const QString& help);
    // A part of the open file that could not be read while the rest was: the
    // part as a user finds it ("sheet 2", "footnotes") and why, apart. The
    // native adapter tells its readers' part failures so; an office
    // application driven through COM has only exceptions to tell them by.
    void partNotReadable(const QString& part, const QString& reason);
};

// Creates application objects from ProgIDs ("Excel.Application",
// "Word.Application"). Called on the worker thread, once per file.
class ApplicationFactory
{
public:
    virtual ~ApplicationFactory();

    // Never null: an application that is not there shows up as a null result
    // of the first sub-object query, as with COM.
    virtual std::unique_ptr<AutomationObject> createApplication(const QString& progId) = 0;

    // A flag that turns true when the caller no longer wants the file being
    // read (a stop or skip request); the applications created after this may
    // poll it inside long reads and end them early. Null: never. The flag
    // must outlive the applications; an adapter may ignore it.
    virtual void setInterruptFlag(const std::atomic<bool>* flag);

    // Called by the worker on its own thread at the start and at the end of
    // each search, around every use of the applications: where an adapter
    // prepares the thread for them (COM's multithreaded apartment) and lets
    // go of that again. Nothing by default.
    virtual void enterWorkerThread();
    virtual void leaveWorkerThread();
};

// The adapter the program uses: on Windows, unless the build chose the native
// one, the COM adapter (platform/automation/com/), which drives the office
// applications through ActiveQt; elsewhere the native adapter
// (platform/automation/native/), which reads the files itself.
std::shared_ptr<ApplicationFactory> platformApplicationFactory();

} // namespace automation

#endif
