#pragma once

class QWebEngineProfile;

namespace norv::web {

// The one profile of the bundled pages: kept in memory (the pages' data lives in the backend), with the
// application scheme served and every outside request blocked. Pages of every view share its storage.
QWebEngineProfile* webProfile();

}  // namespace norv::web
