#include "platform/python/request_line.h"

#include <QByteArray>

#include "platform/python/utf8_stream.h"

namespace norv::python {

namespace {

// The rest of `line` after `tag` + id + ":", when the line is one of the request's data lines.
bool dataAfter(QStringView line, QStringView tag, const QString& id, QStringView* data) {
    if (!line.startsWith(tag)) return false;
    const QStringView rest = line.sliced(tag.size());
    if (!rest.startsWith(id) || rest.size() <= id.size() || rest[id.size()] != u':') return false;
    *data = rest.sliced(id.size() + 1);
    return true;
}

bool isLineFor(QStringView line, QStringView tag, const QString& id) {
    return line.size() == tag.size() + id.size() && line.startsWith(tag) && line.sliced(tag.size()) == id;
}

}  // namespace

QString decodeResultData(QStringView data) {
    bool ascii = true;
    for (const QChar c : data)
        if (c.unicode() > 0x7f) {
            ascii = false;
            break;
        }
    if (ascii) {
        const auto decoded =
            QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok) {
            bool ok = false;
            QString text = decodeUtf8Strict(decoded.decoded, &ok);
            if (ok) return text;
        }
    }
    return data.toString();
}

bool applyRequestLine(RequestState& request, QStringView line) {
    static constexpr QStringView kStart = u"EXEC_START:";
    static constexpr QStringView kOutput = u"EXEC_OUTPUT:";
    static constexpr QStringView kError = u"EXEC_ERROR:";
    static constexpr QStringView kEnd = u"EXEC_END:";
    if (request.id.isEmpty()) return false;
    QStringView data;
    if (isLineFor(line, kStart, request.id)) {
        request.started = true;
    } else if (dataAfter(line, kOutput, request.id, &data)) {
        if (!data.isEmpty()) request.output = decodeResultData(data);
    } else if (dataAfter(line, kError, request.id, &data)) {
        if (!data.isEmpty()) request.error = decodeResultData(data);
    } else if (isLineFor(line, kEnd, request.id)) {
        return request.started;
    }
    return false;
}

}  // namespace norv::python
