/*
 * Checks how a picture's address becomes a decoded image: which schemes, redirects and answers are
 * accepted, how a box bounds the decoded size, and when a fetch is given up. Most tests await
 * fetchImage, which gives a null image for each kind of failure. Two go through the callback
 * forms, RemotePicture and fetchPicture, which hand over an optional pixmap. A local HTTP server
 * and a temporary folder supply the pictures, and a fake clock stands in where time matters.
 */
#include "app/common/remote_picture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QObject>
#include <QPixmap>
#include <QScopeGuard>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/async/clock.h"
#include "platform/async/fake_clock.h"
#include "platform/net/http_client.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using norv::test::FakeHttpServer;
using norv::test::wait;

TEST(RemotePicture, DecodesWhatIsFetchedAndNothingElse) {
    // Width and height differ, so swapped dimensions would show in the size checks.
    const QByteArray png = norv::test::pngBytes(QSize(8, 6));
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/me.png"), FakeHttpServer::Response::text(200, png, "image/png"));
    server.route("GET", QStringLiteral("/moved"),
                 FakeHttpServer::Response::text(302, {}).header("Location", "/me.png"));
    // The body is a valid picture, so it has to be the 404 status that refuses it.
    server.route("GET", QStringLiteral("/gone.png"), FakeHttpServer::Response::text(404, png, "image/png"));
    server.route("GET", QStringLiteral("/page"),
                 FakeHttpServer::Response::text(200, "<p>hi</p>", "text/html"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("me.png"));
    ASSERT_TRUE(QImage::fromData(png).save(file));
    // Both hold the very picture that is fetched above: only their scheme refuses them.
    const QString dataUrl = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    // A file address is accepted when asked for directly but not as the target of a redirect,
    // since there the answering server, not the caller, chose the file.
    server.route(
        "GET", QStringLiteral("/to-file"),
        FakeHttpServer::Response::text(302, {}).header("Location", QUrl::fromLocalFile(file).toEncoded()));
    server.route("GET", QStringLiteral("/to-data"),
                 FakeHttpServer::Response::text(302, {}).header("Location", dataUrl.toLatin1()));

    struct Case {
        const char* what;
        QString url;
        std::optional<QSize> size;  // none: no picture
    };
    const Case cases[] = {
        {"a picture", server.url(QStringLiteral("/me.png")).toString(), QSize(8, 6)},
        {"a picture behind a redirect", server.url(QStringLiteral("/moved")).toString(), QSize(8, 6)},
        {"a file on this machine", QUrl::fromLocalFile(file).toString(), QSize(8, 6)},
        {"an error answer", server.url(QStringLiteral("/gone.png")).toString(), std::nullopt},
        {"no picture in the answer", server.url(QStringLiteral("/page")).toString(), std::nullopt},
        {"a missing file", QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.png"))).toString(),
         std::nullopt},
        {"nobody listening", QStringLiteral("http://127.0.0.1:1/me.png"), std::nullopt},
        {"a redirect to a file on this machine", server.url(QStringLiteral("/to-file")).toString(),
         std::nullopt},
        {"a redirect to a data address", server.url(QStringLiteral("/to-data")).toString(), std::nullopt},
        {"a data address", dataUrl, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image = wait(fetchImage(makePictureClient(), c.url));
        // Failures carry no reason here: a refused scheme, an error status and an undecodable body
        // all give the same null image.
        EXPECT_EQ(image.isNull(), !c.size.has_value());
        if (c.size) {
            EXPECT_EQ(image.size(), *c.size);
        }
    }
}

TEST(RemotePicture, AnOutsideAddressIsFetchedOnlyOverHttp) {
    // Other users write avatar addresses: one naming a file here (file:///dev/zero would be read without
    // end) is refused, while the same picture over HTTP shows.
    const QByteArray png = norv::test::pngBytes(QSize(8, 6));
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/me.png"), FakeHttpServer::Response::text(200, png, "image/png"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("me.png"));
    ASSERT_TRUE(QImage::fromData(png).save(file));
    const QString fileUrl = QUrl::fromLocalFile(file).toString();

    // The same address and the same file are fetched twice, so the origin argument alone accounts
    // for the different results.
    EXPECT_TRUE(wait(fetchImage(makePictureClient(), fileUrl, PictureOrigin::Outside)).isNull());
    EXPECT_FALSE(wait(fetchImage(makePictureClient(), fileUrl, PictureOrigin::Any)).isNull());
    EXPECT_EQ(wait(fetchImage(makePictureClient(), server.url(QStringLiteral("/me.png")).toString(),
                              PictureOrigin::Outside))
                  .size(),
              QSize(8, 6));

    // A view's picture of outside origin shows none for the file.
    QObject owner;
    // The outer optional tells whether the callback has run, the inner one whether it brought a
    // picture. A single optional could not tell "no picture" from "not answered yet".
    std::optional<std::optional<QPixmap>> shown;
    // Declared after owner and shown, so it is destroyed before the variable its callback writes
    // to.
    RemotePicture picture(
        &owner, [&](std::optional<QPixmap> p) { shown = std::move(p); }, PictureOrigin::Outside);
    picture.load(fileUrl);
    ASSERT_TRUE(norv::test::waitUntil([&] { return shown.has_value(); }));
    EXPECT_FALSE(shown->has_value());
}

// The smaller of the two ratios scales both sides and is not allowed to exceed 1. For 80 × 60 in
// 100 × 30 the ratios are 1.25 and 0.5, so it becomes 40 × 30; in 200 × 200 it keeps its size. A
// default QSize means no box.
TEST(RemotePicture, APictureLargerThanItsBoxIsShrunkToFitItAndASmallerOneIsKept) {
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/wide.png"),
                 FakeHttpServer::Response::text(200, norv::test::pngBytes(QSize(80, 60)), "image/png"));
    const QString url = server.url(QStringLiteral("/wide.png")).toString();
    const struct {
        QSize box;
        QSize shown;
    } cases[] = {{QSize(40, 40), QSize(40, 30)},
                 {QSize(100, 30), QSize(40, 30)},
                 {QSize(200, 200), QSize(80, 60)},
                 {QSize(), QSize(80, 60)}};
    for (const auto& c : cases)
        EXPECT_EQ(wait(fetchImage(makePictureClient(), url, PictureOrigin::Outside, c.box)).size(), c.shown)
            << c.box.width() << "x" << c.box.height();
}

TEST(RemotePicture, APictureIsDecodedAtItsBoxNeverWhole) {
    // 3000 × 2000 pixels take 24 MB decoded; with the reader allowed 16 MB, only a decode told the box
    // first, at that size, gives a picture. JPEG and PNG, over HTTP and from a file alike, and another user's
    // avatar without a box.
    const int previousLimit = QImageReader::allocationLimit();
    // The limit, in megabytes, is global to the process. The guard below puts the old value back
    // even when an ASSERT leaves the test early; otherwise later tests would decode under it.
    QImageReader::setAllocationLimit(16);
    const auto restore = qScopeGuard([previousLimit] { QImageReader::setAllocationLimit(previousLimit); });
    // RGB32 takes four bytes a pixel: 3000 × 2000 × 4 = 24,000,000. Building and saving the image
    // is not bound by the limit, which applies to QImageReader.
    QImage big(3000, 2000, QImage::Format_RGB32);
    big.fill(Qt::darkGreen);
    FakeHttpServer server;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* format : {"PNG", "JPEG"}) {
        SCOPED_TRACE(format);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(big.save(&buffer, format));
        const QString path = QStringLiteral("/big.") + QString::fromLatin1(format).toLower();
        // The JPEG is also served as "image/png". It still has to show, so decoding cannot rely on
        // the declared type.
        server.route("GET", path, FakeHttpServer::Response::text(200, bytes, "image/png"));
        const QString file = dir.filePath(QStringLiteral("big.") + QString::fromLatin1(format).toLower());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        // Closing flushes the bytes, so the fetch by file address below reads a complete picture.
        out.close();
        for (const QString& url : {server.url(path).toString(), QUrl::fromLocalFile(file).toString()}) {
            // Origin Any is needed because the loop includes a file address, which Outside
            // refuses. The box scales by 300 / 3000 = 0.1, giving 300 × 200.
            const QImage image =
                wait(fetchImage(makePictureClient(), url, PictureOrigin::Any, QSize(300, 300)));
            EXPECT_EQ(image.size(), QSize(300, 200)) << url.toStdString();
        }
        // Without a box it is the whole picture, over the reader's limit: none.
        EXPECT_TRUE(wait(fetchImage(makePictureClient(), server.url(path).toString())).isNull());
        // Another user's avatar is decoded at most 512 pixels on a side, however large the picture.
        const QImage avatar =
            wait(fetchImage(makePictureClient(), server.url(path).toString(), PictureOrigin::Outside));
        EXPECT_EQ(avatar.width(), 512);
        // 2000 × 512 / 3000 is about 341.3; the tolerance of one leaves the rounding to the
        // decoder.
        EXPECT_NEAR(avatar.height(), 341, 1);
    }
}

TEST(RemotePicture, AFetchThatNeverAnswersTimesOut) {
    norv::FakeClock clock;
    // Installed before the fetch starts, so that its time-out is measured on the fake clock and
    // the test does not wait in real time.
    norv::ScopedClock scoped(clock);
    FakeHttpServer server;
    FakeHttpServer::Response held =
        FakeHttpServer::Response::text(200, norv::test::pngBytes(QSize(4, 4)), "image/png");
    // The server takes the request but holds the answer back, leaving the time-out as the one
    // thing that can finish the fetch.
    held.hold = true;
    server.route("GET", QStringLiteral("/slow.png"), held);

    auto fetching = fetchImage(makePictureClient(), server.url(QStringLiteral("/slow.png")).toString());
    // The clock moves once the request has arrived, so the time-out is tested on a fetch that is
    // truly under way.
    ASSERT_TRUE(server.waitForRequests(1));
    // One millisecond short of the limit the fetch must still be pending; the last millisecond
    // ends it. This pins the time-out to exactly kDefaultTimeout.
    clock.advance(norv::HttpClient::kDefaultTimeout - 1ms);
    // Whatever the fetch had posted is handled by now; only the clock can still end it.
    ASSERT_TRUE(norv::test::flushEvents());
    EXPECT_FALSE(fetching.isReady());
    clock.advance(1ms);
    EXPECT_TRUE(wait(fetching).isNull());
}

TEST(RemotePicture, APictureOverTheLimitIsNotReadToItsEnd) {
    // No time-out can end the fetch: only the limit does.
    norv::FakeClock clock;
    // Nothing advances this clock, so a fetch that ignored the size limit would hang here instead
    // of passing by way of its time-out.
    norv::ScopedClock scoped(clock);
    FakeHttpServer server;
    // Held outside the handler so the stream outlives it and the answer stays open while the fetch
    // runs.
    std::shared_ptr<FakeHttpServer::ResponseStream> answer;
    server.routeStream(
        "GET", QStringLiteral("/huge.png"),
        [&](const FakeHttpServer::Request&, std::shared_ptr<FakeHttpServer::ResponseStream> s) {
            answer = std::move(s);
            // A real picture's start, then more bytes than a picture may have; the end never
            // comes.
            answer->write(norv::test::pngBytes(QSize(4, 4)));
            const QByteArray megabyte(1024 * 1024, 'x');
            // The "<=" sends one block beyond the limit: were the limit 2 MB, the loop would run
            // for 0, 1 and 2 MB sent and write 3 MB. The total is therefore over the limit for
            // whatever value the constant has.
            for (qsizetype sent = 0; sent <= kMaxPictureBytes; sent += megabyte.size())
                answer->write(megabyte);
        });

    const QImage image =
        wait(fetchImage(makePictureClient(), server.url(QStringLiteral("/huge.png")).toString()));
    EXPECT_TRUE(image.isNull());
    // The answer never ends: the fetch was over only because the limit stopped the reading.
    EXPECT_NE(answer, nullptr);
}

TEST(RemotePicture, AFileOverTheLimitIsNoPicture) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A valid picture padded with bytes after its end: up to the limit it still shows, one more is refused.
    const auto pictureFile = [&](const QString& name, qsizetype size) {
        QByteArray bytes = norv::test::pngBytes(QSize(4, 4));
        // A PNG ends at its own end marker, so the zeros after it do not disturb decoding and the
        // file's size is the one thing that differs between the two cases.
        bytes.resize(size, '\0');
        const QString path = dir.filePath(name);
        QFile file(path);
        // EXPECT is used because the ASSERT macros return without a value, which a lambda
        // returning a string does not allow.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // A short write would leave the file under the intended size and make the one-byte
        // difference meaningless.
        EXPECT_EQ(file.write(bytes), size);
        return QUrl::fromLocalFile(path).toString();
    };
    // The limit is inclusive: exactly kMaxPictureBytes is accepted, one byte more is refused.
    const QString atLimit = pictureFile(QStringLiteral("at.png"), kMaxPictureBytes);
    const QString overLimit = pictureFile(QStringLiteral("over.png"), kMaxPictureBytes + 1);
    EXPECT_EQ(wait(fetchImage(makePictureClient(), atLimit)).size(), QSize(4, 4));
    EXPECT_TRUE(wait(fetchImage(makePictureClient(), overLimit)).isNull());
}

TEST(RemotePicture, HandsAPixmapToTheCaller) {
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/me.png"),
                 FakeHttpServer::Response::text(200, norv::test::pngBytes(QSize(5, 7)), "image/png"));
    QObject context;
    // Two levels again: the outer one is set once the callback has run, the inner one holds the
    // picture if there is one.
    std::optional<std::optional<QPixmap>> delivered;
    fetchPicture(makePictureClient(), &context, server.url(QStringLiteral("/me.png")).toString(),
                 [&](std::optional<QPixmap> picture) { delivered = picture; });
    // fetchPicture returns before the picture is there, so the test waits until the callback has
    // filled the variable.
    ASSERT_TRUE(norv::test::waitUntil([&] { return delivered.has_value(); }));
    // Asserted, because the next line dereferences the inner optional.
    ASSERT_TRUE(delivered->has_value());
    EXPECT_EQ((*delivered)->size(), QSize(5, 7));
}

}  // namespace
}  // namespace app
