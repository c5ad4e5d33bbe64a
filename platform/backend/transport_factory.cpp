/*
 * Turns a backend URL into a transport object, or throws a BackendError when the URL names no
 * transport. Surrounding spaces are trimmed before matching, and what follows the embedded prefix
 * is taken as the data folder.
 */
#include "platform/backend/transport_factory.h"

#include <QCoreApplication>
#include <QDir>

#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/embedded_transport.h"

namespace norv::backend {

QString installedSchemaFolder() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("schema"));
}

std::shared_ptr<Transport> createTransport(const QString& url, const QString& schemaFolder) {
    static const QString kEmbedded = QStringLiteral("embedded:");
    const QString trimmed = url.trimmed();
    if (trimmed.startsWith(kEmbedded)) {
        // What follows the prefix is the folder: "embedded:/srv/data" gives "/srv/data", while a
        // bare "embedded:" gives an empty string and selects the default data folder below.
        const QString folder = trimmed.mid(kEmbedded.size());
        if (!folder.isEmpty() && !QDir::isAbsolutePath(folder))
            throw BackendError(QStringLiteral("The embedded backend folder must be an absolute path: %1").arg(folder));
        return std::make_shared<EmbeddedTransport>(folder.isEmpty() ? EmbeddedTransport::defaultDataFolder() : folder,
                                                   schemaFolder);
    }
    // The prefix match is case-sensitive, so "Embedded:/x" also ends here, reported as "Embedded".
    // Text without a colon is reported whole.
    const QString scheme = trimmed.section(QLatin1Char(':'), 0, 0);
    throw BackendError(QStringLiteral("No backend transport for \"%1\" URLs (use embedded: or embedded:/folder)")
                           .arg(scheme.isEmpty() ? trimmed : scheme));
}

}  // namespace norv::backend
