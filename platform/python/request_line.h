#pragma once

#include <QString>
#include <QStringView>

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
// request (an end line after its start line).
bool applyRequestLine(RequestState& request, QStringView line);

// The text of a result line's data: Base64 of UTF-8, or the data itself when it is not that.
QString decodeResultData(QStringView data);

}  // namespace norv::python
