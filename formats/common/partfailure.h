#ifndef PARTFAILURE_H
#define PARTFAILURE_H

#include <QLatin1String>
#include <QString>
#include <QVector>

// How the format readers report what they cannot read. Nothing is thrown.
//
// - A file that cannot be read at all (not the format, truncated, encrypted):
//   the opener returns null or false with a reason in its `QString& error`.
//   Nothing of the file is searched; the file is reported with the reason.
//
// - A part of a file that cannot be read (one sheet of a workbook, a header
//   or the footnotes of a document): the reader reads the rest and hands the
//   failure back as data beside what it read, a PartFailure naming the part
//   as a user finds it ("sheet 2", "footnotes") and the reason.
//   A WorkbookSource does so through the `error` of usedRange() and
//   openSheet() for the sheet asked for, its caller naming the sheet with
//   sheetPartName(), and through workbookFailures() for damage in the
//   workbook's globals; a document reader appends to DocumentText::failures.
//
// The failures go as data, a part and a reason, to where a person reads
// them: the engine's outcome of a file carries them to the command line's
// messages and report; the native adapter tells each to the window's office
// readers (AutomationObject::partNotReadable), which report each one after
// the file, beside the matches of the parts that were read, to the window's
// log. Only there are they made text, by describe().
namespace formats {

// part is empty where no one part is to blame (a container past its budget,
// a reason an office application gave without naming a part).
struct PartFailure {
    QString part;
    QString reason;

    // "sheet 2: the sheet's XML is not well-formed"; the reason alone when no
    // part is named.
    QString describe() const { return part.isEmpty() ? reason : part + QLatin1String(": ") + reason; }

    bool operator==(const PartFailure& other) const { return part == other.part && reason == other.reason; }
    bool operator!=(const PartFailure& other) const { return !(*this == other); }
};

using PartFailures = QVector<PartFailure>;

// The name of a workbook's sheet by its 0-based index: "sheet 1" for the first.
inline QString sheetPartName(int sheet)
{
    return QStringLiteral("sheet %1").arg(sheet + 1);
}

} // namespace formats

#endif
