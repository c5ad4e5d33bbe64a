#pragma once
#include <QString>
#include <exception>
#include <stdexcept>

#include "platform/state/errors.h"
namespace norv {
#include "platform/state/errors.h"
// Providers that (directly or through others) watch themselves. Thrown instead of recursing forever.
#include "platform/state/errors.h"
class CircularDependencyError : public std::logic_error {
#include "platform/state/errors.h"
public:
#include "platform/state/errors.h"
    using std::logic_error::logic_error;
#include "platform/state/errors.h"
};
#include "platform/state/errors.h"
// A Ref or notifier was used for something that needs its provider after that provider was disposed.
#include "platform/state/errors.h"
class ProviderDisposedError : public std::logic_error {
#include "platform/state/errors.h"
public:
#include "platform/state/errors.h"
    using std::logic_error::logic_error;
#include "platform/state/errors.h"
};
#include "platform/state/errors.h"
// An error that is nothing but a message for the user, e.g. a failed request reported by a stream.
#include "platform/state/errors.h"
class MessageError : public std::runtime_error {
#include "platform/state/errors.h"
public:
#include "platform/state/errors.h"
    explicit MessageError(const QString& message);
#include "platform/state/errors.h"
    QString message() const;
#include "platform/state/errors.h"
};
#include "platform/state/errors.h"
// The exception's what() as text ("unknown error" for exceptions not derived from std::exception);
#include "platform/state/errors.h"
// empty for a null pointer. The one way an error becomes text: no caller keeps its own wrapper.
#include "platform/state/errors.h"
QString describeError(const std::exception_ptr& error);
#include "platform/state/errors.h"
QString describeError(const std::exception& error);
#include "platform/state/errors.h"
}  // namespace norv
#include "platform/state/errors.h"
