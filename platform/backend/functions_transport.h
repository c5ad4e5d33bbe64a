#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonValue>
#include <QString>

namespace norv::backend {

struct FunctionInvokeOptions {
    // An object or array travels as JSON, a string as plain text; undefined sends no body.
    QJsonValue body = QJsonValue(QJsonValue::Undefined);
    QHash<QString, QString> headers;
    QString method = QStringLiteral("POST");
};

// An edge function's answer, whatever its status.
struct FunctionResponse {
    int status = 200;
    // Decoded by content type as the hosted client does: JSON for application/json, the text for textual
    // types, null for binary bodies (octet-stream, pdf, event streams, multipart) and malformed JSON.
    QJsonValue data;
    QByteArray body;  // the bytes as they came
    QString contentType;
    QHash<QString, QString> headers;  // lower-case names

    bool ok() const { return status >= 200 && status < 300; }

    static FunctionResponse fromBody(int status, QByteArray body, QString contentType,
                                     QHash<QString, QString> headers = {});
    // A JSON answer, as the functions write theirs.
    static FunctionResponse json(int status, const QJsonValue& data);
};

// Carries edge-function calls: handlers inside the program, or the hosted service over HTTP.
class FunctionsTransport {
public:
    virtual ~FunctionsTransport() = default;

    // Gives back any status the function answered; throws FunctionsFetchError when no answer came.
    virtual QCoro::Task<FunctionResponse> invoke(QString name, FunctionInvokeOptions options) = 0;
};

}  // namespace norv::backend
