#pragma once

#include <QString>
#include <exception>

namespace app {

// One console line, as written (no quotes).
void printLine(const QString& line);

// A failed operation as one console line: `what` followed by the failure's text. Callers catch with
// `catch (...)` and pass std::current_exception(), or the pointer they kept when a coroutine has to leave the
// handler first; then they rethrow the failure or give their empty answer.
void printFailure(const QString& what, const std::exception_ptr& failure);

}  // namespace app
