#pragma once

#include <QString>
#include <memory>

#include "platform/backend/transport.h"

namespace norv::backend {

// The table declarations installed beside the program.
QString installedSchemaFolder();

// The transport that a backend URL names:
//   "embedded:"          the embedded engine in the user's data folder
//   "embedded:/a/folder" the embedded engine in that folder
// Anything else is refused with a BackendError that names the URL's scheme.
std::shared_ptr<Transport> createTransport(const QString& url, const QString& schemaFolder = installedSchemaFolder());

}  // namespace norv::backend
