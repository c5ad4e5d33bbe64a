#pragma once

// Names of the method and message channels between the application and the host's platform plug-ins.
// Both sides include this header, so a renamed channel cannot silently stop answering.
namespace norv::channel_names {

inline constexpr char kPreferences[] = "norvendale/preferences";
inline constexpr char kWindowManager[] = "norvendale/window_manager";
inline constexpr char kLifecycle[] = "norvendale/lifecycle";
inline constexpr char kPathProvider[] = "norvendale/path_provider";
inline constexpr char kUrlLauncher[] = "norvendale/url_launcher";
inline constexpr char kClipboard[] = "norvendale/clipboard";
inline constexpr char kAutoUpdater[] = "norvendale/auto_updater";
inline constexpr char kFileSelector[] = "norvendale/file_selector";
inline constexpr char kLocalNotifications[] = "norvendale/local_notifications";
inline constexpr char kSecureStorage[] = "norvendale/secure_storage";
// Taps travel back on their own channel: one messenger holds one handler per channel name.
inline constexpr char kLocalNotificationsCallbacks[] = "norvendale/local_notifications/callbacks";

}  // namespace norv::channel_names
