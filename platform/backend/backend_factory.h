#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "platform/backend/backend_client.h"
#include "platform/backend/session_storage.h"

namespace norv::backend {

// The table declarations installed beside the program.
QString installedSchemaFolder();

// The data folder that an "embedded:" backend URL names (the user's data folder for a bare "embedded:"), as
// written; nothing for any other URL.
std::optional<QString> embeddedDataFolder(const QString& url);

// The backend that a backend URL names:
//   "embedded:"          the embedded backend in the user's data folder
//   "embedded:/a/folder" the embedded backend in that folder
//   "https://host"       the hosted backend at that project URL (http too), reached with `anonKey`
// Anything else is refused with a BackendError that names the URL's scheme; so is a hosted URL without a
// key. The signed-in session is kept in `sessions` (the preferences store when none is given).
BackendServices createBackend(const QString& url, const QString& schemaFolder = installedSchemaFolder(),
                              std::shared_ptr<SessionStorage> sessions = {}, const QString& anonKey = {});

}  // namespace norv::backend
