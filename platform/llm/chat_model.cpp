/*
 * Builds the chat error, its message kept as UTF-8 for what() and its details in fields.
 */
#include "platform/llm/chat_model.h"

namespace norv::llm {

ChatModelError::ChatModelError(Kind kind, const QString& message, int status, QString providerMessage)
    : std::runtime_error(message.toStdString()),
      kind_(kind),
      status_(status),
      providerMessage_(std::move(providerMessage)) {}

}  // namespace norv::llm
