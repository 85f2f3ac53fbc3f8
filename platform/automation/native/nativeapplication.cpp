#include "platform/automation/native/nativeapplication.h"

#include "platform/automation/native/nativedocument.h"
#include "platform/automation/native/nativeworkbook.h"
#include "formats/formatregistry.h"

#include <QtGlobal>

namespace automation::native {
using namespace formats;

QVariant variantTaking(QString&& text)
{
    QVariant variant{QString()};
    // The variant is fresh and unshared, so data() has nothing to detach from and the swap moves
    // the text in; the caller is left with the null string.
    static_cast<QString*>(variant.data())->swap(text);
    return variant;
}

OfficeReaders OfficeReaders::registered()
{
    return OfficeReaders{&formats::openWorkbook, &formats::readDocumentText};
}

// --- NativeObject --------------------------------------------------------

NativeObject::NativeObject(NativeApplication* application, NativeObject* owner)
    : AutomationObject(nullptr)
    , m_application(application)
    , m_owner(owner)
{
    // The derived part of this object does not exist yet, so adopt() may touch only the list
    // pointers.
    if (m_owner)
        m_owner->adopt(this);
}

NativeObject::~NativeObject()
{
    // Sub-objects go first, because each one's destructor calls disown() on this object and edits
    // its list.
    destroyOwned();
    if (m_owner)
        m_owner->disown(this);
}

void NativeObject::destroyOwned()
{
    // Each sub-object leaves this list as it goes.
    while (m_firstOwned)
        delete m_firstOwned;
}

void NativeObject::adopt(NativeObject* subObject)
{
    subObject->m_previousSibling = m_lastOwned;
    subObject->m_nextSibling = nullptr;
    if (m_lastOwned)
        m_lastOwned->m_nextSibling = subObject;
    else
        m_firstOwned = subObject;
    m_lastOwned = subObject;
}

void NativeObject::subObjectDestroyed(NativeObject*)
{
}

void NativeObject::disown(NativeObject* subObject)
{
    subObjectDestroyed(subObject);
    if (subObject->m_previousSibling)
        subObject->m_previousSibling->m_nextSibling = subObject->m_nextSibling;
    else
        m_firstOwned = subObject->m_nextSibling;
    if (subObject->m_nextSibling)
        subObject->m_nextSibling->m_previousSibling = subObject->m_previousSibling;
    else
        m_lastOwned = subObject->m_previousSibling;
    subObject->m_previousSibling = nullptr;
    subObject->m_nextSibling = nullptr;
}

AutomationObject* NativeObject::querySubObject(const char*, const QVariant&, const QVariant&)
{
    return nullptr;
}

QVariant NativeObject::dynamicCall(const char*)
{
    return QVariant();
}

QVariant NativeObject::readProperty(const char*)
{
    return QVariant();
}

bool NativeObject::writeProperty(const char*, const QVariant&)
{
    return false;
}

void NativeObject::release()
{
}

void NativeObject::releaseDescendants()
{
    for (NativeObject* owned = m_firstOwned; owned; owned = owned->m_nextSibling) {
        // An object can be released twice in one walk, since NativeWorkbook::release() already
        // goes through its own descendants, so each override must bear repetition. It must not
        // delete siblings either: the loop still needs their links.
        owned->release();
        owned->releaseDescendants();
    }
}

// --- NativeApplication ---------------------------------------------------

NativeApplication::NativeApplication(Kind kind, OfficeReaders readers,
                                     const std::atomic<bool>* interrupt)
    : NativeObject(this, nullptr)
    , m_kind(kind)
    , m_readers(std::move(readers))
    , m_interruptScope(interrupt)
{
}

NativeApplication::~NativeApplication()
{
    // Workbooks free their sheets' streams before their sources; doing it
    // here, while every object is whole, keeps that order whatever the
    // order in which the children are destroyed.
    releaseDescendants();
}

AutomationObject* NativeApplication::querySubObject(const char* name, const QVariant&, const QVariant&)
{
    // Each query makes a new collection, which lives until it is deleted or this application is
    // destroyed.
    if (m_kind == Kind::Spreadsheet && isMember(name, "Workbooks"))
        return new NativeWorkbooks(this, this);
    if (m_kind == Kind::WordProcessor && isMember(name, "Documents"))
        return new NativeDocuments(this, this);
    return nullptr;
}

QVariant NativeApplication::dynamicCall(const char* function)
{
    if (isMember(function, "Quit()"))
        releaseDescendants();
    return QVariant();
}

bool NativeApplication::writeProperty(const char* name, const QVariant&)
{
    // No dialog is ever shown here, so the setting has nothing to change.
    return m_kind != Kind::Missing && isMember(name, "DisplayAlerts");
}

void NativeApplication::raiseException(int code, const QString& description)
{
    emit exception(code, QStringLiteral("Dorvale"), description, QString());
}

void NativeApplication::tellUnreadPart(const formats::PartFailure& failure)
{
    emit partNotReadable(failure.part, failure.reason);
}

// --- NativeApplicationFactory --------------------------------------------

NativeApplicationFactory::NativeApplicationFactory(OfficeReaders readers)
    : m_readers(std::move(readers))
{
}

namespace {
thread_local const std::atomic<bool>* t_interruptFlag = nullptr;
} // namespace

void NativeApplicationFactory::setInterruptFlag(const std::atomic<bool>* flag)
{
    t_interruptFlag = flag;
}

std::unique_ptr<AutomationObject> NativeApplicationFactory::createApplication(const QString& progId)
{
    NativeApplication::Kind kind = NativeApplication::Kind::Missing;
    if (progId.compare(QLatin1String("Excel.Application"), Qt::CaseInsensitive) == 0)
        kind = NativeApplication::Kind::Spreadsheet;
    else if (progId.compare(QLatin1String("Word.Application"), Qt::CaseInsensitive) == 0)
        kind = NativeApplication::Kind::WordProcessor;
    // The flag pointer is read once, here: set it on this same thread beforehand, as a later
    // change does not reach an application already made.
    return std::make_unique<NativeApplication>(kind, m_readers, t_interruptFlag);
}

} // namespace automation::native
