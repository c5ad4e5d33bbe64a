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
}  // namespace env_keys

class EnvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace app
