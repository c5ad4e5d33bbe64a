#pragma once

namespace app {

// The value of a state that is only loading, done or error. (QCoro's tasks cannot carry Unit.)
struct Unit {
    bool operator==(const Unit&) const = default;
};

}  // namespace app
