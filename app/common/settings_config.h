#pragma once

#include <QString>

// Deployment values the settings screen shows. Each may be set in the `.env` asset under its key of
// env_keys; otherwise the built-in value applies.
namespace app::settings_config {

// The address users write to, shown and copied in the customer-support dialog.
QString supportEmail();
// The operator's representative, named in the customer-support dialog.
QString representative();
// The donation service's home address (where accounts are made), without a trailing slash.
QString donationHomeUrl();
// The account name the donation hint uses as its example.
QString donationExampleAccount();
// The profile address an account name stands for on the donation service: the name percent-encoded as
// one path segment below the home address, whatever characters it holds.
QString donationProfileUrl(const QString& accountName);

inline constexpr char kApplicationName[] = "Norvendale";
inline constexpr char kApplicationVersion[] = "1.0";

}  // namespace app::settings_config
