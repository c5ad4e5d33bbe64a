#pragma once

// Error codes the platform plug-ins answer with; the application compares PlatformException::code to them.
namespace norv::error_codes {

// An argument is missing or has the wrong type.
inline constexpr char kInvalidArgument[] = "INVALID_ARGUMENT";
// The request has no meaning on this operating system.
inline constexpr char kUnsupported[] = "UNSUPPORTED";
// The URL launcher refuses every scheme except http, https and mailto.
inline constexpr char kUnsupportedScheme[] = "UNSUPPORTED_SCHEME";
// The URL launcher opens only a regular, non-runnable file inside the application's opened-files folder.
inline constexpr char kFileRefused[] = "FILE_REFUSED";
// The clipboard was asked for a format other than plain text.
inline constexpr char kUnsupportedFormat[] = "UNSUPPORTED_FORMAT";
// A file or folder could not be written (preferences, application folders).
inline constexpr char kWriteFailed[] = "WRITE_FAILED";
// The plug-in has no window to act on.
inline constexpr char kNoWindow[] = "NO_WINDOW";

}  // namespace norv::error_codes
