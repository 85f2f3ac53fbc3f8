/*
 * Makes up a file name for an attachment that came without one, from its position in the message
 * and an ending looked up by MIME type.
 */
#include "formats/mail/mailmessage.h"

#include <QHash>

namespace formats {

QString unnamedAttachment(int position, const QString& mimeType)
{
    static const QHash<QString, QString> endings{
        {"application/pdf", ".pdf"},
        {"application/msword", ".doc"},
        {"application/vnd.ms-excel", ".xls"},
        {"application/vnd.ms-powerpoint", ".ppt"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", ".docx"},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", ".xlsx"},
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation", ".pptx"},
        {"application/vnd.oasis.opendocument.text", ".odt"},
        {"application/vnd.oasis.opendocument.spreadsheet", ".ods"},
        {"application/rtf", ".rtf"},
        {"text/rtf", ".rtf"},
        {"text/plain", ".txt"},
        {"text/csv", ".csv"},
        {"application/zip", ".zip"},
        {"application/x-7z-compressed", ".7z"},
        {"application/gzip", ".gz"},
        {"message/rfc822", ".eml"},
    };
    // The keys are in lower case and the lookup is exact, hence toLower(): position 2 with
    // "Application/PDF" gives "attachment 2.pdf". A type not in the table adds an empty ending,
    // which leaves "attachment 2".
    return QStringLiteral("attachment %1").arg(position) + endings.value(mimeType.toLower());
}

} // namespace formats
