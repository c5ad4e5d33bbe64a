/*
 * Splits a multipart/form-data body into its parts, strictly: a framing error anywhere gives an
 * empty list, not the parts read so far. readMultipart takes the boundary from the Content-Type,
 * walks the body from delimiter to delimiter and hands the bytes between two of them to readPart,
 * which separates headers from data.
 */
#include "tests/support/multipart_parts.h"

#include <QByteArrayView>

namespace norv::test {

namespace {

std::optional<QByteArray> boundaryOf(const QByteArray& contentType) {
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data")) return std::nullopt;
    for (const QByteArray& parameter : contentType.split(';')) {
        const QByteArray item = parameter.trimmed();
        if (!item.toLower().startsWith("boundary=")) continue;
        // Cut from the item as sent, not from its lowercase copy, because boundaries are
        // case-sensitive.
        QByteArray value = item.mid(9);
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        if (!value.isEmpty()) return value;
    }
    return std::nullopt;
}

// The value of `key="..."` in a Content-Disposition header line.
std::optional<QString> dispositionParameter(const QByteArray& line, const QByteArray& key) {
    // The leading "; " keeps a search for name from matching the end of filename=".
    const QByteArray marker = "; " + key + "=\"";
    const qsizetype start = line.indexOf(marker);
    if (start < 0) return std::nullopt;
    const qsizetype from = start + marker.size();
    const qsizetype end = line.indexOf('"', from);
    if (end < 0) return std::nullopt;
    return QString::fromUtf8(line.mid(from, end - from));
}

std::optional<ReceivedPart> readPart(const QByteArray& raw) {
    const qsizetype split = raw.indexOf("\r\n\r\n");
    if (split < 0) return std::nullopt;
    ReceivedPart part;
    for (const QByteArray& line : raw.left(split).split('\n')) {
        // Trimming also drops the CR left by splitting at LF.
        const QByteArray header = line.trimmed();
        const QByteArray lower = header.toLower();
        if (lower.startsWith("content-disposition:")) {
            part.name = dispositionParameter(header, "name").value_or(QString());
            part.fileName = dispositionParameter(header, "filename");
        } else if (lower.startsWith("content-type:")) {
            part.contentType = header.mid(13).trimmed();
        }
    }
    part.data = raw.mid(split + 4);
    return part;
}

}  // namespace

QList<ReceivedPart> readMultipart(const QByteArray& contentType, const QByteArray& body) {
    const std::optional<QByteArray> boundary = boundaryOf(contentType);
    if (!boundary) return {};
    const QByteArray delimiter = "--" + *boundary;
    QList<ReceivedPart> parts;
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        const qsizetype after = at + delimiter.size();
        if (body.mid(after, 2) == "--") return parts;  // the closing delimiter
        if (body.mid(after, 2) != "\r\n") return {};
        // The CRLF before a delimiter belongs to the framing, not to the data. With boundary X,
        // "--X\r\nH: v\r\n\r\nhi\r\n--X--" gives after 3 and next 15, so readPart gets the 10
        // bytes from 5 and the data is "hi".
        const qsizetype next = body.indexOf("\r\n" + delimiter, after + 2);
        if (next < 0) return {};
        const std::optional<ReceivedPart> part = readPart(body.mid(after + 2, next - after - 2));
        if (!part) return {};
        parts.append(*part);
        // Skips that CRLF, so `at` stands on a delimiter again.
        at = next + 2;
    }
    // Reached only when the body holds no delimiter at all.
    return {};
}

std::optional<ReceivedPart> findPart(const QList<ReceivedPart>& parts, const QString& name) {
    for (const ReceivedPart& part : parts)
        if (part.name == name) return part;
    return std::nullopt;
}

}  // namespace norv::test
