#pragma once

#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace norv::python {

// What one request of the session protocol has seen so far of the process's output lines.
struct RequestState {
    QString id;
    bool started = false;
    QString output;
    QString error;
};

// Reads one output line for the request: its start, output, error and end lines change it; every other
// line (other ids, the ready line, system errors, stray text) is ignored. True when the line ends the
// request (an end line after its start line). `decodedData` is the line's data decoded already (see
// decodeOutputLine), used in place of decoding it again.
bool applyRequestLine(RequestState& request, QStringView line,
                      const std::optional<QString>& decodedData = std::nullopt);

// One output line of the process decoded: its text (none when it is not valid UTF-8) and, for an output or
// error line, the text of its data, so that a long result can be decoded in one go away from the window. Of a
// result line whose data is longer than a few dozen characters and decodes, the text holds only the line's
// beginning: its data is read from `data`.
struct DecodedLine {
    std::optional<QString> text;
    std::optional<QString> data;
};
DecodedLine decodeOutputLine(QByteArrayView bytes);
// The same of a line that came in pieces: a long result line is read piece by piece, without putting the
// line together.
DecodedLine decodeOutputPieces(QByteArrayList pieces);

// The text of a result line's data: Base64 of UTF-8, or the data itself when it is not that.
QString decodeResultData(QStringView data);

}  // namespace norv::python
