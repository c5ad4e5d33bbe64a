#pragma once

#include <QString>

namespace norv {

// Orders release versions the way update feeds expect: "1.0" == "1.0.0", "1.0b1" < "1.0" < "1.0.1",
// "1.0b9" < "1.0b10", "1.0 (1234)" < "1.0 (1235)". Anything after the first '-' is ignored.
class VersionComparator {
public:
    // Negative when `a` is older than `b`, zero when they are the same release, positive when newer.
    static int compare(const QString& a, const QString& b);
};

}  // namespace norv
