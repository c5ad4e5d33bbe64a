/*
 * Answers named function calls inside the process: account deletion and the handing out of
 * configured keys. The constructor fills a table of handlers by name, and invoke() looks one up,
 * stamps the request with the signed-in user and awaits the handler's task. Handlers refuse by
 * returning a status with an error body; what they throw becomes a 500 in invoke(). The handlers'
 * state is captured by value or shared pointer, so a suspended call does not depend on its
 * caller's variables.
 */
#include "platform/backend/embedded/embedded_functions.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include "platform/backend/embedded/key_store.h"
#include "platform/backend/query_builder.h"
#include "platform/backend/storage_bucket_api.h"
#include "platform/state/errors.h"

namespace norv::backend {

namespace {

struct KeyField {
    const char* field;     // in the reply
    const char* variable;  // environment variable and keys.json name
};

// A row of the table below: one function name and the fields its reply needs, all of them or none.
struct KeyFunction {
    const char* name;
    QList<KeyField> fields;
};

// Built on the first call and shared afterwards. The constructor registers a handler for each
// entry, so a new key function needs only a new line here.
const QList<KeyFunction>& keyFunctions() {
    static const QList<KeyFunction> functions = {
        {"get-openai-key", {{"apiKey", "OPENAI_API_KEY"}}},
        {"get-anthropic-key", {{"apiKey", "ANTHROPIC_API_KEY"}}},
        {"get-gemini-key", {{"apiKey", "GEMINI_API_KEY"}}},
        {"get-grok-key", {{"apiKey", "GROK_API_KEY"}}},
        {"get-openrouter-key", {{"apiKey", "OPENROUTER_API_KEY"}}},
        {"get-upstage-key", {{"apiKey", "UPSTAGE_API_KEY"}}},
        {"get-iproyal-proxy",
         {{"proxyAuth", "IPROYAL_PROXY_AUTH"}, {"proxyEndpoint", "IPROYAL_PROXY_ENDPOINT"}}},
        {"get-google-client-secret", {{"clientSecret", "GOOGLE_CLIENT_SECRET"}}},
    };
    return functions;
}

FunctionResponse errorReply(int status, const QString& message) {
    QJsonObject body;
    body.insert(QStringLiteral("error"), message);
    return FunctionResponse::json(status, body);
}

// Keys go only to a signed-in caller: the anonymous key alone is public.
QCoro::Task<FunctionResponse> answerKeys(KeyStore store, QList<KeyField> fields, QString caller) {
    // Checked before the lookup, so a refused caller doesn't learn which keys are configured.
    if (caller.isEmpty()) co_return errorReply(401, QStringLiteral("Not signed in"));
    QStringList names;
    for (const KeyField& f : fields) names.append(QString::fromLatin1(f.variable));
    auto lookup = store.lookup(names);
    const QHash<QString, QString> keys = co_await lookup;

    QJsonObject reply;
    QStringList missing;
    for (const KeyField& f : fields) {
        const QString name = QString::fromLatin1(f.variable);
        if (keys.contains(name))
            reply.insert(QString::fromLatin1(f.field), keys.value(name));
        else
            missing.append(name);
    }
    // One missing key discards the whole reply. With IPROYAL_PROXY_AUTH found and
    // IPROYAL_PROXY_ENDPOINT absent, the answer is 500 "IPROYAL_PROXY_ENDPOINT is not configured"
    // and the found value is not sent.
    if (!missing.isEmpty())
        co_return errorReply(500,
                             QStringLiteral("%1 is not configured").arg(missing.join(QStringLiteral(", "))));
    co_return FunctionResponse::json(200, reply);
}

// The objects whose keys name the user: the avatar and the user's folder of PDF documents. The buckets
// keyed by time (note and board images, space files) hold pictures and files that others' notes and
// spaces may still show, so they are left.
QCoro::Task<void> removeStoredObjectsOf(std::shared_ptr<StorageTransport> storage, QString userId) {
    const QString documentsBucket = QStringLiteral("pdf-documents");
    auto listing = StorageBucketApi(storage, documentsBucket).keysUnder(userId, 1000);
    const QStringList documents = co_await listing;
    if (!documents.isEmpty()) {
        auto removal = storage->remove(documentsBucket, documents);
        co_await removal;
    }
    // The key is built, not listed: user "u1" gives "avatar_u1".
    auto avatarRemoval = storage->remove(QStringLiteral("avatars"), {QStringLiteral("avatar_") + userId});
    co_await avatarRemoval;
}

// Removes the profile row, then the stored objects, then the account. A step that throws ends the
// task there: the later steps do not run, so the account stays, but what was already removed is
// not restored.
QCoro::Task<FunctionResponse> deleteUser(std::shared_ptr<Transport> tables,
                                         EmbeddedFunctions::AccountDeleter deleteAccount,
                                         std::shared_ptr<StorageTransport> storage, FunctionRequest request) {
    const QString caller = request.userId;
    if (caller.isEmpty()) co_return errorReply(401, QStringLiteral("Not signed in"));
    // A body that is not an object reads as an empty one, so its userId is undefined and the call
    // ends in the 403 below.
    const QJsonValue target = request.body.toObject().value(QStringLiteral("userId"));
    // The id in the body only confirms the request; every deletion below uses `caller`, which
    // comes from the session.
    if (!target.isString() || target.toString() != caller)
        co_return errorReply(403, QStringLiteral("Only your own account can be deleted"));
    // The row rules would quietly skip the row of a caller the table transport does not act for,
    // leaving a profile without an account.
    if (tables->userId() != caller)
        co_return errorReply(403, QStringLiteral("The caller is not the signed-in user of the tables"));

    auto removal =
        QueryBuilder(tables, QStringLiteral("users")).remove().eq(QStringLiteral("id"), caller).execute();
    co_await removal;
    // While the account still exists: the bucket rules let only the caller remove its objects.
    if (storage) {
        auto objectsRemoval = removeStoredObjectsOf(storage, caller);
        co_await objectsRemoval;
    }
    auto accountRemoval = deleteAccount(caller);
    co_await accountRemoval;

    QJsonObject reply;
    reply.insert(QStringLiteral("success"), true);
    co_return FunctionResponse::json(200, reply);
}

}  // namespace

EmbeddedFunctions::EmbeddedFunctions(std::shared_ptr<Transport> tables, const QString& dataFolder,
                                     std::function<QString()> currentUser, AccountDeleter deleteAccount,
                                     std::shared_ptr<StorageTransport> storage)
    : currentUser_(std::move(currentUser)) {
    registerFunction(QStringLiteral("deleteUser"),
                     [tables, deleteAccount, storage](const FunctionRequest& request) {
                         return deleteUser(tables, deleteAccount, storage, request);
                     });
    // Each key handler gets its own copy of this store, and each call copies it again into its
    // task.
    const KeyStore store(keysFile(dataFolder));
    for (const KeyFunction& function : keyFunctions()) {
        const QList<KeyField> fields = function.fields;
        registerFunction(QString::fromLatin1(function.name), [store, fields](const FunctionRequest& request) {
            return answerKeys(store, fields, request.userId);
        });
    }
}

void EmbeddedFunctions::registerFunction(const QString& name, FunctionHandler handler) {
    handlers_.insert(name, std::move(handler));
}

QCoro::Task<FunctionResponse> EmbeddedFunctions::invoke(QString name, FunctionInvokeOptions options) {
    // A copy, so replacing the handler while this call is suspended does not destroy the one
    // running. An unknown name yields an empty function, which the next test catches.
    const FunctionHandler handler = handlers_.value(name);
    if (!handler) {
        QJsonObject body;
        body.insert(QStringLiteral("code"), QStringLiteral("NOT_FOUND"));
        body.insert(QStringLiteral("message"), QStringLiteral("Requested function was not found"));
        co_return FunctionResponse::json(404, body);
    }
    FunctionRequest request;
    request.method = options.method;
    request.body = options.body;
    request.headers = options.headers;
    // Asked once per call, so a change of user while the handler is suspended does not alter the
    // request. Without a callback the caller counts as signed out.
    request.userId = currentUser_ ? currentUser_() : QString();
    try {
        // `handler` and `request` live in this frame until the handler's task ends.
        auto running = handler(request);
        // Awaited inside the try: returning the task itself would let an exception thrown after a
        // suspension pass the catch below.
        co_return co_await running;
    } catch (const std::exception& error) {
        co_return errorReply(500, norv::describeError(error));
    }
}

QString EmbeddedFunctions::keysFile(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("keys.json"));
}

}  // namespace norv::backend
