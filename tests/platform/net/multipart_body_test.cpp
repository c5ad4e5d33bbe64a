#include "platform/net/multipart_body.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include "platform/net/http_client.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/qt_printers.h"

namespace norv {
namespace {

TEST(MultipartBody, WritesFieldsAndFilesInOrder) {
    MultipartBody body("XyZ");
    body.addField(QStringLiteral("ocr"), QStringLiteral("force"));
    body.addFile(QStringLiteral("document"), QStringLiteral("보고서.pdf"), QByteArray("%PDF\r\n\x00\x01", 8),
                 "application/pdf");
    body.addField(QStringLiteral("output_formats"), QStringLiteral("['text', 'markdown']"));
    EXPECT_EQ(body.contentType(), "multipart/form-data; boundary=XyZ");
    EXPECT_EQ(body.toByteArray(),
              QByteArray("--XyZ\r\n"
                         "Content-Disposition: form-data; name=\"ocr\"\r\n\r\n"
                         "force\r\n"
                         "--XyZ\r\n"
                         "Content-Disposition: form-data; name=\"document\"; filename=\"보고서.pdf\"\r\n"
                         "Content-Type: application/pdf\r\n\r\n"
                         "%PDF\r\n\x00\x01\r\n"
                         "--XyZ\r\n"
                         "Content-Disposition: form-data; name=\"output_formats\"\r\n\r\n"
                         "['text', 'markdown']\r\n"
                         "--XyZ--\r\n",
                         280));
}

TEST(MultipartBody, KeepsNamesInsideTheirHeaderAndTheBoundaryOutOfTheParts) {
    MultipartBody body("abc");
    body.addFile(QStringLiteral("a\"b"), QStringLiteral("x\r\nContent-Type: evil\".txt"), "data --abc inside",
                 "text/plain\r\nX-Evil: 1");
    const QByteArray bytes = body.toByteArray();
    EXPECT_NE(body.boundary(), "abc");  // the given one occurs in the data
    EXPECT_FALSE(QByteArray("data --abc inside").contains(body.boundary()));
    EXPECT_TRUE(bytes.contains("name=\"a%22b\"; filename=\"x%0D%0AContent-Type: evil%22.txt\"\r\n"));
    EXPECT_TRUE(bytes.contains("Content-Type: text/plain  X-Evil: 1\r\n"));
    EXPECT_EQ(bytes.count("--" + body.boundary()), 2);
}

TEST(MultipartBody, IsPostedWithItsContentType) {
    test::FakeHttpServer server;
    server.route("POST", QStringLiteral("/parse"), test::FakeHttpServer::Response::json(200, "{}"));
    MultipartBody body;
    body.addFile(QStringLiteral("file"), QStringLiteral("a.xlsx"), "PK\x03\x04");
    HttpClient http;
    const HttpResponse response = test::wait(
        http.postMultipart(server.url(QStringLiteral("/parse")), body, {{"Accept", "application/json"}}));
    EXPECT_EQ(response.status, 200);
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().first();
    EXPECT_EQ(request.header("content-type"), body.contentType());
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.body, body.toByteArray());
}

}  // namespace
}  // namespace norv
