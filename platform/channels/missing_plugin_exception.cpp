/*
 * Keeps the text ready as a std::string, so the pointer from what() stays valid as long as the
 * exception.
 */
#include "platform/channels/missing_plugin_exception.h"

namespace norv {

MissingPluginException::MissingPluginException(QString method, QString channel)
    : method(std::move(method)),
      channel(std::move(channel)),
      what_(QStringLiteral("No implementation found for method %1 on channel %2")
                .arg(this->method, this->channel)
                .toStdString()) {}

}  // namespace norv
