#pragma once

#include <QByteArray>

namespace norv {

// The reason phrase of an HTTP status line, for the loopback servers that write their own responses.
// Statuses without a phrase of their own get a generic one of their class.
QByteArray httpReasonPhrase(int status);

}  // namespace norv
