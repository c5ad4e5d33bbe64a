/*
 * Collects parts in memory and writes them out as one body on demand. Each add checks the boundary
 * against the data of the new part and of those already held, and may replace it. Take
 * contentType() and toByteArray() after the last add, or the header may name a boundary the body
 * no longer uses.
 */
#include "platform/net/multipart_body.h"

#include <QRandomGenerator>

namespace norv {
namespace {

QByteArray randomBoundary() {
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QByteArray boundary = "----norv-";
    // The -1 leaves out the string's closing NUL; bounded() excludes its upper limit.
    for (int i = 0; i < 32; ++i)
        boundary += alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))];
    return boundary;
}

// Names and file names go inside a quoted header parameter: a quote or a line break there would end the
// parameter or the header, so they are percent-encoded as browsers do.
QByteArray quotedParameter(const QString& value) {
    QByteArray out;
    for (char c : value.toUtf8()) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

// A content type comes from the caller; keep it to one header line.
QByteArray singleLine(QByteArray value) {
    value.replace('\r', ' ');
    value.replace('\n', ' ');
    return value;
}

}  // namespace

MultipartBody::MultipartBody(QByteArray boundary)
    : boundary_(boundary.isEmpty() ? randomBoundary() : std::move(boundary)) {}

void MultipartBody::addField(const QString& name, const QString& value) {
    Part part;
    part.name = name;
    part.data = value.toUtf8();
    // Runs before the part joins parts_, so the new data is passed in separately.
    keepBoundaryOutOf(part.data);
    parts_.append(std::move(part));
}

void MultipartBody::addFile(const QString& name, const QString& fileName, QByteArray data,
                            QByteArray contentType) {
    Part part;
    part.name = name;
    part.fileName = fileName;
    part.isFile = true;
    part.contentType = singleLine(std::move(contentType));
    part.data = std::move(data);
    keepBoundaryOutOf(part.data);
    parts_.append(std::move(part));
}

// A fresh boundary could occur in an older part, so each round searches them all again until none
// contains it.
void MultipartBody::keepBoundaryOutOf(const QByteArray& data) {
    auto clashes = [&] {
        if (data.contains(boundary_)) return true;
        for (const Part& part : parts_)
            if (part.data.contains(boundary_)) return true;
        return false;
    };
    while (clashes()) boundary_ = randomBoundary();
}

QByteArray MultipartBody::contentType() const {
    return "multipart/form-data; boundary=" + boundary_;
}

// With boundary B, a field a=1 becomes "--B", the disposition line, an empty line, "1" and the
// closing "--B--", each ended by CRLF.
QByteArray MultipartBody::toByteArray() const {
    QByteArray out;
    for (const Part& part : parts_) {
        out += "--" + boundary_ + "\r\n";
        out += "Content-Disposition: form-data; name=\"" + quotedParameter(part.name) + '"';
        if (part.isFile) {
            out += "; filename=\"" + quotedParameter(part.fileName) + "\"\r\n";
            out += "Content-Type: " + part.contentType;
        }
        // Ends the last header line, whichever kind of part it is, and adds the empty line before
        // the data.
        out += "\r\n\r\n";
        out += part.data;
        out += "\r\n";
    }
    out += "--" + boundary_ + "--\r\n";
    return out;
}

}  // namespace norv
