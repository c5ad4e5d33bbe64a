#pragma once

#include <QByteArray>
#include <ctime>
#include <optional>

namespace app::test {

// Sets the process's local time zone (TZ) for the lifetime of the object.
class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        if (qEnvironmentVariableIsSet("TZ")) previous_ = qgetenv("TZ");
        qputenv("TZ", zone);
        ::tzset();
    }
    ~LocalZone() {
        if (previous_)
            qputenv("TZ", *previous_);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::optional<QByteArray> previous_;
};

}  // namespace app::test
