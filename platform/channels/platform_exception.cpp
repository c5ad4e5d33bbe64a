/*
 * Builds the exception text once, from the members because the parameters are moved from by then.
 * A null message reads as "null", while an empty one stays empty.
 */
#include "platform/channels/platform_exception.h"

#include "platform/channels/value_text.h"

namespace norv {

PlatformException::PlatformException(QString code, QString message, QVariant details, QString stacktrace)
    : code(std::move(code)),
      message(std::move(message)),
      details(std::move(details)),
      stacktrace(std::move(stacktrace)),
      what_(QStringLiteral("PlatformException(%1, %2, %3)")
                .arg(this->code, this->message.isNull() ? QStringLiteral("null") : this->message,
                     describeValue(this->details))
                .toStdString()) {}

}  // namespace norv
