/*
 * Checks two things a wrong update offer would come from: the ranking of version strings, and the
 * reading of an appcast with the choice of one release from it. The appcast tests build feeds as
 * text in memory, so no network is involved. A document goes through Appcast::parse, which gives
 * either an appcast or an error text, and updateFor then compares the parsed items with an
 * installed version. The fixed feed address matters as well, because relative links in a feed
 * resolve against it.
 */
#include <gtest/gtest.h>

#include "plugins/updater/appcast.h"
#include "plugins/updater/version_comparator.h"
#include "tests/support/qt_printers.h"

namespace norv {
namespace {

// One row covers both directions of a pair: the test swaps the operands itself, so a pair need not
// be listed twice.
struct VersionCase {
    const char* older;
    const char* newer;  // same as `older` in rank when `equal`
    bool equal;
};

const VersionCase kVersions[] = {
    {"1.0", "1.1", false},
    {"1.0", "1.0.0", true},
    {"0.0.1", "0.1", false},
    {"1.0a1", "1.0b1", false},
    {"1.0b1", "1.0", false},
    {"1.0a1", "1.0", false},
    {"1.0b9", "1.0b10", false},
    {"1.0rc", "1.0", false},
    {"0.9", "1.0a1", false},
    {"1.0 (1234)", "1.0 (1235)", false},
    {"2.0.0.2429", "2.0.0.2430", false},
    {"3.3 (5847)", "3.3.0 (5847)", true},
    {"1.5.5-335d3e2", "1.5.5-a655360", true},
    {"1.0", "1.0.1", false},
    {"1.9", "1.10", false},
    {"1.0.0", "2", false},
    {"99999999999999999999", "99999999999999999999", true},
};

// Only the sign of the result is tested, so compare may return any negative or positive number.
// Checking the swapped call as well catches an ordering that is not antisymmetric, which would
// make the chosen release depend on the order of the feed.
TEST(VersionComparatorTest, OrdersVersionsAsFeedsExpect) {
    for (const auto& c : kVersions) {
        const int forward = VersionComparator::compare(c.older, c.newer);
        const int backward = VersionComparator::compare(c.newer, c.older);
        if (c.equal) {
            EXPECT_EQ(forward, 0) << c.older << " vs " << c.newer;
            EXPECT_EQ(backward, 0) << c.newer << " vs " << c.older;
        } else {
            EXPECT_LT(forward, 0) << c.older << " < " << c.newer;
            EXPECT_GT(backward, 0) << c.newer << " > " << c.older;
        }
        // A version must rank equal to itself, or an up-to-date installation would be offered its
        // own release.
        EXPECT_EQ(VersionComparator::compare(c.older, c.older), 0) << c.older;
    }
}

// Base for relative links: notes/2.0.html replaces the last segment, appcast.xml, and becomes
// /norvendale-release/updates/notes/2.0.html on the same host.
const QUrl kFeedUrl("https://updates.example.test/norvendale-release/updates/appcast.xml");

// Wraps item markup in a complete RSS document. The sparkle prefix is bound on the root element,
// so items may use sparkle: names without declaring them. The literal has to begin with the XML
// declaration, since XML allows nothing before it, not even a line break.
QByteArray feed(const QByteArray& items) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Norvendale</title>
)" + items +
           R"(
  </channel>
</rss>)";
}

// An item for version `version` with a link page named after it; `extra` goes inside the item.
QByteArray item(const QByteArray& version, const QByteArray& extra = {}) {
    // The link and the enclosure get different addresses on purpose: when a test expects the /v/
    // page, it also shows that the link is preferred to the download file.
    return "<item><title>Version " + version + "</title><sparkle:version>" + version +
           "</sparkle:version><link>https://example.test/v/" + version +
           "</link><enclosure url=\"https://example.test/Norvendale-" + version +
           ".tar.gz\" length=\"10\" type=\"application/octet-stream\"/>" + extra + "</item>";
}

// The name is there only to identify the failing row in a message, as all rows run inside one
// test.
struct ChoiceCase {
    const char* name;
    QByteArray items;
    const char* installed;
    const char* expectedVersion;  // empty: nothing is offered
    // Not read when expectedVersion is empty, because the loop moves on before comparing pages.
    const char* expectedPage;
};

// Most rows put a tempting wrong answer beside the right one. In the major upgrade rows, 3.0 asks
// for at least 2.5 while 2.0 is installed: with 2.1 in the feed the regular update wins, but with
// only 1.9 beside it 3.0 is offered after all. In the enclosure row the element says 9.0 and the
// attribute 1.5, and 1.5 is what counts. The page is the link, else the release notes or a
// description holding a web address, else the enclosure.
const ChoiceCase kChoices[] = {
    {"highest version wins whatever the order", item("1.1") + item("1.3") + item("1.2"), "1.0", "1.3",
     "https://example.test/v/1.3"},
    {"document order breaks a tie",
     "<item><sparkle:version>2.0</sparkle:version><link>https://example.test/first</link></item>"
     "<item><sparkle:version>2.0.0</sparkle:version><link>https://example.test/second</link></item>",
     "1.0", "2.0", "https://example.test/first"},
    {"pubDate is ignored",
     "<item><pubDate>Mon, 03 Jun 2030 10:00:00 +0000</pubDate><sparkle:version>1.5</sparkle:version>"
     "<link>https://example.test/a</link></item>"
     "<item><pubDate>Mon, 03 Jun 2020 10:00:00 +0000</pubDate><sparkle:version>1.6</sparkle:version>"
     "<link>https://example.test/b</link></item>",
     "1.0", "1.6", "https://example.test/b"},
    {"same version is not offered", item("1.2.0"), "1.2", "", ""},
    {"older version is not offered", item("1.1") + item("0.9"), "1.2", "", ""},
    {"other systems are dropped",
     "<item><sparkle:version>3.0</sparkle:version><enclosure url=\"https://example.test/a.zip\" "
     "sparkle:os=\"macos\"/></item>"
     "<item><sparkle:version>2.9</sparkle:version><enclosure url=\"https://example.test/b.exe\" "
     "sparkle:os=\"windows\"/></item>"
     "<item><sparkle:version>2.0</sparkle:version><enclosure url=\"https://example.test/c.tar.gz\" "
     "sparkle:os=\"linux\"/></item>",
     "1.0", "2.0", "https://example.test/c.tar.gz"},
    {"channels are not opted into", item("3.0", "<sparkle:channel>beta</sparkle:channel>") + item("2.0"),
     "1.0", "2.0", "https://example.test/v/2.0"},
    {"delta-only items are dropped",
     "<item><sparkle:version>3.0</sparkle:version><link>https://example.test/d</link><sparkle:deltas>"
     "<enclosure url=\"https://example.test/d.delta\" sparkle:deltaFrom=\"2.0\"/></sparkle:deltas></item>" +
         item("2.0"),
     "1.0", "2.0", "https://example.test/v/2.0"},
    {"system version limits are ignored",
     item("2.0",
          "<sparkle:minimumSystemVersion>99.0</sparkle:minimumSystemVersion>"
          "<sparkle:maximumSystemVersion>1.0</sparkle:maximumSystemVersion>"),
     "1.0", "2.0", "https://example.test/v/2.0"},
    {"a major upgrade waits while a regular update exists",
     item("3.0", "<sparkle:minimumAutoupdateVersion>2.5</sparkle:minimumAutoupdateVersion>") + item("2.1"),
     "2.0", "2.1", "https://example.test/v/2.1"},
    {"a major upgrade is offered when nothing else is newer",
     item("3.0", "<sparkle:minimumAutoupdateVersion>2.5</sparkle:minimumAutoupdateVersion>") + item("1.9"),
     "2.0", "3.0", "https://example.test/v/3.0"},
    {"the enclosure's version comes before the element",
     "<item><sparkle:version>9.0</sparkle:version><link>https://example.test/e</link>"
     "<enclosure url=\"https://example.test/e.zip\" sparkle:version=\"1.5\"/></item>",
     "1.4", "1.5", "https://example.test/e"},
    {"the file name gives the version when nothing else does",
     "<item><enclosure url=\"https://example.test/Norvendale_1.3.4.zip\"/></item>", "1.3", "1.3.4",
     "https://example.test/Norvendale_1.3.4.zip"},
    {"an item without any version is left out",
     "<item><link>https://example.test/nothing</link></item>" + item("1.1"), "1.0", "1.1",
     "https://example.test/v/1.1"},
    {"release notes are the page without a link",
     "<item><sparkle:version>2.0</sparkle:version><sparkle:releaseNotesLink>\n  notes/2.0.html  "
     "</sparkle:releaseNotesLink><enclosure url=\"https://example.test/f.zip\"/></item>",
     "1.0", "2.0", "https://updates.example.test/norvendale-release/updates/notes/2.0.html"},
    {"a description that is a web address stands for the notes",
     "<item><sparkle:version>2.0</sparkle:version><description> https://example.test/notes </description>"
     "<enclosure url=\"https://example.test/f.zip\"/></item>",
     "1.0", "2.0", "https://example.test/notes"},
    {"an item with no page at all is not offered", "<item><sparkle:version>5.0</sparkle:version></item>",
     "1.0", "", ""},
};

// A row that fails an ASSERT ends the whole test, so later rows are then not tried; a failed
// EXPECT lets the loop go on.
TEST(AppcastTest, ChoosesTheReleaseToOffer) {
    for (const auto& c : kChoices) {
        QString error;
        const auto appcast = Appcast::parse(feed(c.items), kFeedUrl, &error);
        ASSERT_TRUE(appcast.has_value()) << c.name << ": " << error.toStdString();
        const auto update = appcast->updateFor(QString::fromLatin1(c.installed));
        if (QByteArray(c.expectedVersion).isEmpty()) {
            // The streamed message is evaluated only when the expectation fails, which is exactly
            // when update holds a value, so the dereference never meets an empty optional.
            EXPECT_FALSE(update.has_value()) << c.name << " offered " << update->version.toStdString();
            continue;
        }
        // Has to be fatal, since the next lines dereference update.
        ASSERT_TRUE(update.has_value()) << c.name;
        // The text is compared as written in the feed, not by rank: in the tie row 2.0 and 2.0.0
        // rank equal, yet only the first item's 2.0 passes.
        EXPECT_EQ(update->version, QString::fromLatin1(c.expectedVersion)) << c.name;
        EXPECT_EQ(update->downloadPage(), QUrl(c.expectedPage)) << c.name;
    }
}

// Uses an item whose internal version, 1420, differs from the one shown to people, 1.4.2, so that
// mixing up the two fields is noticed.
TEST(AppcastTest, ReadsTheFieldsOfAnItem) {
    QString error;
    const auto appcast = Appcast::parse(feed(R"(
    <item>
      <title>Version 1.4.2</title>
      <pubDate>Mon, 03 Jun 2024 10:00:00 +0000</pubDate>
      <sparkle:version>1420</sparkle:version>
      <sparkle:shortVersionString>1.4.2</sparkle:shortVersionString>
      <sparkle:releaseNotesLink>https://updates.example.test/notes/1.4.2.html</sparkle:releaseNotesLink>
      <enclosure url="https://updates.example.test/Norvendale 1.4.2.zip" length="1623481"
                 type="application/octet-stream" sparkle:edSignature="bWFkZS11cC1zaWduYXR1cmU=" />
    </item>)"),
                                        kFeedUrl, &error);
    ASSERT_TRUE(appcast.has_value()) << error.toStdString();
    // Guards the call to first(), which must not be made on an empty list.
    ASSERT_EQ(appcast->items().size(), 1);
    const AppcastItem& release = appcast->items().first();
    EXPECT_EQ(release.title, QStringLiteral("Version 1.4.2"));
    EXPECT_EQ(release.version, QStringLiteral("1420"));
    EXPECT_EQ(release.displayVersion, QStringLiteral("1.4.2"));
    EXPECT_EQ(release.releaseNotesLink, QUrl("https://updates.example.test/notes/1.4.2.html"));
    // The feed has a bare space in the file name. The address must still be accepted, with the
    // space encoded as %20.
    EXPECT_EQ(release.enclosureUrl.toEncoded(),
              QByteArray("https://updates.example.test/Norvendale%201.4.2.zip"));
    // This item has no link element, so the page falls back to the release notes rather than the
    // enclosure.
    EXPECT_EQ(release.downloadPage(), release.releaseNotesLink);
    // The offer goes by the internal number: 1420 is not newer than 1420 but is newer than 1419.
    // Compared by 1.4.2, neither installation would be offered anything.
    EXPECT_FALSE(appcast->updateFor("1420").has_value());
    EXPECT_TRUE(appcast->updateFor("1419").has_value());
}

// The first item has no short version and shows its version, 7.1. The second carries both as
// attributes of the enclosure, where 8.0 must be shown instead of 80.
TEST(AppcastTest, ShortVersionFallsBackToTheVersion) {
    QString error;
    const auto appcast = Appcast::parse(
        feed(item("7.1") + "<item><enclosure url=\"https://e.test/x.zip\" sparkle:version=\"80\" "
                           "sparkle:shortVersionString=\"8.0\"/></item>"),
        kFeedUrl, &error);
    ASSERT_TRUE(appcast.has_value());
    ASSERT_EQ(appcast->items().size(), 2);
    EXPECT_EQ(appcast->items()[0].displayVersion, QStringLiteral("7.1"));
    EXPECT_EQ(appcast->items()[1].displayVersion, QStringLiteral("8.0"));
}

// The rows fail at different depths: not XML at all, XML of another kind, RSS without a channel,
// text cut off inside an item, an undeclared sparkle prefix, and an element after the closed root.
// The last two would look like usable feeds to a lenient reader.
TEST(AppcastTest, RefusesWhatIsNotAFeed) {
    const struct {
        QByteArray document;
        const char* cause;  // part of the reason given
    } cases[] = {
        {"", "Premature end of document"},
        {"this is not xml", ""},
        {"<html><body>Not found</body></html>", "not an RSS feed"},
        {"<rss version=\"2.0\"></rss>", "no channel"},
        {"<rss version=\"2.0\"><channel><item><title>cut", ""},
        {"<rss version=\"2.0\"><channel><item><sparkle:version>2</sparkle:version></item></channel></rss>",
         ""},
        {feed(item("1.0")) + "<trailing/>", ""},
    };
    for (const auto& c : cases) {
        // Fresh for each row, so a reason left by an earlier row cannot satisfy the checks below.
        QString error;
        EXPECT_FALSE(Appcast::parse(c.document, kFeedUrl, &error).has_value()) << c.document.toStdString();
        // A refusal must come with a reason, as the caller has nothing else to report.
        EXPECT_FALSE(error.isEmpty()) << c.document.toStdString();
        EXPECT_TRUE(error.contains(QLatin1StringView(c.cause))) << error.toStdString();
    }
}

}  // namespace
}  // namespace norv
