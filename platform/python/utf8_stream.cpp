#include "platform/python/utf8_stream.h"

#include <utility>

namespace norv::python {

QString decodeUtf8Strict(QByteArrayView bytes, bool* ok) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    *ok = !decoder.hasError();
    if (!*ok) return {};
    return text;
}

Utf8LineSplitter::Utf8LineSplitter(LineHandler onLine, ErrorHandler onError)
    : onLine_(std::move(onLine)), onError_(std::move(onError)) {}

void Utf8LineSplitter::emitLine(QByteArrayView line) {
    if (line.endsWith('\r')) line.chop(1);
    bool ok = false;
    const QString text = decodeUtf8Strict(line, &ok);
    if (!ok) {
        onError_(QStringLiteral("malformed UTF-8 in a line of ") + QString::number(line.size()) +
                 QStringLiteral(" bytes"));
        return;
    }
    onLine_(text);
}

void Utf8LineSplitter::feed(QByteArrayView bytes) {
    // Line feeds are found in the bytes (a UTF-8 sequence never holds one), so only whole lines decode.
    qsizetype start = 0;
    while (true) {
        const qsizetype feed = bytes.indexOf('\n', start);
        if (feed < 0) break;
        if (pending_.isEmpty()) {
            emitLine(bytes.sliced(start, feed - start));
        } else {
            pending_.append(bytes.sliced(start, feed - start));
            const QByteArray line = std::exchange(pending_, {});
            emitLine(line);
        }
        start = feed + 1;
    }
    if (start < bytes.size()) pending_.append(bytes.sliced(start));
}

void Utf8LineSplitter::finish() {
    if (pending_.isEmpty()) return;
    const QByteArray line = std::exchange(pending_, {});
    emitLine(line);
}

QString Utf8PieceDecoder::feed(QByteArrayView bytes, bool* malformed) {
    const bool before = decoder_.hasError();
    QString text = decoder_(bytes);
    if (malformed) *malformed = decoder_.hasError() && !before;
    if (decoder_.hasError()) decoder_.resetState();
    return text;
}

}  // namespace norv::python
