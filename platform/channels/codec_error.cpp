/*
 * Builds the codec exception, keeping its text in two forms.
 */
#include "platform/channels/codec_error.h"

namespace norv {

// The std::string copy gives what() a pointer that stays valid as long as the error does.
CodecError::CodecError(QString message) : message_(std::move(message)), what_(message_.toStdString()) {}

}  // namespace norv
