/*
 * Writes lines through Qt's info log, without the quotes QDebug puts around a QString.
 */
#include "app/common/console.h"

#include <QDebug>

#include "platform/state/errors.h"

namespace app {

void printLine(const QString& line) {
    qInfo().noquote() << line;
}

void printFailure(const QString& what, const std::exception_ptr& failure) {
    printLine(what + norv::describeError(failure));
}

}  // namespace app
