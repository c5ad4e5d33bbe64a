/*
 * Drives NetworkImageLoader against a local fake HTTP server and checks what its replies report.
 * Apart from the last test, each sets routes, starts loads through the fixture and waits on the
 * recorded Outcome, which the reply's signals fill. A refused or failed load still finishes, with
 * a null image, so an empty optional means not finished and a null QImage means failed. The last
 * test hands the loader to a MarkdownRenderer and reads the result from the document.
 */
#include "platform/markdown/network_image_loader.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextImageFormat>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/markdown/markdown_renderer.h"
#include "platform/net/http_limits.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/hostile_server.h"
#include "tests/support/picture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace norv::markdown {
namespace {

using norv::test::FakeHttpServer;
using norv::test::waitUntil;

// What one reply reported.
struct Outcome {
    std::vector<std::pair<qint64, qint64>> progress;
    std::optional<QImage> image;
};

// Both slots hold a copy of the shared pointer, so the Outcome outlives the reply and can still be
// read after a test has destroyed it. Signals sent before this call are not recorded, so it must
// come right after the load.
std::shared_ptr<Outcome> follow(ImageReply* reply) {
    auto outcome = std::make_shared<Outcome>();
    QObject::connect(reply, &ImageReply::progress, [outcome](qint64 received, qint64 total) {
        outcome->progress.emplace_back(received, total);
    });
    QObject::connect(reply, &ImageReply::finished,
                     [outcome](const QImage& image) { outcome->image = image; });
    return outcome;
}

class NetworkImages : public ::testing::Test {
protected:
    FakeHttpServer server;
    // Bodies over 65536 bytes are refused; the sizes in the cap test are picked around this.
    NetworkImageLoader loader{64 * 1024};
    std::vector<std::unique_ptr<ImageReply>> replies;

    std::shared_ptr<Outcome> load(const QUrl& url) {
        replies.emplace_back(loader.load(url));
        return follow(replies.back().get());
    }
};

TEST_F(NetworkImages, AnImageArrivesWithItsProgress) {
    const QByteArray png = norv::test::pngBytes(QSize(40, 30), Qt::red);
    server.routeStream("GET", u"/a.png"_qs, [png](const FakeHttpServer::Request&, auto stream) {
        stream->write(png.first(png.size() / 2));
        stream->write(png.sliced(png.size() / 2));
        stream->finish();
    });
    const auto outcome = load(server.url(u"/a.png"_qs));
    ASSERT_TRUE(waitUntil([&] { return outcome->image.has_value(); }));
    ASSERT_FALSE(outcome->image->isNull());
    EXPECT_EQ(outcome->image->size(), QSize(40, 30));
    ASSERT_FALSE(outcome->progress.empty());
    // A chunked answer tells no size: the progress knows only what came.
    EXPECT_EQ(outcome->progress.back(), (std::pair<qint64, qint64>(png.size(), -1)));
}

TEST_F(NetworkImages, AKnownSizeGivesTheFraction) {
    const QByteArray png = norv::test::pngBytes(QSize(20, 20), Qt::blue);
    server.route("GET", u"/b.png"_qs, FakeHttpServer::Response::text(200, png, "image/png"));
    const auto outcome = load(server.url(u"/b.png"_qs));
    ASSERT_TRUE(waitUntil([&] { return outcome->image.has_value(); }));
    EXPECT_FALSE(outcome->image->isNull());
    ASSERT_FALSE(outcome->progress.empty());
    EXPECT_EQ(outcome->progress.back(), (std::pair<qint64, qint64>(png.size(), png.size())));
}

TEST_F(NetworkImages, OnlyHttpAddressesAreFetched) {
    // None of these has an http scheme, and the last has no scheme at all. Each load must still
    // finish, or the wait below would fail.
    for (const QString& address : {u"file:///etc/hostname"_qs, u"data:image/png;base64,iVBORw0KGgo="_qs,
                                   u"ftp://127.0.0.1/a.png"_qs, u"qrc:/icon.png"_qs, u"relative.png"_qs}) {
        const auto outcome = load(QUrl(address));
        ASSERT_TRUE(waitUntil([&] { return outcome->image.has_value(); })) << address.toStdString();
        EXPECT_TRUE(outcome->image->isNull()) << address.toStdString();
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(NetworkImages, AnImageOverTheCapIsRefused) {
    // Said to be too large up front.
    QByteArray big = norv::test::pngBytes(QSize(20, 20), Qt::green);
    // 81920 bytes of padding pass the cap, while the picture in front of them stays whole, so the
    // null image comes from the size and not from broken data.
    big += QByteArray(80 * 1024, '\0');
    server.route("GET", u"/big.png"_qs, FakeHttpServer::Response::text(200, big, "image/png"));
    const auto said = load(server.url(u"/big.png"_qs));
    // Found too large on the way.
    server.routeStream("GET", u"/endless.png"_qs, [](const FakeHttpServer::Request&, auto stream) {
        // Four pieces of 16 KiB make exactly the cap of 65536 bytes; the fifth passes it, with no
        // length given beforehand.
        for (int i = 0; i < 10; ++i) stream->write(QByteArray(16 * 1024, 'x'));
        stream->finish();
    });
    const auto found = load(server.url(u"/endless.png"_qs));
    ASSERT_TRUE(waitUntil([&] { return said->image.has_value() && found->image.has_value(); }));
    EXPECT_TRUE(said->image->isNull());
    EXPECT_TRUE(found->image->isNull());
    for (const auto& [received, total] : found->progress) EXPECT_LE(received, 64 * 1024);
}

TEST_F(NetworkImages, ErrorsAndNonPicturesFail) {
    server.route("GET", u"/missing.png"_qs, FakeHttpServer::Response::text(404, "no"));
    // The status is 200 here, so the failure has to come from the body not decoding as an image.
    server.route("GET", u"/page.png"_qs, FakeHttpServer::Response::text(200, "<html>not a picture</html>"));
    server.route("GET", u"/dropped.png"_qs, FakeHttpServer::Response::dropConnection());
    const auto missing = load(server.url(u"/missing.png"_qs));
    const auto page = load(server.url(u"/page.png"_qs));
    const auto dropped = load(server.url(u"/dropped.png"_qs));
    ASSERT_TRUE(waitUntil(
        [&] { return missing->image.has_value() && page->image.has_value() && dropped->image.has_value(); }));
    EXPECT_TRUE(missing->image->isNull());
    EXPECT_TRUE(page->image->isNull());
    EXPECT_TRUE(dropped->image->isNull());
}

TEST_F(NetworkImages, AHostThatDripsThePictureEndsAtTheDownloadFloor) {
    // Only the idle limit, the floor's stretch, is lowered: a byte every 100 ms is never that silent, and
    // without a floor it would keep the spinner up to the overall limit.
    using namespace std::chrono_literals;
    // The ceiling holds only while this object lives, so it comes before the load. Zeros lower
    // nothing, and the overall limit of 10 min lies far beyond the 30 s wait, so it can't be what
    // ends the load.
    HttpLimitsCeiling ceiling(HttpLimits{0, 0, 0ms, 500ms, 10min, 0});
    test::HostileRoute drip(server, "GET", u"/drip.png"_qs, test::Hostility::Drip, "x");
    const auto outcome = load(server.url(u"/drip.png"_qs));
    ASSERT_TRUE(waitUntil([&] { return outcome->image.has_value(); }, 30000));
    EXPECT_TRUE(outcome->image->isNull());
    EXPECT_TRUE(waitUntil([&] { return drip.clientsGone(); }));
}

TEST_F(NetworkImages, AReplyThatGoesStopsItsTransfer) {
    std::shared_ptr<FakeHttpServer::ResponseStream> open;
    server.routeStream("GET", u"/slow.png"_qs, [&open](const FakeHttpServer::Request&, auto stream) {
        stream->write(QByteArray(1024, 'x'));
        // Keeping the stream leaves the answer unfinished and lets the test ask later whether the
        // client is still connected.
        open = std::move(stream);
    });
    const auto outcome = load(server.url(u"/slow.png"_qs));
    // Progress shows that the transfer is running and that the handler has set the stream pointer,
    // which is dereferenced below.
    ASSERT_TRUE(waitUntil([&] { return !outcome->progress.empty(); }));
    replies.clear();
    ASSERT_TRUE(waitUntil([&] { return !open->clientConnected(); }));
    // Destroying the reply must not send finished: the optional stays empty instead of holding a
    // null image.
    EXPECT_FALSE(outcome->image.has_value());
}

TEST_F(NetworkImages, TheRendererShowsTheLoadedImageAtItsSize) {
    server.route(
        "GET", u"/c.png"_qs,
        FakeHttpServer::Response::text(200, norv::test::pngBytes(QSize(100, 50), Qt::red), "image/png"));
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    renderer.setImageLoader(&loader);
    renderer.setMarkdown(u"![그림]("_qs + server.url(u"/c.png"_qs).toString() + u")"_qs);
    // Height of the first image in the document, found by walking each block's fragments, or -1 if
    // there is none.
    const auto imageHeight = [&] {
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                    return it.fragment().charFormat().toImageFormat().height();
        return -1.0;
    };
    // The loading box first, then the picture scaled to the image width.
    EXPECT_EQ(imageHeight(), renderer.style().imagePlaceholderHeight);
    ASSERT_TRUE(waitUntil([&] { return imageHeight() != renderer.style().imagePlaceholderHeight; }));
    // The picture is 100 by 50, so the height is half the image width: a width of 300 would give
    // 150.
    EXPECT_DOUBLE_EQ(imageHeight(), 50.0 * renderer.style().imageWidth / 100);
}

}  // namespace
}  // namespace norv::markdown
