#pragma once

#include <QString>
#include <QVariant>

namespace norv {

// A request to run `method` on the other side of a channel.
struct MethodCall {
    QString method;
    QVariant arguments;

    bool operator==(const MethodCall&) const = default;
};

}  // namespace norv
