#include "platform/backend/backend_factory.h"

#include <QCoreApplication>
#include <QDir>

#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/embedded_auth.h"
#include "platform/backend/embedded/embedded_functions.h"
#include "platform/backend/embedded/embedded_storage.h"
#include "platform/backend/embedded/embedded_transport.h"

namespace norv::backend {
namespace {

BackendServices embeddedBackend(const QString& folder, const QString& schemaFolder,
                                std::shared_ptr<SessionStorage> sessions) {
    auto tables = std::make_shared<EmbeddedTransport>(folder, schemaFolder);
    auto accounts = std::make_shared<EmbeddedAuth>(tables, folder);
    if (!sessions) sessions = std::make_shared<PreferencesSessionStorage>();
    auto auth = std::make_shared<AuthClient>(accounts, std::move(sessions), tables);
    // The services ask the auth client for the caller; it outlives neither of them, so hold it weakly.
    std::weak_ptr<AuthClient> weakAuth = auth;
    auto signedInUser = [weakAuth] {
        const auto client = weakAuth.lock();
        const auto session = client ? client->currentSession() : std::nullopt;
        return session ? session->userId() : QString();
    };
    auto storage = std::make_shared<EmbeddedStorage>(
        folder, QDir(schemaFolder).filePath(QStringLiteral("storage/buckets.json")), signedInUser);
    auto functions = std::make_shared<EmbeddedFunctions>(
        tables, folder, signedInUser, [accounts](QString userId) { return accounts->deleteAccount(userId); });
    return BackendServices{tables, auth, storage, functions};
}

}  // namespace

QString installedSchemaFolder() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("schema"));
}

BackendServices createBackend(const QString& url, const QString& schemaFolder,
                              std::shared_ptr<SessionStorage> sessions) {
    static const QString kEmbedded = QStringLiteral("embedded:");
    const QString trimmed = url.trimmed();
    if (trimmed.startsWith(kEmbedded)) {
        const QString folder = trimmed.mid(kEmbedded.size());
        if (!folder.isEmpty() && !QDir::isAbsolutePath(folder))
            throw BackendError(QStringLiteral("The embedded backend folder must be an absolute path: %1").arg(folder));
        return embeddedBackend(folder.isEmpty() ? EmbeddedTransport::defaultDataFolder() : folder, schemaFolder,
                               std::move(sessions));
    }
    const QString scheme = trimmed.section(QLatin1Char(':'), 0, 0);
    throw BackendError(QStringLiteral("No backend transport for \"%1\" URLs (use embedded: or embedded:/folder)")
                           .arg(scheme.isEmpty() ? trimmed : scheme));
}

}  // namespace norv::backend
