#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

namespace norv::python {

// What of a child's output stream reaches the console: the first lines of each output, each cut to a
// length, then only a count of what was left out, logged when the output ends. Past the head a read costs a
// scan for line ends, however fast the child writes.
class LoggedLines {
public:
    using Log = std::function<void(const QString& line)>;

    static constexpr int kHeadLines = 200;
    static constexpr qsizetype kLineLength = 300;

    explicit LoggedLines(Log log, int headLines = kHeadLines, qsizetype lineLength = kLineLength);
    LoggedLines(const LoggedLines&) = delete;
    LoggedLines& operator=(const LoggedLines&) = delete;

    void feed(QByteArrayView bytes);
    // The output ended: its last line without a line end is logged (within the head), then what was left
    // out, and the next output has a head of its own.
    void finish();
    // The head is full: what is fed from now until `finish` is only counted, and nothing is logged.
    bool pastHead() const { return logged_ >= headLines_; }

private:
    void endLine();
    void leaveOut(QByteArrayView bytes);

    Log log_;
    int headLines_;
    qsizetype lineLength_;
    int logged_ = 0;
    // The beginning of the line under way, and its whole size.
    QByteArray line_;
    qsizetype lineSize_ = 0;
    qint64 leftLines_ = 0;
    qint64 leftBytes_ = 0;
    // Whether the last byte left out ended a line.
    bool leftAtLineEnd_ = true;
};

// `text` as the console shows it: whole up to `length` characters, else its beginning and its size.
QString headForLog(const QString& text, qsizetype length = LoggedLines::kLineLength);

}  // namespace norv::python
