#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace norv {

// Where the secure-storage plug-in keeps its secrets: the system keyring, or memory in tests. Every
// operation answers later through its callback, on the thread that called it; an empty error means
// success. Reading or deleting a missing key is a success (with no value).
class SecretStore {
public:
    using ReadDone = std::function<void(std::optional<QString> value, QString error)>;
    using Done = std::function<void(QString error)>;

    virtual ~SecretStore() = default;

    virtual void read(const QString& key, ReadDone done) = 0;
    virtual void write(const QString& key, const QString& value, Done done) = 0;
    virtual void remove(const QString& key, Done done) = 0;
};

}  // namespace norv
