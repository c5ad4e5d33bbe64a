#pragma once

#include <QJsonObject>
#include <QString>
#include <exception>
#include <string>

namespace norv::backend {

// A storage failure as the hosted storage service words it: `statusCode` is the semantic status as
// text ("409", "404", ...), `code` the stable code to branch on, `error` the short error name.
class StorageError : public std::exception {
public:
    StorageError(QString message, QString statusCode, QString code = {}, QString error = {});

    const char* what() const noexcept override { return what_.c_str(); }

    // The service's error body {"statusCode","code","error","message"}.
    QJsonObject toJson() const;
    // The HTTP status the service answers with: 400 for client errors, the status itself from 500 up.
    int httpStatus() const;

    static StorageError alreadyExists();
    static StorageError objectNotFound();
    static StorageError bucketNotFound();
    static StorageError accessDenied();
    static StorageError invalidKey(const QString& key);
    static StorageError entityTooLarge();
    static StorageError invalidMimeType(const QString& type);
    static StorageError internal(const QString& message);

    QString message;
    QString statusCode;
    QString code;
    QString error;

private:
    std::string what_;
};

}  // namespace norv::backend
