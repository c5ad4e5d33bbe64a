/*
 * Turns a backend URL into a wired set of services, either working in a local folder or talking to
 * a host. The table transport is built before the auth client, which is given it; storage and
 * functions come last, because they take a callback that asks the auth client for the current
 * session. Those callbacks answer with an empty string when nobody is signed in or the auth client
 * is gone. createBackend() does the validation, and the two builders take their arguments as
 * already checked.
 */
#include "platform/backend/backend_factory.h"

#include <QCoreApplication>
#include <QDir>

#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/embedded_auth.h"
#include "platform/backend/embedded/embedded_functions.h"
#include "platform/backend/embedded/embedded_storage.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/embedded/script_procedures.h"
#include "platform/backend/embedded/user_procedures.h"
#include "platform/backend/embedded/vector_procedures.h"
#include "platform/backend/http/http_auth_transport.h"
#include "platform/backend/http/http_functions_transport.h"
#include "platform/backend/http/http_storage_transport.h"
#include "platform/backend/http/http_transport.h"
#include "platform/backend/http/realtime_client.h"

namespace norv::backend {
namespace {

BackendServices embeddedBackend(const QString& folder, const QString& schemaFolder,
                                std::shared_ptr<SessionStorage> sessions) {
    auto tables = std::make_shared<EmbeddedTransport>(folder, schemaFolder);
    // Registration needs the concrete EmbeddedTransport; the bundle returned below exposes it as a
    // plain Transport.
    registerVectorProcedures(*tables);
    registerScriptProcedures(*tables);
    registerUserProcedures(*tables);
    auto accounts = std::make_shared<EmbeddedAuth>(tables, folder);
    if (!sessions) sessions = std::make_shared<PreferencesSessionStorage>();
    auto auth = std::make_shared<AuthClient>(accounts, std::move(sessions), tables);
    // The services ask the auth client for the caller; it outlives neither of them, so hold it weakly.
    std::weak_ptr<AuthClient> weakAuth = auth;
    // The session is looked up at each call instead of being captured once, so a later sign-in or
    // sign-out takes effect without rebuilding the services.
    auto signedInUser = [weakAuth] {
        const auto client = weakAuth.lock();
        const auto session = client ? client->currentSession() : std::nullopt;
        return session ? session->userId() : QString();
    };
    auto storage = std::make_shared<EmbeddedStorage>(folder, schemaFolder, signedInUser);
    // The deletion callback captures accounts by shared pointer, so the account service lives at
    // least as long as the callback does.
    auto functions = std::make_shared<EmbeddedFunctions>(
        tables, folder, signedInUser, [accounts](QString userId) { return accounts->deleteAccount(userId); },
        storage);
    return BackendServices{tables, auth, storage, functions};
}

BackendServices hostedBackend(const QUrl& base, const QString& anonKey,
                              std::shared_ptr<SessionStorage> sessions) {
    auto realtime = std::make_shared<RealtimeClient>(base, anonKey);
    // Keeps the realtime socket's token in step with the session; lives as long as the table transport.
    auto tokenUpdates = std::make_shared<StreamSubscription>();
    // The access token callback starts empty, because the auth client that supplies it is built
    // from this transport and does not exist yet. The subscribe callback captures tokenUpdates
    // without using it, purely to tie its lifetime to the callback.
    auto tables = std::make_shared<HttpTransport>(
        base, anonKey, HttpTransport::AccessToken{},
        [realtime, tokenUpdates](const QString& table, const std::optional<RowFilter>& filter,
                                 std::function<void()> onChange) {
            return filter ? realtime->subscribe(table, *filter, std::move(onChange))
                          : realtime->subscribe(table, std::move(onChange));
        });
    if (!sessions) sessions = std::make_shared<PreferencesSessionStorage>();
    auto auth = std::make_shared<AuthClient>(std::make_shared<HttpAuthTransport>(base, anonKey),
                                             std::move(sessions), tables);
    // The services ask the auth client for the token; it outlives neither of them, so hold it weakly.
    std::weak_ptr<AuthClient> weakAuth = auth;
    auto accessToken = [weakAuth] {
        const auto client = weakAuth.lock();
        const auto session = client ? client->currentSession() : std::nullopt;
        return session ? session->accessToken : QString();
    };
    // Joins the two halves now that both exist; a table request made before this line would have
    // no session token to send.
    tables->setAccessToken(accessToken);
    std::weak_ptr<RealtimeClient> weakRealtime = realtime;
    *tokenUpdates = auth->onAuthStateChange().listen([weakRealtime](const AuthState& state) {
        // A state without a session passes an empty token, which replaces that of the user who
        // signed out.
        if (const auto client = weakRealtime.lock())
            client->setAccessToken(state.session ? state.session->accessToken : QString());
    });
    auto storage = std::make_shared<HttpStorageTransport>(base, anonKey, accessToken);
    auto functions = std::make_shared<HttpFunctionsTransport>(base, anonKey, accessToken);
    return BackendServices{tables, auth, storage, functions};
}

}  // namespace

QString installedSchemaFolder() {
    // Relative to the program's own folder, not the working directory. applicationDirPath() needs
    // a QCoreApplication, so createBackend() without a schema folder needs one too.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("schema"));
}

std::optional<QString> embeddedDataFolder(const QString& url) {
    static const QString kEmbedded = QStringLiteral("embedded:");
    const QString trimmed = url.trimmed();
    if (!trimmed.startsWith(kEmbedded)) return std::nullopt;
    const QString folder = trimmed.mid(kEmbedded.size());
    return folder.isEmpty() ? EmbeddedTransport::defaultDataFolder() : folder;
}

BackendServices createBackend(const QString& url, const QString& schemaFolder,
                              std::shared_ptr<SessionStorage> sessions, const QString& anonKey) {
    const QString trimmed = url.trimmed();
    if (const std::optional<QString> folder = embeddedDataFolder(trimmed)) {
        // A relative folder would depend on the working directory, so two starts of the program
        // could open different data.
        if (!QDir::isAbsolutePath(*folder))
            throw BackendError(
                QStringLiteral("The embedded backend folder must be an absolute path: %1").arg(*folder));
        return embeddedBackend(*folder, schemaFolder, std::move(sessions));
    }
    // The text before the first colon, or the whole text when it has none.
    const QString scheme = trimmed.section(QLatin1Char(':'), 0, 0);
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        const QUrl base(trimmed, QUrl::StrictMode);
        if (!base.isValid() || base.host().isEmpty())
            throw BackendError(QStringLiteral("The hosted backend URL is malformed: %1").arg(trimmed));
        if (anonKey.trimmed().isEmpty())
            throw BackendError(QStringLiteral("The hosted backend at %1 needs its anon key").arg(trimmed));
        return hostedBackend(base, anonKey.trimmed(), std::move(sessions));
    }
    // The scheme is empty for blank text or text that starts with a colon, such as ":8080"; the
    // message then quotes the whole text.
    throw BackendError(
        QStringLiteral("No backend transport for \"%1\" URLs (use http(s)://, embedded: or embedded:/folder)")
            .arg(scheme.isEmpty() ? trimmed : scheme));
}

}  // namespace norv::backend
