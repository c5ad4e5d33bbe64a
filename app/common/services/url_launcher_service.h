#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

namespace app {

// Opens links in the system's default browser. Only http and https links are opened: a link of any other
// scheme (file, javascript, a custom handler) counts as invalid.
class UrlLauncherService {
public:
    // Opens a URL; true when the system took it.
    using Opener = std::function<bool(const QUrl&)>;

    // Opens `link` (trimmed; without a scheme it is read as an https link). Failures show a message on
    // the screen of `context` when one is given; never throws.
    static QCoro::Task<bool> launch(QString link, QWidget* context);

    // Hands a mailto address with a recipient to the system's mail handler; true when it took it. Any
    // other address is refused here as well. Never throws, shows nothing.
    static bool launchMail(const QUrl& address);

    // Opens an address the program built itself, exactly as it is (no reading of typed text): only a
    // valid http or https link with a host. True when the system took it; never throws, shows nothing.
    static bool open(const QUrl& url);

    // The link as it would be opened, or nothing when it is no usable link.
    static std::optional<QUrl> parseUri(const QString& link);

    // Replaces the system opener (tests); an empty one restores it.
    static void setOpener(Opener opener);

private:
    static void maybeShowError(QWidget* context, const QString& message);
};

}  // namespace app
