#pragma once

#include <QString>
#include <optional>

namespace norv::host {

// Where the program keeps the lock that makes it run once per backend, and what names it there.
struct InstancePlace {
    QString folder;
    QString identity;
};

// The place for the backend that the environment file at `envPath` names: the embedded backend's data
// folder, or for a hosted project the user's application folder with the project's URL as the identity.
// Nothing when the file cannot be read or lacks a usable backend setting: start-up then ends on its own,
// and no lock is taken for it.
std::optional<InstancePlace> instancePlace(const QString& envPath);

}  // namespace norv::host
