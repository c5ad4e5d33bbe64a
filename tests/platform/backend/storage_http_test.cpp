/*
 * These tests put objects in through the storage client and read them back over HTTP from the
 * loopback address, comparing status, headers and body. Most requests go through fetch, which uses
 * a QNetworkAccessManager and gives parsed replies; rawExchange writes the bytes on a socket
 * itself, where the exact text of a request or of a response head matters. The client and
 * transport come from the base fixture, and reopen replaces both on the same data folder, so tests
 * can check what a URL made earlier still gives.
 */
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include "platform/backend/embedded/sqlite_connection.h"
#include "tests/platform/backend/storage_fixture.h"
#include "tests/support/source_tree.h"

namespace norv::test::storage {
namespace {

// The body has already been read out of the reply, so the reply is kept only for its headers. It
// stays valid as long as the manager it came from.
struct Fetched {
    // Stays 0 when no HTTP answer came, because a missing status attribute converts to 0. A
    // timeout or a refused connection therefore fails a comparison with a real status.
    int status = 0;
    QByteArray body;
    QNetworkReply* reply = nullptr;  // owned by the manager
};

// Waits in a local event loop, for ten seconds at most. On a timeout the expectation fails, but
// the call still returns what it has, so the test goes on to its own checks.
Fetched fetch(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& verb = "GET") {
    QNetworkReply* reply = manager.sendCustomRequest(QNetworkRequest(url), verb);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context object, so a shot still pending when fetch returns is
    // dropped with the loop.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // A reply that has already finished will not signal again, and waiting for it would last the
    // full ten seconds.
    if (!reply->isFinished()) loop.exec();
    EXPECT_TRUE(reply->isFinished());
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), reply};
}

// Sends `request` in pieces, as a slow client would, and gives the whole response.
QByteArray rawExchange(quint16 port, const QByteArray& request, int pieceSize = 7) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    EXPECT_TRUE(socket.waitForConnected(5000));
    // The piece size must be above zero or the loop would not advance. With the default of 7,
    // "GARBAGE\r\n\r\n" goes out as "GARBAGE" and then the four line-end bytes.
    for (qsizetype i = 0; i < request.size(); i += pieceSize) {
        socket.write(request.mid(i, pieceSize));
        socket.waitForBytesWritten(1000);
        // A pause of two milliseconds between pieces, so that they tend to reach the server as
        // separate reads.
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QByteArray response;
    // The response ends when the server closes the connection. If it stays open and silent, the
    // wait gives up after five seconds instead of hanging.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        response += socket.readAll();
    // Bytes that came in together with the close are still buffered after the loop has ended.
    return response + socket.readAll();
}

// Takes the second word of the status line: "HTTP/1.1 404 Not Found" gives 404. An empty response
// has no second word and gives 0.
int statusOf(const QByteArray& response) {
    return response.split(' ').value(1).toInt();
}

class StorageHttpTest : public StorageTest {
protected:
    // A new storage object on the same data folder, as a restart of the program makes.
    void reopen() {
        // Both old objects are let go before the new storage opens the folder, so that two
        // storages do not work on it at once.
        client.reset();
        transport.reset();
        // The callback reads the fixture's user on each call, so a test may change the user after
        // reopening.
        transport =
            std::make_shared<backend::EmbeddedStorage>(dataFolder(), schemaFolder(), [this] { return user; });
        client = std::make_unique<backend::StorageClient>(transport);
    }

    // Reads the server's port out of a public URL. The object "x" need not exist, since making a
    // URL does not look for it.
    quint16 port() {
        const QUrl url(client->from(QStringLiteral("board_images")).getPublicUrl(QStringLiteral("x")));
        return quint16(url.port());
    }
    // As a member of the derived class it is destroyed, with its replies, before the members of
    // the base fixture.
    QNetworkAccessManager manager;
};

// The slash inside the key stays a separator, while the characters within a segment are encoded. A
// bare "?" would start the query and cut the key short at "dir/a b(1)".
TEST_F(StorageHttpTest, PublicUrlHasTheHostedFormWithEncodedSegments) {
    const QString url =
        client->from(QStringLiteral("board_images")).getPublicUrl(QStringLiteral("dir/a b(1)?.png"));
    // The port is matched as any number, because it is not fixed.
    const QRegularExpression form(QStringLiteral(
        "^http://127\\.0\\.0\\.1:(\\d+)/storage/v1/object/public/board_images/dir/a%20b%281%29%3F\\.png$"));
    EXPECT_TRUE(form.match(url).hasMatch()) << url.toStdString();
    // Splitting at slashes, fields 0 to 2 are "http:", an empty one and the host with its port, so
    // field 3 onwards is the path. The key's leading slash must not leave an empty segment in it.
    EXPECT_EQ(client->from(QStringLiteral("avatars")).getPublicUrl(QStringLiteral("/a")).section(u'/', 3),
              QStringLiteral("storage/v1/object/public/avatars/a"));
}

TEST_F(StorageHttpTest, PublicObjectIsServedWithItsMetadata) {
    auto bucket = client->from(QStringLiteral("avatars"));
    const QString key = QStringLiteral("avatar_") + kUserA;
    backend::FileOptions options;
    options.upsert = true;
    options.contentType = QStringLiteral("image/png");
    wait(bucket.upload(key, "png bytes", options));

    const Fetched got = fetch(manager, QUrl(bucket.getPublicUrl(key)));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, QByteArray("png bytes"));
    EXPECT_EQ(got.reply->rawHeader("Content-Type"), QByteArray("image/png"));
    // "png bytes" is nine bytes long.
    EXPECT_EQ(got.reply->rawHeader("Content-Length"), QByteArray("9"));
    // No cache time is set in the options above, so this is the default.
    EXPECT_EQ(got.reply->rawHeader("Cache-Control"), QByteArray("max-age=3600"));
    EXPECT_FALSE(got.reply->rawHeader("ETag").isEmpty());

    // HEAD must announce the same length as GET while sending no body.
    const Fetched head = fetch(manager, QUrl(bucket.getPublicUrl(key)), "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.isEmpty());
    EXPECT_EQ(head.reply->rawHeader("Content-Length"), QByteArray("9"));
}

// What the head of a public object says comes from checked values only. Objects stored before their bucket
// limited its types (or by a version that took any text) are served as downloads, never as what they claim.
TEST_F(StorageHttpTest, APublicObjectIsServedAsAPictureOrAsADownloadAndNoStoredValueAddsAHeader) {
    // An empty storedType or storedCache leaves that column as the upload wrote it.
    struct Case {
        QString key;
        QByteArray storedType;   // written into the record as an older version could have
        QByteArray storedCache;  // likewise
        QByteArray servedType;
        bool attachment;
        QByteArray servedCache;
    };
    // A value with a line break is refused whole, not cut at the break: e.png falls back to a
    // download and f.png to "no-cache", though its type stays a picture. The quoted parameter of
    // b.png is well formed and passes unchanged.
    const QList<Case> cases = {
        {QStringLiteral("a.png"), {}, {}, "image/png", false, "max-age=3600"},
        {QStringLiteral("b.png"),
         "image/png; name=\"b c\"",
         {},
         "image/png; name=\"b c\"",
         false,
         "max-age=3600"},
        {QStringLiteral("c.png"), "text/html", {}, "application/octet-stream", true, "max-age=3600"},
        {QStringLiteral("d.png"), "image/svg+xml", {}, "application/octet-stream", true, "max-age=3600"},
        {QStringLiteral("e.png"),
         "image/png\r\nX-Injected: 1",
         {},
         "application/octet-stream",
         true,
         "max-age=3600"},
        {QStringLiteral("f.png"), {}, "max-age=1\r\nSet-Cookie: a=b", "image/png", false, "no-cache"},
    };
    auto bucket = client->from(QStringLiteral("board_images"));
    backend::FileOptions options;
    options.cacheControl = QStringLiteral("3600");
    // Each object holds SVG markup under a .png name, so the image/png expected for a.png cannot
    // come from looking at the bytes.
    for (const Case& c : cases) wait(bucket.upload(c.key, "<svg onload=alert(1)>", options));
    {
        // Writing straight to the database gets these values past whatever the upload does with
        // them. The block closes this second connection before the first request is sent.
        backend::embedded::SqliteConnection records(
            QDir(dataFolder()).filePath(QStringLiteral("storage/objects.sqlite3")));
        for (const Case& c : cases) {
            backend::embedded::SqlParams params;
            if (!c.storedType.isEmpty())
                records.exec(QStringLiteral("UPDATE objects SET content_type = %1 WHERE name = %2")
                                 .arg(params.add(QString::fromLatin1(c.storedType)), params.add(c.key)),
                             params);
            if (!c.storedCache.isEmpty())
                records.exec(QStringLiteral("UPDATE objects SET cache_control = %1 WHERE name = %2")
                                 .arg(params.add(QString::fromLatin1(c.storedCache)), params.add(c.key)),
                             params);
        }
    }
    const quint16 serverPort = port();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        const QByteArray response = rawExchange(
            serverPort,
            "GET /storage/v1/object/public/board_images/" + c.key.toLatin1() + " HTTP/1.1\r\n\r\n", 4096);
        // Keeps the line end of the last header but not the empty line, so a search for "\r\nName:
        // value\r\n" also finds the last header.
        const QByteArray head = response.left(response.indexOf("\r\n\r\n") + 2);
        EXPECT_EQ(statusOf(response), 200);
        EXPECT_TRUE(head.contains("\r\nContent-Type: " + c.servedType + "\r\n")) << head.toStdString();
        EXPECT_EQ(head.contains("\r\nContent-Disposition: attachment\r\n"), c.attachment);
        EXPECT_TRUE(head.contains("\r\nX-Content-Type-Options: nosniff\r\n"));
        EXPECT_TRUE(head.contains("\r\nCache-Control: " + c.servedCache + "\r\n"));
        EXPECT_FALSE(head.contains("X-Injected") || head.contains("Set-Cookie"));
        // Every line of the head is one header the server wrote.
        EXPECT_EQ(head.count("\r\n"), c.attachment ? 9 : 8);
        EXPECT_TRUE(response.endsWith("<svg onload=alert(1)>"));
    }
}

// The "+" must come back as a plus and not as a space, and "&" and the parentheses must survive as
// well. No type is given to the upload, yet image/gif is expected.
TEST_F(StorageHttpTest, KeysWithSpecialCharactersRoundTripThroughTheUrl) {
    auto bucket = client->from(QStringLiteral("note-images"));
    const QString key = kUserA + u'/' + kUserA + QStringLiteral("_my report (v2) & notes+1.gif");
    wait(bucket.upload(key, "gif"));
    const Fetched got = fetch(manager, QUrl(bucket.getPublicUrl(key)));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, QByteArray("gif"));
    EXPECT_EQ(got.reply->rawHeader("Content-Type"), QByteArray("image/gif"));
}

TEST_F(StorageHttpTest, LargeObjectArrivesWhole) {
    // 3,145,745 bytes, 17 more than three mebibytes, so the last block of a transfer in round
    // sizes is a partial one.
    QByteArray large(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // The fixed seed gives the same bytes in each run.
    QRandomGenerator generator(7);
    for (char& c : large) c = char(generator.generate() & 0xff);
    auto bucket = client->from(QStringLiteral("board_images"));
    // This key has no file ending to tell a type from, so the type is stated.
    backend::FileOptions picture;
    picture.contentType = QStringLiteral("image/jpeg");
    wait(bucket.upload(QStringLiteral("1700000000000"), large, picture));
    const Fetched got = fetch(manager, QUrl(bucket.getPublicUrl(QStringLiteral("1700000000000"))));
    EXPECT_EQ(got.status, 200);
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of bytes.
    EXPECT_TRUE(got.body == large);
}

TEST_F(StorageHttpTest, ManyConcurrentReadersAreServed) {
    auto bucket = client->from(QStringLiteral("board_images"));
    constexpr int kObjects = 24;
    // Each object holds its own number, so an answer sent to the wrong request shows up in the
    // comparison at the end.
    for (int i = 0; i < kObjects; ++i)
        wait(bucket.upload(QStringLiteral("%1.png").arg(i), QByteArray::number(i)));
    QList<QNetworkReply*> replies;
    // All requests are issued before the loop first runs; the manager itself decides how many
    // connections it opens at a time.
    for (int i = 0; i < kObjects; ++i)
        replies.append(
            manager.get(QNetworkRequest(QUrl(bucket.getPublicUrl(QStringLiteral("%1.png").arg(i))))));
    QEventLoop loop;
    int finished = 0;
    for (QNetworkReply* reply : replies)
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
            if (++finished == kObjects) loop.quit();
        });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // Stops here on a timeout, since the bodies of unfinished replies would only add misleading
    // failures.
    ASSERT_EQ(finished, kObjects);
    for (int i = 0; i < kObjects; ++i) EXPECT_EQ(replies[i]->readAll(), QByteArray::number(i));
}

TEST_F(StorageHttpTest, PrivateAndMissingObjectsAreNotServed) {
    addSpace(QStringLiteral("space-1"));
    wait(client->from(QStringLiteral("space_files")).upload(QStringLiteral("space-1/f"), "secret"));
    const QString base = QStringLiteral("http://127.0.0.1:%1/storage/v1/object/public/").arg(port());
    // A private object, a missing key and an unknown bucket must give the same 404, so that the
    // status does not reveal that the private object exists.
    for (const QString& path : {QStringLiteral("space_files/space-1/f"),
                                QStringLiteral("board_images/missing.png"), QStringLiteral("nope/a.png")}) {
        SCOPED_TRACE(path.toStdString());
        const Fetched got = fetch(manager, QUrl(base + path));
        EXPECT_EQ(got.status, 404);
        EXPECT_FALSE(got.body.contains("secret"));
    }
    EXPECT_EQ(fetch(manager, QUrl(QStringLiteral("http://127.0.0.1:%1/other/path").arg(port()))).status, 404);
}

TEST_F(StorageHttpTest, RawRequestsAreCheckedLikeKeys) {
    wait(client->from(QStringLiteral("board_images")).upload(QStringLiteral("in.png"), "inside"));
    struct Case {
        QByteArray request;
        int status;
    };
    // Keys are checked after decoding: "..%2F..%2Fobjects.sqlite3" becomes "../../objects.sqlite3"
    // and is refused like plain dots. A double slash gives an empty first segment and a trailing
    // slash an empty key, both 400. A query is ignored, and a missing Host header is accepted.
    const QList<Case> cases = {
        {"GET /storage/v1/object/public/board_images/in.png HTTP/1.1\r\nHost: x\r\n\r\n", 200},
        {"GET /storage/v1/object/public/board_images/in.png?download HTTP/1.1\r\n\r\n", 200},
        {"GET /storage/v1/object/public/board_images/../board_images/in.png HTTP/1.1\r\n\r\n", 400},
        {"GET /storage/v1/object/public/board_images/..%2F..%2Fobjects.sqlite3 HTTP/1.1\r\n\r\n", 400},
        {"GET /storage/v1/object/public/board_images/%2E%2E/x HTTP/1.1\r\n\r\n", 400},
        {"GET /storage/v1/object/public/board_images/a%5Cb HTTP/1.1\r\n\r\n", 400},
        {"GET /storage/v1/object/public/board_images/a%00b HTTP/1.1\r\n\r\n", 400},
        {"GET /storage/v1/object/public/board_images//etc/passwd HTTP/1.1\r\n\r\n", 400},
        {"GET /storage/v1/object/public/board_images/ HTTP/1.1\r\n\r\n", 400},
        {"POST /storage/v1/object/public/board_images/in.png HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405},
        {"DELETE /storage/v1/object/public/board_images/in.png HTTP/1.1\r\n\r\n", 405},
        {"GARBAGE\r\n\r\n", 400},
    };
    const quint16 serverPort = port();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.toStdString());
        // Sent in seven-byte pieces, so the server has to gather the head over several reads
        // before it can judge it.
        const QByteArray response = rawExchange(serverPort, c.request);
        EXPECT_EQ(statusOf(response), c.status);
        EXPECT_EQ(response.endsWith("inside"), c.status == 200);
    }
    // The method is judged before the path: GET on an unknown path gives 404, but DELETE on one
    // still names the allowed methods.
    EXPECT_TRUE(rawExchange(serverPort, "DELETE /x HTTP/1.1\r\n\r\n").contains("Allow: GET, HEAD"));
    // The request is 20,018 bytes long. Pieces of 4096 send it in five writes, where seven-byte
    // pieces would need 2860, each with its pause.
    EXPECT_EQ(statusOf(rawExchange(serverPort, "GET /" + QByteArray(20000, 'a') + " HTTP/1.1\r\n\r\n", 4096)),
              431);
}

}  // namespace
}  // namespace norv::test::storage

namespace norv::test::storage {
namespace {

TEST_F(StorageHttpTest, PublicUrlsAreServedFromTheStartAfterAReopenOfTheDataFolder) {
    QString url;
    {
        // The block ends the bucket handle's life before the old storage is replaced.
        auto bucket = client->from(QStringLiteral("avatars"));
        test::wait(bucket.upload(QStringLiteral("avatar_") + kUserA, QByteArray("png"), picture()));
        url = bucket.getPublicUrl(QStringLiteral("avatar_") + kUserA);
    }

    reopen();
    // A URL kept in a row is fetched before anything is uploaded or any URL is made.
    const Fetched fetched = fetch(manager, QUrl(url));
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, QByteArray("png"));
    // The whole URL must match, port included, because rows keep complete URLs.
    EXPECT_EQ(client->from(QStringLiteral("avatars")).getPublicUrl(QStringLiteral("avatar_") + kUserA), url);
}

TEST_F(StorageHttpTest, APortTakenByAnotherProgramIsServedAgainOnceFreeAndTheFallbackToo) {
    test::wait(client->from(QStringLiteral("board_images")).upload(QStringLiteral("kept.png"), "png"));
    const QUrl first(client->from(QStringLiteral("board_images")).getPublicUrl(QStringLiteral("kept.png")));

    QUrl fallback;
    {
        // The storage has to go first, or its own server would still hold the port that the
        // squatter is to take.
        transport.reset();
        client.reset();
        // Lives until the end of the block, so the first port is free again when the storage is
        // next reopened.
        QTcpServer squatter;
        ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, quint16(first.port())));
        reopen();
        fallback =
            QUrl(client->from(QStringLiteral("board_images")).getPublicUrl(QStringLiteral("kept.png")));
        EXPECT_NE(fallback.port(), first.port());
        EXPECT_EQ(fetch(manager, fallback).status, 200);  // still serving, on another port
    }

    // New URLs must return to the first port, while the fallback port keeps answering, since a URL
    // made in the meantime may have been stored.
    reopen();
    EXPECT_EQ(QUrl(client->from(QStringLiteral("board_images")).getPublicUrl(QStringLiteral("kept.png"))),
              first);
    for (const QUrl& url : {first, fallback}) {
        SCOPED_TRACE(url.toString().toStdString());
        const Fetched fetched = fetch(manager, url);
        EXPECT_EQ(fetched.status, 200);
        EXPECT_EQ(fetched.body, QByteArray("png"));
    }
}

}  // namespace
}  // namespace norv::test::storage
