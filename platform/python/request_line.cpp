#include "platform/python/request_line.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QStringDecoder>
#include <utility>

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

namespace {

bool isAscii(QByteArrayView bytes) {
    for (const char c : bytes)
        if (quint8(c) > 0x7f) return false;
    return true;
}

// A long result line read from its bytes: its data straight from Base64 to text, and of the line only its
// head (no text copy of the whole Base64). Nothing when the line is not that.
std::optional<DecodedLine> decodeLongResultLine(QByteArrayView bytes) {
    constexpr qsizetype kShown = 64;
    for (const QStringView tag : {kOutput, kError}) {
        const QByteArray head = tag.toLatin1();
        if (!bytes.startsWith(head)) continue;
        const qsizetype colon = bytes.indexOf(':', head.size());
        if (colon < 0 || bytes.size() - colon - 1 <= kShown) return std::nullopt;
        const QByteArrayView data = bytes.sliced(colon + 1);
        if (!isAscii(bytes)) return std::nullopt;
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(data.data(), data.size()),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return std::nullopt;
        bool ok = false;
        QString text = decodeUtf8Strict(decoded.decoded, &ok);
        if (!ok) return std::nullopt;
        DecodedLine line;
        line.text = QString::fromLatin1(bytes.first(colon + 1 + kShown));
        line.data = std::move(text);
        return line;
    }
    return std::nullopt;
}

}  // namespace

DecodedLine decodeOutputPieces(QByteArrayList pieces) {
    constexpr qsizetype kShown = 64;
    // The piecewise reading needs the line's head (tag, id, colon and the shown part) in its first piece.
    const QByteArray& first = pieces.isEmpty() ? QByteArray() : pieces.first();
    for (const QStringView tag : {kOutput, kError}) {
        const QByteArray head = tag.toLatin1();
        if (!first.startsWith(head)) continue;
        const qsizetype colon = first.indexOf(':', head.size());
        if (colon < 0 || first.size() - colon - 1 <= kShown) break;
        DecodedLine line;
        line.text = QString::fromLatin1(first.first(colon + 1 + kShown));
        if (!isAscii(first.first(colon + 1))) break;
        // Base64 four characters at a time across the pieces, the text decoded as it comes: no piece is
        // joined to the rest (they are kept until the line has read well, for the reading as a whole).
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text;
        QByteArray carry;
        bool ok = true;
        for (qsizetype i = 0; i < pieces.size() && ok; ++i) {
            QByteArray piece = i == 0 ? pieces[i].sliced(colon + 1) : pieces[i];
            if (!isAscii(piece)) {
                ok = false;
                break;
            }
            piece.prepend(carry);
            const qsizetype whole = piece.size() / 4 * 4;
            carry = piece.mid(whole);
            piece.truncate(whole);
            const auto decoded =
                QByteArray::fromBase64Encoding(piece, QByteArray::AbortOnBase64DecodingErrors);
            if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) ok = false;
            // Padding ends the data: nothing may follow it.
            if (ok && piece.endsWith('=') && (i + 1 < pieces.size() || !carry.isEmpty())) ok = false;
            if (ok) text += utf8(decoded.decoded);
        }
        if (!ok || !carry.isEmpty() || utf8.hasError() || text.isNull()) break;
        line.data = std::move(text);
        return line;
    }
    // Not a result line that reads so: the line put together, read as one.
    return decodeOutputLine(pieces.join());
}

DecodedLine decodeOutputLine(QByteArrayView bytes) {
    if (std::optional<DecodedLine> result = decodeLongResultLine(bytes)) return std::move(*result);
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
