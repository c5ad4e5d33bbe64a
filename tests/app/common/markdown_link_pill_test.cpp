/*
 * Checks how links in rendered Markdown are recognised, shortened to a label, drawn as pill
 * pictures and opened on a tap. The text helpers are tested first with tables of input and
 * expected output. The tap tests then replace the function that opens URLs with one that records
 * them, and read reported failures from the window's snack bar. The fixture tests put a
 * MarkdownView in a window, find the pills by walking its document, and sample pixels or click at
 * the places found. The opener is shared by the whole process, so a test that sets one must put an
 * empty one back before it ends.
 */
#include "app/common/widgets/markdown_link_pill.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QVBoxLayout>
#include <QWidget>

#include "app/common/services/url_launcher_service.h"
#include "app/common/widgets/snack_bar.h"
#include "platform/markdown/markdown_view.h"
#include "tests/support/await_task.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::countIn;
using norv::test::near;

// Shared by the tables whose helper takes one string and returns one.
struct TextCase {
    QString input;
    QString expected;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of TextCase.
// Otherwise PrintToString falls back to dumping the bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* out) {
    *out << '"' << c.input.toStdString() << "\" -> \"" << c.expected.toStdString() << '"';
}

// Text passes when, outer spaces aside, it has a web prefix in any letter case, a host after a
// scheme, or a dot with no space inside. "see example.com here" has the dot but also spaces, and
// "javascript:alert(1)" has neither host nor dot, so both are refused.
TEST(MarkdownLinkPill, IsUrlLike) {
    const std::pair<QString, bool> cases[] = {
        {QString(), false},
        {QStringLiteral("   "), false},
        {QStringLiteral("https://example.com"), true},
        {QStringLiteral("HTTP://EXAMPLE.COM/a"), true},
        {QStringLiteral("//cdn.example.com/x.js"), true},
        {QStringLiteral("  www.Example.com  "), true},
        {QStringLiteral("WWW.example"), true},
        {QStringLiteral("ftp://files.example.org/a"), true},  // a host after any scheme
        {QStringLiteral("example.com"), true},
        {QStringLiteral("네이버.com/뉴스"), true},
        {QStringLiteral("see example.com here"), false},  // words with a dot
        {QStringLiteral("네이버 뉴스"), false},
        {QStringLiteral("README"), false},
        {QStringLiteral("mailto:ann@example.com"), true},  // no host, but a dot and no space
        {QStringLiteral("javascript:alert(1)"), false},
    };
    // The text goes into the message because all cases fail on this same line.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(MarkdownLinkPill::isUrlLike(text), expected) << text.toStdString();
}

TEST(MarkdownLinkPill, SanitizeLinkText) {
    const TextCase cases[] = {
        {QString(), QString()},
        {QStringLiteral("  \t "), QString()},
        {QStringLiteral("  https://www.Example.com/path/to?q=1#top  "), QStringLiteral("Example.com")},
        {QStringLiteral("HTTP://WWW.naver.com"), QStringLiteral("naver.com")},
        {QStringLiteral("//www.cdn.io/a"), QStringLiteral("cdn.io")},
        {QStringLiteral("www.www.example.com"), QStringLiteral("www.example.com")},  // one "www." only
        {QStringLiteral("example.com?x=1"), QStringLiteral("example.com")},
        {QStringLiteral("example.com#part"), QStringLiteral("example.com")},
        {QStringLiteral("%EB%84%A4%EC%9D%B4%EB%B2%84%20%EB%89%B4%EC%8A%A4"), QStringLiteral("네이버 뉴스")},
        {QStringLiteral("100%zz done"), QStringLiteral("100%zz done")},  // broken escape: kept as written
        {QStringLiteral("%FF%FE"), QStringLiteral("%FF%FE")},            // not UTF-8: kept as written
        {QStringLiteral("네이버 뉴스"), QStringLiteral("네이버 뉴스")},
        {QStringLiteral("ftp://host/x"), QStringLiteral("ftp:")},  // only web schemes are removed
    };
    for (const auto& c : cases) {
        // Names the case in a failure, since EXPECT lets the loop go on to the next one.
        SCOPED_TRACE(::testing::PrintToString(c));
        EXPECT_EQ(MarkdownLinkPill::sanitizeLinkText(c.input), c.expected);
    }
}

TEST(MarkdownLinkPill, ExtractDomain) {
    const TextCase cases[] = {
        {QString(), QString()},
        {QStringLiteral("https://www.naver.com/news"), QStringLiteral("naver.com")},  // two labels: whole
        {QStringLiteral("https://example.com"), QStringLiteral("example.com")},
        {QStringLiteral("https://blog.naver.com/post/1"), QStringLiteral("naver")},
        {QStringLiteral("https://news.bbc.co.uk/a"), QStringLiteral("bbc")},  // two-part country suffix
        {QStringLiteral("https://www.chosun.co.kr/"), QStringLiteral("chosun")},
        {QStringLiteral("https://docs.github.io/x"), QStringLiteral("github")},  // "io" after a long label
        {QStringLiteral("https://m.ft.com/content"), QStringLiteral("m")},       // ".com" after a short label
        {QStringLiteral("HTTPS://Blog.Example.ORG/Path"), QStringLiteral("example")},
        {QStringLiteral("https://shop.example.com:8443/cart"), QStringLiteral("example")},  // port ignored
        {QStringLiteral("http://localhost:3000/app"), QStringLiteral("localhost")},
        {QStringLiteral("http://192.168.0.10:8080/x"), QStringLiteral("192.168.0.10")},  // address kept whole
        {QStringLiteral("http://[::1]:8080/"), QStringLiteral("::1")},
        {QStringLiteral("https://xn--3e0b707e.kr/"), QStringLiteral("한국.kr")},  // ASCII form of a name
        {QStringLiteral("https://www.한국.kr/"), QStringLiteral("한국.kr")},
        {QStringLiteral("https://www.news.네이버.com/"), QStringLiteral("네이버")},
        {QStringLiteral("https://news.네이버.한국/"), QStringLiteral("news")},  // "한국" after three letters,
        {QStringLiteral("https://%EB%89%B4%EC%8A%A4.example.com/"), QStringLiteral("example")},
        {QStringLiteral("docs/guide%20one.md"), QStringLiteral("docs/guide one.md")},  // no host: decoded
        {QStringLiteral("mailto:ann@example.com"), QStringLiteral("mailto:ann@example.com")},
        {QStringLiteral("https://example.com/%zz"), QStringLiteral("https://example.com/%zz")},  // unchanged
        {QStringLiteral("http://[::1/"), QStringLiteral("http://[::1/")},                        // unparsable
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c));
        EXPECT_EQ(MarkdownLinkPill::extractDomain(c.input), c.expected);
    }
}

TEST(MarkdownLinkPill, TruncateLabel) {
    // The limit is 32 code units with the ellipsis counted in: 32 letters pass untouched, while 33
    // become 31 and the ellipsis, again 32.
    const QString thirtyTwo(32, u'a');
    EXPECT_EQ(MarkdownLinkPill::truncateLabel(thirtyTwo), thirtyTwo);
    const QString thirtyThree(33, u'b');
    const QString cut = MarkdownLinkPill::truncateLabel(thirtyThree);
    EXPECT_EQ(cut, QString(31, u'b') + QChar(0x2026));
    EXPECT_EQ(cut.size(), 32);
    EXPECT_EQ(MarkdownLinkPill::truncateLabel(QString()), QString());
    // Korean counts one code unit a syllable.
    const QString korean = QString(40, QChar(0xD55C));
    EXPECT_EQ(MarkdownLinkPill::truncateLabel(korean), QString(31, QChar(0xD55C)) + QChar(0x2026));
    // A character outside the basic plane is never cut in half.
    const QString emoji = QString(30, u'x') + QStringLiteral("😀😀");
    // Each emoji is a surrogate pair, so 30 + 2 + 2 makes 34 units. Keeping 31 units would split
    // the first pair; the cut therefore moves back to 30 and the result is one unit shorter than
    // the limit.
    ASSERT_EQ(emoji.size(), 34);
    EXPECT_EQ(MarkdownLinkPill::truncateLabel(emoji), QString(30, u'x') + QChar(0x2026));
}

// The site name from extractDomain replaces a link text that is blank, looks like a URL, or equals
// that name in another letter case, as "BBC" does for "bbc". Other text is kept. Either way the
// result is truncated: 40 letters "w" and the long company host both end as 31 units and an
// ellipsis.
TEST(MarkdownLinkPill, BuildLinkLabel) {
    struct Case {
        QString target;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("https://blog.naver.com/a"), QStringLiteral("https://blog.naver.com/a"),
         QStringLiteral("naver")},
        {QStringLiteral("https://www.example.com/x"), QStringLiteral("www.example.com"),
         QStringLiteral("example.com")},
        {QStringLiteral("https://example.com"), QStringLiteral("EXAMPLE.COM"), QStringLiteral("example.com")},
        {QStringLiteral("https://news.bbc.co.uk/a"), QStringLiteral("BBC"), QStringLiteral("bbc")},
        {QStringLiteral("https://example.com/a"), QStringLiteral("관련 기사"), QStringLiteral("관련 기사")},
        {QStringLiteral("https://example.com/a"), QStringLiteral("  "), QStringLiteral("example.com")},
        {QStringLiteral("docs/a b"), QString(), QStringLiteral("docs/a b")},
        {QStringLiteral("https://example.com"), QString(40, u'w'), QString(31, u'w') + QChar(0x2026)},
        {QStringLiteral("https://a-very-long-company-name-for-testing.com/"), QStringLiteral("https://x"),
         QStringLiteral("a-very-long-company-name-for-te") + QChar(0x2026)},
    };
    for (const auto& c : cases) {
        // This local Case has no PrintTo, so the trace is put together by hand.
        SCOPED_TRACE((c.target + QStringLiteral(" / ") + c.text).toStdString());
        EXPECT_EQ(MarkdownLinkPill::buildLinkLabel(c.target, c.text), c.expected);
    }
}

// The URLs the opener was asked to open, and what it answers.
struct RecordingOpener {
    QList<QUrl> opened;
    // Read at the time of each call, so a test may change it after construction. False plays a
    // system that refuses the link.
    bool answer = true;

    explicit RecordingOpener() {
        // The lambda holds this, so the object must stay where it is, uncopied, until its
        // destructor has removed the lambda. The URL is taken by value because a coroutine keeps
        // value parameters in its own frame, where a reference could dangle.
        MarkdownLinkPill::setOpener([this](QUrl url) -> QCoro::Task<bool> {
            opened.append(url);
            co_return answer;
        });
    }
    // Leaves no opener set, which the test of the UrlLauncherService fallback depends on.
    ~RecordingOpener() { MarkdownLinkPill::setOpener({}); }
};

// Gives an empty string when the window has no snack bar, so the tests read empty as "nothing was
// reported".
QString snackText(QWidget& window) {
    SnackBar* bar = SnackBar::current(&window);
    return bar ? bar->text() : QString();
}

// A target ends in one of four ways. An http or https URL with a host is opened; another URL that
// parses is reported as "Could not launch", with its escapes decoded; one that does not parse is
// reported as "Invalid URL", exactly as written; an empty target does nothing at all.
TEST(MarkdownLinkPill, HandleTapOpensOnlyWebLinks) {
    struct Case {
        QString url;
        QString opened;  // empty: nothing opens
        QString snack;
    };
    const Case cases[] = {
        {QStringLiteral("https://example.com/a?b=1"), QStringLiteral("https://example.com/a?b=1"), QString()},
        {QStringLiteral("http://example.com/%EB%89%B4%EC%8A%A4"), QStringLiteral("http://example.com/뉴스"),
         QString()},
        {QStringLiteral("HTTPS://Example.com"), QStringLiteral("https://example.com"), QString()},
        {QStringLiteral("javascript:alert(1)"), QString(),
         QStringLiteral("Could not launch javascript:alert(1)")},
        {QStringLiteral("file:///etc/passwd"), QString(),
         QStringLiteral("Could not launch file:///etc/passwd")},
        {QStringLiteral("docs/a%20b.md"), QString(), QStringLiteral("Could not launch docs/a b.md")},
        {QStringLiteral("http:///nohost"), QString(), QStringLiteral("Could not launch http:///nohost")},
        {QStringLiteral("http://[::1"), QString(), QStringLiteral("Invalid URL: http://[::1")},
        {QStringLiteral("https://example.com/%zz"), QString(),
         QStringLiteral("Invalid URL: https://example.com/%zz")},
        {QString(), QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // Opener and window are made anew for each case, so no recorded URL or snack bar is
        // carried over from the one before.
        RecordingOpener opener;
        QWidget window;
        window.resize(400, 300);
        // The tap gets a child widget as its context while the snack bar is looked up on the
        // window, which checks that the message lands on the top-level window.
        auto* inner = new QWidget(&window);
        // The task has to be finished before the checks below, as they read what it left behind.
        norv::test::wait(MarkdownLinkPill::handleTap(inner, c.url));
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(opener.opened.isEmpty());
        } else {
            // Must be an ASSERT, because first() on an empty list is undefined.
            ASSERT_EQ(opener.opened.size(), 1);
            // Compared as QUrl, which stores scheme and host in lower case and treats
            // "%EB%89%B4%EC%8A%A4" and "뉴스" as the same path.
            EXPECT_EQ(opener.opened.first(), QUrl(c.opened));
        }
        EXPECT_EQ(snackText(window), c.snack);
    }
}

TEST(MarkdownLinkPill, HandleTapReportsALinkTheSystemWouldNotOpen) {
    RecordingOpener opener;
    // The URL still reaches the opener once; the message comes from its false answer, not from the
    // check of the scheme.
    opener.answer = false;
    QWidget window;
    norv::test::wait(MarkdownLinkPill::handleTap(&window, QStringLiteral("https://example.com/%20x")));
    EXPECT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(snackText(window), QStringLiteral("Could not launch https://example.com/ x"));
    // Without a context there is nowhere to show it, and nothing fails.
    norv::test::wait(MarkdownLinkPill::handleTap(nullptr, QStringLiteral("javascript:alert(1)")));
}

// No RecordingOpener here: with none set, handleTap passes web links on to UrlLauncherService. The
// file: link must be stopped before that, so the launcher sees one URL only.
TEST(MarkdownLinkPill, WithoutAnOpenerAWebLinkGoesToTheUrlLauncher) {
    QList<QUrl> launched;
    UrlLauncherService::setOpener([&](const QUrl& url) {
        launched.append(url);
        return true;
    });
    QWidget window;
    norv::test::wait(MarkdownLinkPill::handleTap(&window, QStringLiteral("https://example.com/a")));
    norv::test::wait(MarkdownLinkPill::handleTap(&window, QStringLiteral("file:///etc/passwd")));
    // The lambda refers to the local list, so it has to be removed before this test returns.
    UrlLauncherService::setOpener({});
    EXPECT_EQ(launched, QList<QUrl>{QUrl(QStringLiteral("https://example.com/a"))});
    EXPECT_EQ(snackText(window), QStringLiteral("Could not launch file:///etc/passwd"));
}

// Where the pictures of pills stand in the view, in viewport coordinates, with their link targets.
QList<std::pair<QRect, QString>> pillsOf(norv::markdown::MarkdownView& view) {
    QList<std::pair<QRect, QString>> pills;
    QTextDocument* doc = view.document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextImageFormat image = fragment.charFormat().toImageFormat();
            // A pill is an inline image whose name starts with this prefix. Text fragments give an
            // invalid image format and other pictures have other names, so both are passed over.
            if (!image.isValid() || !image.name().startsWith(QLatin1String("norv-link:"))) continue;
            QTextCursor cursor(doc);
            // An inline image takes up one character in the document. The cursor rectangles before
            // and after that character give its left and right edges, which holds as long as both
            // lie on the same line.
            cursor.setPosition(fragment.position());
            const QRect before = view.cursorRect(cursor);
            cursor.setPosition(fragment.position() + 1);
            const QRect after = view.cursorRect(cursor);
            const QRect rect(
                QPoint(before.left(), before.top()),
                QSize(after.left() - before.left(), std::max(before.height(), int(image.height()))));
            pills.append({rect, image.anchorHref()});
        }
    }
    return pills;
}

// Gives each test a fresh window holding a MarkdownView that already draws links as pills. A test
// sets its Markdown, shows the window and waits for it to be exposed before asking pillsOf for
// positions, since those depend on the finished layout.
class LinkPillViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(640, 300);
        auto* layout = new QVBoxLayout(&window);
        view = new norv::markdown::MarkdownView;
        // Makes the window the parent of the view, which is then deleted with it; the view pointer
        // does not own anything.
        layout->addWidget(view);
        layout->addStretch();
        // Installed here so that it is in place before a test sets its Markdown.
        MarkdownLinkPill::buildGenerator(view, kBackground, kIcon, {kLabel, 14, false});
    }

    static constexpr QColor kBackground{0xEE, 0xEE, 0xEE};
    static constexpr QColor kIcon{0x75, 0x75, 0x75};
    // Same colour as the icon, so the ink counted in the drawing test comes from both icon and
    // label.
    static constexpr QColor kLabel{0x75, 0x75, 0x75};
    QWidget window;
    norv::markdown::MarkdownView* view = nullptr;
};

// Links become grey pills named after the site, each followed by a space; a link without a target stays
// its own words, not underlined.
TEST_F(LinkPillViewTest, LinksAreDrawnAsPills) {
    view->renderer().setMarkdown(
        QStringLiteral("출처: [https://blog.naver.com/post/1](https://blog.naver.com/post/1) 그리고 "
                       "[관련 기사](https://news.bbc.co.uk/a) 끝.\n\n[빈 링크]()"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The labels are painted into the pictures, so neither link text may be left in the document's
    // plain text. Only the link without a target keeps its words there.
    const QString text = view->document()->toPlainText();
    EXPECT_FALSE(text.contains(QStringLiteral("blog.naver.com")));
    EXPECT_FALSE(text.contains(QStringLiteral("관련 기사")));
    EXPECT_TRUE(text.contains(QStringLiteral("빈 링크")));

    const auto pills = pillsOf(*view);
    // Must be an ASSERT, as the lines below index the list.
    ASSERT_EQ(pills.size(), 2);
    EXPECT_EQ(pills[0].second, QStringLiteral("https://blog.naver.com/post/1"));
    EXPECT_EQ(pills[1].second, QStringLiteral("https://news.bbc.co.uk/a"));
    for (const auto& [rect, href] : pills) {
        // Pill with its 6 px margin: at most 240 + 6 wide; 6 + 6 padding around the text line, 2 below.
        EXPECT_LE(rect.width(), 246);
        // The sum is 50, so with the line above a pill has to be between 50 and 246 wide.
        EXPECT_GE(rect.width(), 12 + 14 + 6 + 12 + 6);
        EXPECT_GE(rect.height(), 14 + 12 + 2);
    }

    const QImage picture = view->viewport()->grab().toImage();
    // Written next to the test program for viewing by eye. The result of save is not checked, so a
    // folder that cannot be written does not fail the test.
    picture.save(QCoreApplication::applicationDirPath() + QStringLiteral("/link_pills.png"));
    // On a high-density screen the grabbed picture has more pixels than the viewport has units.
    // With a ratio of 2, a pill at x = 50 is sampled from pixel 100 on.
    const qreal scale = picture.width() / qreal(view->viewport()->width());
    for (const auto& [rect, href] : pills) {
        const QRect area(rect.topLeft() * scale, rect.size() * scale);
        const int fill = countIn(picture, area, [](QColor c) { return near(c, kBackground, 4); });
        // Smoothed glyph edges blend from 0x75 towards the 0xEE of the fill. The tolerance of 40
        // takes in the darker blends, and the red limit keeps the count well away from the fill.
        const int ink =
            countIn(picture, area, [](QColor c) { return near(c, kLabel, 40) && c.red() < 0xA0; });
        // A third is enough, because label, icon, margin and rounded ends take their share of the
        // rectangle.
        EXPECT_GT(fill, area.width() * area.height() / 3) << href.toStdString();
        EXPECT_GT(ink, 20) << href.toStdString();
        // The rounded ends leave the corners bare.
        EXPECT_FALSE(near(picture.pixelColor(area.topLeft()), kBackground, 4)) << href.toStdString();
    }
    // The empty link is ordinary text: no link anchor anywhere in its block.
    const QTextBlock last = view->document()->lastBlock();
    // The blank line in the Markdown made the empty link a paragraph of its own, so the last block
    // holds nothing else.
    for (auto it = last.begin(); !it.atEnd(); ++it) EXPECT_FALSE(it.fragment().charFormat().isAnchor());
}

// A click on a pill opens its target; a javascript: pill opens nothing and says so.
TEST_F(LinkPillViewTest, ClickingAPillOpensItsTarget) {
    RecordingOpener opener;
    view->renderer().setMarkdown(
        QStringLiteral("[기사](https://example.com/a%20b) [몰래](javascript:alert(1))"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto pills = pillsOf(*view);
    ASSERT_EQ(pills.size(), 2);

    // The rectangle includes the margin at the right, but its centre still falls on the pill
    // itself.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pills[0].first.center());
    // The opener runs in a task started by the click, so the test waits for its record instead of
    // reading it at once.
    ASSERT_TRUE(norv::test::waitUntil([&] { return !opener.opened.isEmpty(); }));
    EXPECT_EQ(opener.opened.first(), QUrl(QStringLiteral("https://example.com/a b")));

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pills[1].first.center());
    // The first click succeeded and left no snack bar, so the first text to appear belongs to this
    // click.
    ASSERT_TRUE(norv::test::waitUntil([&] { return !snackText(window).isEmpty(); }));
    EXPECT_EQ(snackText(window), QStringLiteral("Could not launch javascript:alert(1)"));
    // Still the one URL from the first pill.
    EXPECT_EQ(opener.opened.size(), 1);
}

// The target reaches the tap as it was written, broken escapes and all.
TEST_F(LinkPillViewTest, ClickingABrokenPillReportsTheTargetAsWritten) {
    RecordingOpener opener;
    view->renderer().setMarkdown(QStringLiteral("[깨진 링크](https://example.com/%zz) [주소](http://[::1)"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto pills = pillsOf(*view);
    ASSERT_EQ(pills.size(), 2);
    // In document order, the order in which pillsOf returns the pills.
    const QString expected[] = {QStringLiteral("Invalid URL: https://example.com/%zz"),
                                QStringLiteral("Invalid URL: http://[::1")};
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pills[i].first.center());
        // Waits for the exact text, not just for some text: in the second round the message of the
        // first click may still be showing.
        ASSERT_TRUE(norv::test::waitUntil([&] { return snackText(window) == expected[i]; }))
            << snackText(window).toStdString();
    }
    EXPECT_TRUE(opener.opened.isEmpty());
}

// The pill never grows past 240 px; a long label is cut with an ellipsis inside it.
TEST(MarkdownLinkPill, ButtonKeepsItsSizes) {
    LinkPillLook look;
    look.backgroundColor = QColor(0xEE, 0xEE, 0xEE);
    look.iconColor = QColor(0x75, 0x75, 0x75);
    look.textStyle = {QColor(0x75, 0x75, 0x75), 14, false};
    // 32 units, the longest label truncateLabel lets through. It is therefore the pixel width, not
    // the character count, that forces the cut here.
    look.label = QString(31, QChar(0xD55C)) + QChar(0x2026);
    // The bounds below are in device-independent units, so the same numbers hold for both ratios.
    for (qreal ratio : {1.0, 2.0}) {
        const QImage wide = MarkdownLinkPill::buildButton(look, ratio);
        EXPECT_LE(wide.deviceIndependentSize().width(), 240 + 6);
        // The lower bound catches a label cut far more than needed: the picture must be between
        // 226 and 246 wide.
        EXPECT_GT(wide.deviceIndependentSize().width(), 220 + 6);
        const QImage narrow = MarkdownLinkPill::buildButton({.label = QStringLiteral("ab"),
                                                             .iconColor = look.iconColor,
                                                             .backgroundColor = look.backgroundColor,
                                                             .textStyle = look.textStyle},
                                                            ratio);
        // A short label makes a short pill; 240 is a maximum, not a fixed width.
        EXPECT_LT(narrow.deviceIndependentSize().width(), 90);
        EXPECT_EQ(narrow.devicePixelRatio(), ratio);
        // The 2 px below and 6 px right stay clear.
        const QImage plain = narrow.convertToFormat(QImage::Format_ARGB32);
        // These are device pixels. The last column at half height lies in the right margin and the
        // last row in the bottom one, at either ratio, so both must be fully transparent, while
        // the middle must be nearly opaque to show that the pill was painted.
        EXPECT_EQ(qAlpha(plain.pixel(plain.width() - 1, plain.height() / 2)), 0);
        EXPECT_EQ(qAlpha(plain.pixel(plain.width() / 2, plain.height() - 1)), 0);
        EXPECT_GT(qAlpha(plain.pixel(plain.width() / 2, plain.height() / 2)), 200);
    }
}

}  // namespace
}  // namespace app::test
