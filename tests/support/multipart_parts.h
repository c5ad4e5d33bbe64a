#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace norv::test {

// One part of a multipart/form-data body as a server receives it.
struct ReceivedPart {
    QString name;
    std::optional<QString> fileName;  // only file parts carry one
    QByteArray contentType;           // empty when the part names none
    QByteArray data;
};

// The parts of `body` sent with the Content-Type `contentType`; nothing when it is no multipart/form-data
// or the body is not framed by its boundary.
QList<ReceivedPart> readMultipart(const QByteArray& contentType, const QByteArray& body);

// The first part named `name`, if any.
std::optional<ReceivedPart> findPart(const QList<ReceivedPart>& parts, const QString& name);

}  // namespace norv::test
