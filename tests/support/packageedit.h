#ifndef PACKAGEEDIT_H
#define PACKAGEEDIT_H

// Zip packages made from a fixture at test time: one member read, or the
// fixture written again with members replaced or added (deflated, as an
// office application writes them). Tests that use it link libzip.

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>

#include <zip.h>

namespace packageedit {

// A member of the package at path; empty when it is missing.
inline QByteArray memberOf(const QString& path, const QString& name)
{
    int code = 0;
    zip_t* source = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    QByteArray data;
    zip_stat_t stat;
    if (source && zip_stat(source, name.toUtf8().constData(), 0, &stat) == 0) {
        if (zip_file_t* file = zip_fopen(source, name.toUtf8().constData(), 0)) {
            data.resize(int(stat.size));
            if (zip_fread(file, data.data(), stat.size) != zip_int64_t(stat.size))
                data.clear();
            zip_fclose(file);
        }
    }
    if (source)
        zip_close(source);
    return data;
}

// Writes target: every member of source, those named in members replaced,
// and the other members of members added.
inline bool writeEditedPackage(const QString& source, const QString& target,
                               const QMap<QString, QByteArray>& members)
{
    QMap<QString, QByteArray> all = members;
    int code = 0;
    zip_t* original = zip_open(QFile::encodeName(source).constData(), ZIP_RDONLY, &code);
    if (!original)
        return false;
    for (zip_int64_t i = 0; i < zip_get_num_entries(original, 0); ++i) {
        const QString name = QString::fromUtf8(zip_get_name(original, zip_uint64_t(i), 0));
        if (!all.contains(name))
            all.insert(name, memberOf(source, name));
    }
    zip_close(original);
    zip_t* archive = zip_open(QFile::encodeName(target).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return false;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        zip_source_t* data = zip_source_buffer(archive, it.value().constData(), zip_uint64_t(it.value().size()), 0);
        if (!data || zip_file_add(archive, it.key().toUtf8().constData(), data, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(data);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

// The data part of a diagram (SmartArt) as Office writes it: a point with a
// DrawingML paragraph per text, each followed by a connection point whose
// paragraph is empty.
inline QByteArray diagramData(const QStringList& texts)
{
    QByteArray points;
    int id = 1;
    for (const QString& text : texts) {
        const QByteArray point = QByteArray::number(id++);
        const QByteArray transition = QByteArray::number(id++);
        points += "<dgm:pt modelId=\"{" + point + "}\"><dgm:prSet/><dgm:spPr/><dgm:t><a:bodyPr/>"
                  "<a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>" + text.toUtf8() + "</a:t></a:r></a:p></dgm:t></dgm:pt>"
                  "<dgm:pt modelId=\"{" + transition + "}\" type=\"parTrans\" cxnId=\"{0}\"><dgm:prSet/>"
                  "<dgm:spPr/><dgm:t><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang=\"en-US\"/></a:p></dgm:t></dgm:pt>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><dgm:dataModel "
           "xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><dgm:ptLst>" + points
           + "</dgm:ptLst><dgm:cxnLst/><dgm:bg/><dgm:whole/></dgm:dataModel>";
}

// The graphic that shows a diagram whose data part has relationship id `id`.
inline QByteArray diagramGraphic(const QByteArray& id)
{
    return "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
           "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\"><dgm:relIds "
           "xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:dm=\"" + id
           + "\" r:lo=\"rId92\" r:qs=\"rId93\" r:cs=\"rId94\"/></a:graphicData></a:graphic>";
}

// The relationships of a diagram's data and drawing parts, relative to a
// part one folder below the package's main folder.
inline QByteArray diagramRelationships(const QByteArray& dataId, const QByteArray& folder)
{
    return "<Relationship Id=\"" + dataId + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
           "relationships/diagramData\" Target=\"" + folder + "diagrams/data1.xml\"/><Relationship Id=\"rId95\" "
           "Type=\"http://schemas.microsoft.com/office/2007/relationships/diagramDrawing\" Target=\"" + folder
           + "diagrams/drawing1.xml\"/>";
}

// The drawing Office keeps beside a diagram's data: the same text, laid out.
inline QByteArray diagramDrawing(const QString& text)
{
    return "<dsp:drawing xmlns:dsp=\"http://schemas.microsoft.com/office/drawing/2008/diagram\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><dsp:spTree><dsp:sp><dsp:txBody>"
           "<a:p><a:r><a:t>" + text.toUtf8() + "</a:t></a:r></a:p></dsp:txBody></dsp:sp></dsp:spTree></dsp:drawing>";
}

} // namespace packageedit

#endif
