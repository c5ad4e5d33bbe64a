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

QString malformedLineError(qsizetype size) {
    return QStringLiteral("malformed UTF-8 in a line of ") + QString::number(size) + QStringLiteral(" bytes");
}

ByteLineSplitter::ByteLineSplitter(LineHandler onLine) : onLine_(std::move(onLine)) {}

void ByteLineSplitter::emitLine(QByteArrayView line) {
    if (line.endsWith('\r')) line.chop(1);
    onLine_(line);
}

void ByteLineSplitter::feed(QByteArrayView bytes) {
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

void ByteLineSplitter::finish() {
    if (pending_.isEmpty()) return;
    const QByteArray line = std::exchange(pending_, {});
    emitLine(line);
}

Utf8LineSplitter::Utf8LineSplitter(LineHandler onLine, ErrorHandler onError)
    : onLine_(std::move(onLine)), onError_(std::move(onError)), lines_([this](QByteArrayView line) {
          bool ok = false;
          const QString text = decodeUtf8Strict(line, &ok);
          if (ok)
              onLine_(text);
          else
              onError_(malformedLineError(line.size()));
      }) {}

QString Utf8PieceDecoder::feed(QByteArrayView bytes, bool* malformed) {
    const bool before = decoder_.hasError();
    QString text = decoder_(bytes);
    if (malformed) *malformed = decoder_.hasError() && !before;
    if (decoder_.hasError()) decoder_.resetState();
    return text;
}

}  // namespace norv::python
