#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <optional>

namespace app {

// The `.env` asset shipped beside the program.
QString defaultEnvPath();

// Loads the asset into the process-wide environment map (replacing what an earlier call loaded).
// One KEY=VALUE per line; blank lines and lines starting with '#' are skipped; a value may be wrapped in
// single or double quotes. A missing or unreadable file throws EnvError naming the file.
QCoro::Task<void> loadEnv(QString path = defaultEnvPath());

// The loaded map; empty before loadEnv().
const QMap<QString, QString>& env();
// The value of `key`, or nothing when the asset does not name it (an empty value is present).
std::optional<QString> envValue(const QString& key);
// The value of `key` without surrounding spaces; `fallback` when the asset does not name it or leaves it
// blank.
QString configuredValue(const char* key, const QString& fallback = {});

// Parses the text of an environment file.
QMap<QString, QString> parseEnv(const QString& text);

// Deployment settings read from the environment map.
namespace env_keys {
inline constexpr char kSupabaseUrl[] = "SUPABASE_URL";
inline constexpr char kSupabaseAnonKey[] = "SUPABASE_ANON_KEY";
inline constexpr char kGoogleClientId[] = "GOOGLE_CLIENT_ID";
// Scheme and host of the release site: update feed and account-link landing pages.
inline constexpr char kReleaseSiteOrigin[] = "RELEASE_SITE_ORIGIN";
// Base URL of the system's own chat backend (streamed chat turns).
inline constexpr char kChatBackendUrl[] = "CHAT_BACKEND_URL";
// Base URL of the document-parse service, and the hosted service used when it is unset or blank.
inline constexpr char kUpstageApiUrl[] = "UPSTAGE_API_URL";
inline constexpr char kDefaultUpstageApiUrl[] = "https://api.upstage.ai";
// Base URL of the spreadsheet parser; none when unset.
inline constexpr char kExcelParserUrl[] = "EXCEL_PARSER_URL";
// Base URL of the system's transcript service (<url>/transcript/chunked); none when unset.
inline constexpr char kTranscriptServiceUrl[] = "TRANSCRIPT_SERVICE_URL";
// The video site's oEmbed endpoint (title and author of a video), and the one used when it is unset.
inline constexpr char kYouTubeOEmbedUrl[] = "YOUTUBE_OEMBED_URL";
inline constexpr char kDefaultYouTubeOEmbedUrl[] = "https://www.youtube.com/oembed";
// The search page fetched for web searches, and the one used when it is unset.
inline constexpr char kWebSearchEngineUrl[] = "WEB_SEARCH_ENGINE_URL";
inline constexpr char kDefaultWebSearchEngineUrl[] = "https://html.duckduckgo.com/html/";
// The search proxy's credentials and address when the key function gives none (also read from the
// process environment).
inline constexpr char kProxyAuth[] = "PROXY_AUTH";
inline constexpr char kProxyEndpoint[] = "PROXY_ENDPOINT";
// Google sign-in and calendar endpoints; the public ones when unset.
inline constexpr char kGoogleAuthorizationUrl[] = "GOOGLE_OAUTH_AUTH_URL";
inline constexpr char kGoogleTokenUrl[] = "GOOGLE_OAUTH_TOKEN_URL";
inline constexpr char kGoogleCalendarApiUrl[] = "GOOGLE_CALENDAR_API_URL";
inline constexpr char kGoogleRevokeUrl[] = "GOOGLE_OAUTH_REVOKE_URL";
// Contact and donation values the settings screen shows; built-in values when unset.
inline constexpr char kSupportEmail[] = "SUPPORT_EMAIL";
inline constexpr char kSupportRepresentative[] = "SUPPORT_REPRESENTATIVE";
inline constexpr char kDonationHomeUrl[] = "DONATION_HOME_URL";
inline constexpr char kDonationExampleAccount[] = "DONATION_EXAMPLE_ACCOUNT";
}  // namespace env_keys

class EnvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace app
