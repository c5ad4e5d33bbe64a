#pragma once

#include <QString>

namespace app {

// Links on the release site, built on the origin that the environment names (RELEASE_SITE_ORIGIN,
// without a trailing slash).
QString releaseSiteOrigin();
// "<origin>/norvendale-release": a first program argument that starts with it is a deep link.
QString releasePrefix();
QString resetPasswordLink();
QString emailConfirmedLink();
QString emailConfirmationLink();
QString appcastFeedUrl();

}  // namespace app
