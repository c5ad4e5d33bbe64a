/*
 * Turns an RSS update feed into a list of releases and picks the one to offer. Appcast::parse
 * walks the document once, front to back: readItem gathers the raw fields of an item and finish
 * settles its version, or drops it. updateFor and newest then filter the list with isEligible and
 * choose with highest. The parsing helpers share one XML reader, and each must leave it at the end
 * of the element it was given, or the enclosing loop loses its place.
 */
#include "plugins/updater/appcast.h"

#include <QFileInfo>
#include <QXmlStreamReader>

#include "plugins/updater/version_comparator.h"

namespace norv {
namespace {

// The namespace of the feed's release fields (written with the "sparkle:" prefix).
constexpr QLatin1StringView kExtensionNamespace("http://www.andymatuschak.org/xml-namespaces/sparkle");

// Compares the namespace address and not the prefix, so a feed may bind any prefix to it.
bool isExtension(const QXmlStreamReader& xml, QLatin1StringView name) {
    return xml.namespaceUri() == kExtensionNamespace && xml.name() == name;
}

// Requires that there is no namespace, so a link element from another vocabulary is not taken for
// the item's own link.
bool isPlain(const QXmlStreamReader& xml, QLatin1StringView name) {
    return xml.namespaceUri().isEmpty() && xml.name() == name;
}

QUrl resolved(const QUrl& base, const QString& text) {
    const QString trimmed = text.trimmed();
    // An empty reference would resolve to the base, making the feed's own address look like a
    // link.
    if (trimmed.isEmpty()) return {};
    return base.resolved(QUrl(trimmed));
}

bool isWebUrl(const QUrl& url) {
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

// "App_1.3.4.zip" -> "1.3.4": feeds without a version may carry it in the download's file name.
QString versionFromFileName(const QUrl& url) {
    const QString base = QFileInfo(url.fileName()).completeBaseName();
    // The last underscore counts, so "My_App_2.0.zip" gives "2.0". A name without one gives no
    // version.
    const qsizetype underscore = base.lastIndexOf(u'_');
    if (underscore < 0) return {};
    return base.mid(underscore + 1);
}

// Keeps the values from the enclosure's attributes apart from those of the item's child elements.
// They can come in either order in the document, so finish decides between them once the whole
// item has been read.
struct RawItem {
    AppcastItem item;
    QString enclosureVersion;
    QString elementVersion;
    QString enclosureShortVersion;
    QString elementShortVersion;
    QString description;
};

void readEnclosure(QXmlStreamReader& xml, const QUrl& feedUrl, RawItem& raw) {
    if (!raw.item.hasEnclosure) {  // the first enclosure is the release's download
        const QXmlStreamAttributes attributes = xml.attributes();
        raw.item.hasEnclosure = true;
        raw.item.enclosureUrl = resolved(feedUrl, attributes.value(QLatin1StringView("url")).toString());
        raw.enclosureVersion = attributes.value(kExtensionNamespace, QLatin1StringView("version")).toString();
        raw.enclosureShortVersion =
            attributes.value(kExtensionNamespace, QLatin1StringView("shortVersionString")).toString();
        raw.item.os = attributes.value(kExtensionNamespace, QLatin1StringView("os")).toString().trimmed();
    }
    // Moves on to the enclosure's end tag. Left at the start tag, readItem's loop would take that
    // end tag for the end of the item and miss the fields after it.
    xml.skipCurrentElement();
}

// Each branch has to consume its element completely, unknown ones included. When a text element is
// repeated the last one wins, whereas for enclosures the first one does.
RawItem readItem(QXmlStreamReader& xml, const QUrl& feedUrl) {
    RawItem raw;
    while (xml.readNextStartElement()) {
        if (isPlain(xml, QLatin1StringView("title")))
            raw.item.title = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        else if (isPlain(xml, QLatin1StringView("link")))
            raw.item.link = resolved(feedUrl, xml.readElementText(QXmlStreamReader::SkipChildElements));
        else if (isPlain(xml, QLatin1StringView("description")))
            raw.description = xml.readElementText(QXmlStreamReader::SkipChildElements);
        else if (isPlain(xml, QLatin1StringView("enclosure")))
            readEnclosure(xml, feedUrl, raw);
        else if (isExtension(xml, QLatin1StringView("version")))
            raw.elementVersion = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        else if (isExtension(xml, QLatin1StringView("shortVersionString")))
            raw.elementShortVersion = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        else if (isExtension(xml, QLatin1StringView("releaseNotesLink")))
            raw.item.releaseNotesLink =
                resolved(feedUrl, xml.readElementText(QXmlStreamReader::SkipChildElements));
        else if (isExtension(xml, QLatin1StringView("channel")))
            raw.item.channel = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        else if (isExtension(xml, QLatin1StringView("minimumAutoupdateVersion")))
            raw.item.minimumAutoupdateVersion =
                xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        else if (isExtension(xml, QLatin1StringView("deltas"))) {
            raw.item.hasDeltas = true;
            xml.skipCurrentElement();
        } else
            xml.skipCurrentElement();
    }
    return raw;
}

std::optional<AppcastItem> finish(RawItem raw) {
    AppcastItem& item = raw.item;
    // The enclosure's version goes before the element's, and the download's file name is the last
    // resort. Without any of them the release cannot be compared, so the item is dropped.
    item.version = !raw.enclosureVersion.isEmpty() ? raw.enclosureVersion : raw.elementVersion;
    if (item.version.isEmpty() && item.hasEnclosure) item.version = versionFromFileName(item.enclosureUrl);
    if (item.version.isEmpty()) return std::nullopt;
    // An item with version "42" and short version "1.3" is compared as 42 but shown as 1.3.
    item.displayVersion = !raw.enclosureShortVersion.isEmpty() ? raw.enclosureShortVersion
                          : !raw.elementShortVersion.isEmpty() ? raw.elementShortVersion
                                                               : item.version;
    if (item.releaseNotesLink.isEmpty()) {
        // A description that is nothing but a web address points at the notes.
        const QUrl described(raw.description.trimmed(), QUrl::StrictMode);
        // Ordinary text such as "Bug fixes" has no web scheme and is ignored. An explicit release
        // notes link is never replaced, as this runs only when there is none.
        if (isWebUrl(described) && !raw.description.trimmed().contains(u' '))
            item.releaseNotesLink = described;
    }
    return item;
}

bool isEligible(const AppcastItem& item) {
    if (!item.os.isEmpty() && item.os.compare(u"linux", Qt::CaseInsensitive) != 0) return false;
    // Deltas alone are no full download. An item with neither deltas nor an enclosure still passes
    // if it has a page to show.
    if (item.hasDeltas && !item.hasEnclosure) return false;
    if (!item.channel.isEmpty()) return false;
    return !item.downloadPage().isEmpty();
}

// The highest version; the earlier item keeps its place on a tie.
std::optional<AppcastItem> highest(const QList<const AppcastItem*>& items) {
    // Points into the caller's list while comparing; the winner is copied on return.
    const AppcastItem* best = nullptr;
    for (const AppcastItem* item : items)
        if (!best || VersionComparator::compare(item->version, best->version) > 0) best = item;
    if (!best) return std::nullopt;
    return *best;
}

}  // namespace

QUrl AppcastItem::downloadPage() const {
    if (!link.isEmpty()) return link;
    if (!releaseNotesLink.isEmpty()) return releaseNotesLink;
    return enclosureUrl;
}

std::optional<Appcast> Appcast::parse(const QByteArray& document, const QUrl& feedUrl, QString* error) {
    QXmlStreamReader xml(document);
    Appcast appcast;
    bool sawChannel = false;
    if (!xml.readNextStartElement() || !isPlain(xml, QLatin1StringView("rss"))) {
        // Malformed XML keeps the reader's own message. This one is for well-formed documents with
        // another root, and goes through the reader so that both end in the error report below.
        if (!xml.hasError()) xml.raiseError(QStringLiteral("the document is not an RSS feed"));
    } else {
        while (xml.readNextStartElement()) {
            if (!isPlain(xml, QLatin1StringView("channel"))) {
                xml.skipCurrentElement();
                continue;
            }
            sawChannel = true;
            while (xml.readNextStartElement()) {
                if (!isPlain(xml, QLatin1StringView("item"))) {
                    xml.skipCurrentElement();
                    continue;
                }
                if (auto item = finish(readItem(xml, feedUrl))) appcast.items_.append(*item);
            }
        }
        // Reading on to the end reports malformed trailing content too.
        while (!xml.atEnd() && !xml.hasError()) xml.readNext();
        if (!xml.hasError() && !sawChannel) xml.raiseError(QStringLiteral("the feed has no channel"));
    }
    // An error anywhere rejects the whole feed, including items that were already read.
    if (xml.hasError()) {
        if (error)
            *error = QStringLiteral("%1 (line %2, column %3)")
                         .arg(xml.errorString())
                         .arg(xml.lineNumber())
                         .arg(xml.columnNumber());
        return std::nullopt;
    }
    return appcast;
}

std::optional<AppcastItem> Appcast::newest() const {
    QList<const AppcastItem*> eligible;
    for (const AppcastItem& item : items_)
        if (isEligible(item)) eligible.append(&item);
    return highest(eligible);
}

std::optional<AppcastItem> Appcast::updateFor(const QString& installedVersion) const {
    QList<const AppcastItem*> regular;
    QList<const AppcastItem*> majorUpgrades;
    for (const AppcastItem& item : items_) {
        if (!isEligible(item)) continue;
        // Major means that the installed version is below the minimum this release names. With 1.5
        // installed, a 3.0 that asks for 2.0 is major and a 1.6 without a minimum is regular.
        const bool major = !item.minimumAutoupdateVersion.isEmpty() &&
                           VersionComparator::compare(installedVersion, item.minimumAutoupdateVersion) < 0;
        (major ? majorUpgrades : regular).append(&item);
    }
    // The regular pool goes first, so in that example 1.6 is offered although 3.0 is higher. Once
    // 1.6 is installed nothing regular is newer, and 3.0 is offered.
    for (const auto& pool : {regular, majorUpgrades}) {
        const auto best = highest(pool);
        if (best && VersionComparator::compare(installedVersion, best->version) < 0) return best;
    }
    return std::nullopt;
}

}  // namespace norv
