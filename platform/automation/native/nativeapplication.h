#ifndef NATIVEAPPLICATION_H
#define NATIVEAPPLICATION_H

#include "platform/automation/automationobject.h"
#include "formats/document.h"
#include "formats/common/readbudget.h"

#include <QByteArray>

#include <cstddef>

#include <functional>

namespace automation::native {
using namespace formats;

// Where the native objects get a file's content from: the format registry's
// one way to open a file (formats::open, formatregistry.h) unless a caller
// brings its own readers.
struct OfficeReaders {
    std::function<std::unique_ptr<WorkbookSource>(const QString& path, QString& error)> openWorkbook;
    std::function<bool(const QString& path, DocumentText& document, QString& error)> readDocumentText;

    static OfficeReaders registered();
};

class NativeApplication;

// Tells whether a member name given by a caller is the named member. Callers
// mostly pass the same literals, so the pointers and then the first
// characters are compared before the whole names.
inline bool isMember(const char* name, const char* member)
{
    return name == member || (name && name[0] == member[0] && qstrcmp(name, member) == 0);
}

// A string QVariant that takes over text without a reference-count round
// trip (Qt 5's QVariant can only copy a string in).
QVariant variantTaking(QString&& text);

// The memory of objects made and released by the million, one at a time
// (cells, word items): a few released blocks of the class are kept on each
// thread for the next objects instead of going back to the allocator.
template <class Object>
class RecycledMemory
{
public:
    static void* operator new(std::size_t size)
    {
        FreeBlocks& blocks = freeBlocks();
        if (size == sizeof(Object) && blocks.count > 0)
            return blocks.block[--blocks.count];
        return ::operator new(size);
    }

    static void operator delete(void* memory, std::size_t size)
    {
        FreeBlocks& blocks = freeBlocks();
        if (size == sizeof(Object) && blocks.count < FreeBlocks::Capacity) {
            blocks.block[blocks.count++] = memory;
            return;
        }
        ::operator delete(memory);
    }

private:
    struct FreeBlocks {
        static constexpr int Capacity = 8;
        ~FreeBlocks()
        {
            while (count > 0)
                ::operator delete(block[--count]);
        }
        void* block[Capacity];
        int count = 0;
    };

    static FreeBlocks& freeBlocks()
    {
        static thread_local FreeBlocks blocks;
        return blocks;
    }
};

// Base of every native automation object: every member it does not know is
// null, every property it does not know is invalid, as COM answers.
//
// A sub-object belongs to the object it was queried from, its owner, and is
// destroyed with it. The owner keeps its sub-objects in a list of its own
// rather than as QObject children: one file can make millions of cells and
// word items, and Qt's parenting costs a child event on every creation and
// destruction. A sub-object destroyed earlier leaves its owner's list.
class NativeObject : public AutomationObject
{
public:
    // owner is null for the application object only.
    NativeObject(NativeApplication* application, NativeObject* owner);
    // Destroys the sub-objects still owned, then leaves the owner.
    ~NativeObject() override;

    NativeObject* owner() const { return m_owner; }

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
    // Destroys the sub-objects still owned now rather than after the
    // derived class's members are gone.
    void destroyOwned();
    // Called when a sub-object is destroyed, by its owner or by a caller.
    virtual void subObjectDestroyed(NativeObject* subObject);

private:
    void adopt(NativeObject* subObject);
    void disown(NativeObject* subObject);

    NativeApplication* m_application;
    NativeObject* m_owner;
    NativeObject* m_firstOwned = nullptr;
    NativeObject* m_lastOwned = nullptr;
    NativeObject* m_previousSibling = nullptr;
    NativeObject* m_nextSibling = nullptr;
};

// The root object of one file's reading. Its sub-objects raise their
// failures through it, as a COM server raises exceptions on the object the
// caller holds.
class NativeApplication : public NativeObject
{
public:
    enum class Kind { Spreadsheet, WordProcessor, Missing };

    // interrupt, when not null, is what the format readers poll while this
    // application lives (it must live on one thread).
    NativeApplication(Kind kind, OfficeReaders readers, const std::atomic<bool>* interrupt = nullptr);
    ~NativeApplication() override;

    AutomationObject* querySubObject(const char* name, const QVariant& argument1 = QVariant(),
                                     const QVariant& argument2 = QVariant()) override;
    QVariant dynamicCall(const char* function) override;
    bool writeProperty(const char* name, const QVariant& value) override;

    const OfficeReaders& readers() const { return m_readers; }

    // Emits exception() with this adapter as the source.
    void raiseException(int code, const QString& description);
    // Emits partNotReadable() with the failure's part and reason.
    void tellUnreadPart(const formats::PartFailure& failure);

    // Exception code: the whole file cannot be read.
    static constexpr int FileNotReadable = 1004;

private:
    Kind m_kind;
    OfficeReaders m_readers;
    ReadInterruptScope m_interruptScope;
};

// Serves "Excel.Application" and "Word.Application" by reading the files
// in-process (see formats/document.h); any other ProgID gives an application
// whose first query is null, as a missing application does.
class NativeApplicationFactory : public ApplicationFactory
{
public:
    explicit NativeApplicationFactory(OfficeReaders readers = OfficeReaders::registered());

    std::unique_ptr<AutomationObject> createApplication(const QString& progId) override;
    // Kept per calling thread: each worker reads on its own thread and
    // passes its own flag, even through one shared factory.
    void setInterruptFlag(const std::atomic<bool>* flag) override;

private:
    OfficeReaders m_readers;
};

} // namespace automation::native

#endif
