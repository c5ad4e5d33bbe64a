#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <functional>

namespace norv::python {

// Splits a byte stream into lines ("\n", "\r\n") and decodes each as UTF-8. A line with malformed UTF-8
// is reported as an error and not delivered; the stream goes on.
class Utf8LineSplitter {
public:
    using LineHandler = std::function<void(const QString& line)>;
    using ErrorHandler = std::function<void(const QString& error)>;

    Utf8LineSplitter(LineHandler onLine, ErrorHandler onError);

    void feed(QByteArrayView bytes);
    // The stream ended: a last line without a line feed is delivered.
    void finish();

private:
    void emitLine(QByteArrayView line);

    LineHandler onLine_;
    ErrorHandler onError_;
    QByteArray pending_;
};

// Decodes a byte stream as UTF-8 in pieces as they arrive (a character cut between two reads is kept for
// the next). Malformed bytes are reported and come out as U+FFFD, so no output is lost.
class Utf8PieceDecoder {
public:
    // The text of `bytes`; sets `malformed` when they held malformed UTF-8.
    QString feed(QByteArrayView bytes, bool* malformed = nullptr);

private:
    QStringDecoder decoder_{QStringDecoder::Utf8};
};

// `bytes` as UTF-8, or nothing (and `ok` false) when they are not valid UTF-8.
QString decodeUtf8Strict(QByteArrayView bytes, bool* ok);

}  // namespace norv::python
