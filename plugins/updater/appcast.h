#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace norv {

// One release of an update feed (an RSS 2.0 <item> with the sparkle namespace).
struct AppcastItem {
    QString title;
    QString version;         // what versions are compared by
    QString displayVersion;  // what the user is shown; the version when the feed gives none
    QUrl link;
    QUrl releaseNotesLink;
    QUrl enclosureUrl;
    QString os;       // empty: any system
    QString channel;  // empty: the default channel
    QString minimumAutoupdateVersion;
    bool hasEnclosure = false;
    bool hasDeltas = false;

    // Where the user gets this release: the item's link, else its release notes, else the download itself.
    QUrl downloadPage() const;
};

// A parsed update feed and the choice of the release to offer.
class Appcast {
public:
    // Nullopt, with the reason in `error`, when the document is not a readable RSS feed. Items without any
    // version are left out; relative links are resolved against `feedUrl`.
    static std::optional<Appcast> parse(const QByteArray& document, const QUrl& feedUrl, QString* error);

    const QList<AppcastItem>& items() const { return items_; }

    // The release to offer to a program at `installedVersion`, if any is newer. Only items for Linux (or
    // for any system), on the default channel, with a full download and a page to show are eligible; the
    // highest version wins, the first in the document on a tie. Releases that cannot update the installed
    // version automatically count only when no other release is newer.
    std::optional<AppcastItem> updateFor(const QString& installedVersion) const;

    // The eligible item with the highest version, whether or not it is newer.
    std::optional<AppcastItem> newest() const;

private:
    QList<AppcastItem> items_;
};

}  // namespace norv
