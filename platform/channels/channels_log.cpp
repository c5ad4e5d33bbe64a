/*
 * Defines the logging category shared by the channel classes, named "norv.channels".
 */
#include "platform/channels/channels_log.h"

namespace norv {

Q_LOGGING_CATEGORY(lcChannels, "norv.channels")

}  // namespace norv
