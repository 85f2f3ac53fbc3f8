#ifndef NATIVEAPPLICATION_H
#define NATIVEAPPLICATION_H

#include "automationobject.h"
#include "officesources.h"

#include <functional>

namespace automation::native {

// Where the native objects get a file's content from: the format registry
// (officesources.h) unless a caller brings its own readers.
struct OfficeReaders {
    std::function<std::unique_ptr<WorkbookSource>(const QString& path, QString& error)> openWorkbook;
    std::function<bool(const QString& path, QString& text, QString& error)> readDocumentText;

    static OfficeReaders registered();
};

class NativeApplication;

// Base of every native automation object: every member it does not know is
// null, every property it does not know is invalid, as COM answers.
class NativeObject : public AutomationObject
{
public:
    NativeObject(NativeApplication* application, QObject* parent);

    AutomationObject* querySubObject(const char* name, const QVariant& argument1 = QVariant(),
                                     const QVariant& argument2 = QVariant()) override;
    QVariant dynamicCall(const char* function) override;
    QVariant readProperty(const char* name) override;
    bool writeProperty(const char* name, const QVariant& value) override;

    // Frees the file content this object holds ("Close()", "Quit()"); the
    // object itself stays and answers as an empty one.
    virtual void release();

protected:
    NativeApplication* application() const { return m_application; }

    // Calls release() on every native object below this one.
    void releaseDescendants();

private:
    NativeApplication* m_application;
};

// The root object of one file's reading. Its sub-objects raise their
// failures through it, as a COM server raises exceptions on the object the
// caller holds.
class NativeApplication : public NativeObject
{
public:
    enum class Kind { Spreadsheet, WordProcessor, Missing };

    NativeApplication(Kind kind, OfficeReaders readers);
    ~NativeApplication() override;

    AutomationObject* querySubObject(const char* name, const QVariant& argument1 = QVariant(),
                                     const QVariant& argument2 = QVariant()) override;
    QVariant dynamicCall(const char* function) override;
    bool writeProperty(const char* name, const QVariant& value) override;

    const OfficeReaders& readers() const { return m_readers; }

    // Emits exception() with this adapter as the source.
    void raiseException(int code, const QString& description);

    // Exception codes.
    static constexpr int FileNotReadable = 1004;
    static constexpr int SheetNotReadable = 1005;

private:
    Kind m_kind;
    OfficeReaders m_readers;
};

// Serves "Excel.Application" and "Word.Application" by reading the files
// in-process (see officesources.h); any other ProgID gives an application
// whose first query is null, as a missing application does.
class NativeApplicationFactory : public ApplicationFactory
{
public:
    explicit NativeApplicationFactory(OfficeReaders readers = OfficeReaders::registered());

    std::unique_ptr<AutomationObject> createApplication(const QString& progId) override;

private:
    OfficeReaders m_readers;
};

} // namespace automation::native

#endif
