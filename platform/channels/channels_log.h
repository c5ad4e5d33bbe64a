/*
 * Declares the logging category so several source files can use it.
 */
#pragma once

#include <QLoggingCategory>

namespace norv {

Q_DECLARE_LOGGING_CATEGORY(lcChannels)

}  // namespace norv
