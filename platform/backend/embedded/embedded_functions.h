#pragma once

#include <QHash>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <memory>

#include "platform/backend/functions_transport.h"
#include "platform/backend/storage_transport.h"
#include "platform/backend/transport.h"

namespace norv::backend {

// One call as a handler sees it.
struct FunctionRequest {
    QString method;
    QJsonValue body;
    QHash<QString, QString> headers;
    QString userId;  // the signed-in caller; empty when nobody is signed in
};

using FunctionHandler = std::function<QCoro::Task<FunctionResponse>(const FunctionRequest&)>;

// Edge functions as handlers inside the program. Built in:
//   deleteUser            deletes the caller's own profile row (its rows go with it by the declared
//                         cascades), the stored objects keyed by the caller (the avatar, the folder of
//                         PDF documents) and then the account
//   get-<provider>-key    {"apiKey": ...} for openai, anthropic, gemini, grok, openrouter and upstage
//   get-iproyal-proxy     {"proxyAuth": ..., "proxyEndpoint": ...}
//   get-google-client-secret  {"clientSecret": ...}
// A key function answers only a signed-in caller (401 otherwise) and reads each key from an environment
// variable, else from keysFile() under the same name: OPENAI_API_KEY, ANTHROPIC_API_KEY, GEMINI_API_KEY,
// GROK_API_KEY, OPENROUTER_API_KEY, UPSTAGE_API_KEY, IPROYAL_PROXY_AUTH + IPROYAL_PROXY_ENDPOINT,
// GOOGLE_CLIENT_SECRET. A missing key answers 500 and
// {"error": "<NAME> is not configured"}.
// An unknown name answers 404 and a handler that throws answers 500, as the hosted runtime does.
class EmbeddedFunctions : public FunctionsTransport {
public:
    using AccountDeleter = std::function<QCoro::Task<void>(QString userId)>;

    // `tables` deletes the profile row as the caller (its signed-in user must be the caller);
    // `currentUser` names the signed-in caller; `deleteAccount` removes the account itself; `storage`
    // (when given) removes the caller's objects, as the caller.
    EmbeddedFunctions(std::shared_ptr<Transport> tables, const QString& dataFolder,
                      std::function<QString()> currentUser, AccountDeleter deleteAccount,
                      std::shared_ptr<StorageTransport> storage = nullptr);

    // Replaces a handler of the same name.
    void registerFunction(const QString& name, FunctionHandler handler);

    QCoro::Task<FunctionResponse> invoke(QString name, FunctionInvokeOptions options) override;

    // <data folder>/keys.json
    static QString keysFile(const QString& dataFolder);

private:
    std::function<QString()> currentUser_;
    QHash<QString, FunctionHandler> handlers_;
};

}  // namespace norv::backend
