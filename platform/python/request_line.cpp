#include "platform/python/request_line.h"

#include <QByteArray>

#include "platform/python/utf8_stream.h"

namespace norv::python {

namespace {

constexpr QStringView kStart = u"EXEC_START:";
constexpr QStringView kOutput = u"EXEC_OUTPUT:";
constexpr QStringView kError = u"EXEC_ERROR:";
constexpr QStringView kEnd = u"EXEC_END:";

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

DecodedLine decodeOutputLine(QByteArrayView bytes) {
    DecodedLine decoded;
    bool ok = false;
    QString text = decodeUtf8Strict(bytes, &ok);
    if (!ok) return decoded;
    for (const QStringView tag : {kOutput, kError}) {
        if (!QStringView(text).startsWith(tag)) continue;
        // Request ids hold no colon: the data follows the first one after the tag.
        const qsizetype colon = text.indexOf(u':', tag.size());
        if (colon >= 0 && colon + 1 < text.size())
            decoded.data = decodeResultData(QStringView(text).sliced(colon + 1));
        break;
    }
    decoded.text = std::move(text);
    return decoded;
}

bool applyRequestLine(RequestState& request, QStringView line, const std::optional<QString>& decodedData) {
    if (request.id.isEmpty()) return false;
    // Data decoded ahead was cut at the first colon after the tag, which is the id's end only when the id
    // holds none.
    const bool predecoded = decodedData && !request.id.contains(u':');
    QStringView data;
    if (isLineFor(line, kStart, request.id)) {
        request.started = true;
    } else if (dataAfter(line, kOutput, request.id, &data)) {
        if (!data.isEmpty()) request.output = predecoded ? *decodedData : decodeResultData(data);
    } else if (dataAfter(line, kError, request.id, &data)) {
        if (!data.isEmpty()) request.error = predecoded ? *decodedData : decodeResultData(data);
    } else if (isLineFor(line, kEnd, request.id)) {
        return request.started;
    }
    return false;
}

}  // namespace norv::python
