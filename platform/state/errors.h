#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

namespace norv {

// Providers that (directly or through others) watch themselves. Thrown instead of recursing forever.
class CircularDependencyError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A Ref or notifier was used for something that needs its provider after that provider was disposed.
class ProviderDisposedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// An error that is nothing but a message for the user, e.g. a failed request reported by a stream.
class MessageError : public std::runtime_error {
public:
    explicit MessageError(const QString& message);
    QString message() const;
};

// The exception's what() as text ("unknown error" for exceptions not derived from std::exception);
// empty for a null pointer. The one way an error becomes text: no caller keeps its own wrapper.
QString describeError(const std::exception_ptr& error);
QString describeError(const std::exception& error);

}  // namespace norv
