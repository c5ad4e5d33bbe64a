#pragma once

#include <stdexcept>

namespace app {

// An operation that needs the signed-in user found nobody signed in. The one error for that case.
class NotSignedInError : public std::runtime_error {
public:
    NotSignedInError() : std::runtime_error("Null value: nobody is signed in") {}
};

}  // namespace app
