/*
 * Checks the document parsing call and the text extraction of PdfUtils against a fake HTTP server
 * owned by the fixture. The fixture signs up a user, points the service address at that server and
 * stores a key. A test then routes a canned response, runs the parse to its end with `wait`, and
 * looks at the answer, the requests the server recorded and the lines printed to the console. Text
 * extraction needs none of that and is fed JSON literals directly.
 */
#include "app/features/pdfviewer/utils/pdf_utils.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

#include "tests/app/shared/service_keys_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::FakeHttpServer;

const QString kParsePath = QStringLiteral("/v1/document-ai/document-parse");

class PdfUtilsTest : public ServiceKeysFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        signUp(kEmail);
        useEnv("UPSTAGE_API_URL=" + server.url(QStringLiteral("/")).toEncoded() + "\n");
        writeKeys({{"UPSTAGE_API_KEY", "up-key"}});
    }
    // Turns a thrown exception into its message so that a table of cases can compare plain
    // strings. A call that succeeds gives "no failure", which equals none of the expected texts,
    // so a missing throw fails the comparison as well.
    static std::string failureOf(const PickedFile& file) {
        try {
            wait(PdfUtils::callUpstageDocumentParse(file));
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no failure";
    }

    // GoogleTest builds a new fixture object for each test, so routes and recorded requests never
    // carry over from one test to the next.
    FakeHttpServer server;
};

TEST_F(PdfUtilsTest, SendsTheDocumentAsAMultipartRequestAndAnswersTheObject) {
    server.route(
        "POST", kParsePath,
        FakeHttpServer::Response::json(200, R"({"elements":[{"page":1,"content":{"text":"안녕"}}]})"));
    QTemporaryDir files;
    // The name holds a space and non-ASCII letters, so that its absence from the request body can
    // be checked below.
    const QString local = files.filePath(QStringLiteral("내 문서.pdf"));
    {
        // The inner scope destroys the QFile, which flushes and closes it before the parse reads
        // the same path.
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-from-disk");
    }
    norv::test::ConsoleCapture console;
    // The first file has a path alone, the second has the same path plus bytes with other content.
    // The second request must carry the bytes, which shows that bytes in memory win over the file
    // on disk.
    for (const PickedFile& file :
         {PickedFile{local, std::nullopt, {}}, PickedFile{local, QByteArray("%PDF-bytes"), {}}}) {
        const QJsonObject answer = wait(PdfUtils::callUpstageDocumentParse(file));
        EXPECT_EQ(answer.value("elements").toArray().size(), 1);
    }
    ASSERT_EQ(server.requests().size(), 2);
    const QByteArray fromDisk = server.requests().at(0).body;
    const QByteArray fromBytes = server.requests().at(1).body;
    EXPECT_TRUE(fromDisk.contains("%PDF-from-disk"));
    EXPECT_TRUE(fromBytes.contains("%PDF-bytes"));
    EXPECT_FALSE(fromBytes.contains("%PDF-from-disk"));
    const FakeHttpServer::Request& request = server.requests().at(1);
    EXPECT_EQ(request.header("authorization"), QByteArray("Bearer up-key"));
    EXPECT_EQ(request.header("accept"), QByteArray("application/json"));
    EXPECT_EQ(request.header("accept-charset"), QByteArray("utf-8"));
    EXPECT_TRUE(request.header("content-type").startsWith("multipart/form-data; boundary="));
    // The part is sent under a fixed ASCII name, whatever the picked file is called.
    EXPECT_TRUE(fromBytes.contains(R"(name="document"; filename="document.pdf")"));
    EXPECT_FALSE(fromDisk.contains("내 문서"));
    EXPECT_TRUE(fromBytes.contains("Content-Type: application/pdf"));
    // Matches a whole form field, for example name="ocr", an empty line, then force and a line
    // end. No further part header may stand between the name and the value.
    for (const auto& [name, value] : {std::pair{"ocr", "force"},
                                      {"base64_encoding", "['table']"},
                                      {"model", "document-parse"},
                                      {"output_formats", "['text', 'markdown']"}})
        EXPECT_TRUE(fromBytes.contains(QByteArray("name=\"") + name + "\"\r\n\r\n" + value + "\r\n")) << name;
    EXPECT_TRUE(console.contains(QStringLiteral("✅ Upstage API 호출 성공!")));
    EXPECT_TRUE(console.contains(QStringLiteral("📄 추출된 요소 수: 1")));
}

TEST_F(PdfUtilsTest, ReadsABodyInItsDeclaredCharsetWhenItIsNoUtf8) {
    // A lone 0xE9 is é in ISO-8859-1 but malformed in UTF-8, where it would have to start a
    // three-byte sequence. It is appended as a char because a raw string literal does not process
    // escapes.
    QByteArray body = QByteArray(R"({"elements":[],"note":"caf)") + char(0xE9) + "\"}";
    server.route("POST", kParsePath,
                 FakeHttpServer::Response::text(200, body, "application/json; charset=iso-8859-1"));
    const QJsonObject answer =
        wait(PdfUtils::callUpstageDocumentParse(PickedFile{std::nullopt, QByteArray("%PDF"), {}}));
    EXPECT_EQ(answer.value("note").toString(), QStringLiteral("café"));
}

TEST_F(PdfUtilsTest, EveryFailureIsPrintedAndThrown) {
    struct Case {
        const char* name;
        // Runs after the default key is written, so a case can take the key away again or set the
        // server's response.
        std::function<void()> arrange;
        PickedFile file;
        std::string failure;
    };
    // The cases share one server, so those that depend on a response route the same path anew. "no
    // data" has neither path nor bytes and runs before a route is set; it must fail on reading the
    // file, not on HTTP.
    const Case cases[] = {
        {"no key",
         [&] { writeKeys({}); },
         {std::nullopt, QByteArray("%PDF"), {}},
         "Upstage API key not available"},
        {"no data", [] {}, {}, "파일 데이터를 읽을 수 없습니다"},
        {"status",
         [&] { server.route("POST", kParsePath, FakeHttpServer::Response::json(413, R"({"error":{}})")); },
         {std::nullopt, QByteArray("%PDF"), {}},
         "Upstage API 호출 실패: 413"},
        {"no object",
         [&] { server.route("POST", kParsePath, FakeHttpServer::Response::json(200, "[1,2]")); },
         {std::nullopt, QByteArray("%PDF"), {}},
         "Upstage API 응답이 JSON 객체가 아닙니다"},
        {"null",
         [&] { server.route("POST", kParsePath, FakeHttpServer::Response::json(200, "null")); },
         {std::nullopt, QByteArray("%PDF"), {}},
         "Upstage API 응답이 JSON 객체가 아닙니다"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for each case, because "no key" empties the keys and the cases after it
        // would otherwise fail with its message.
        writeKeys({{"UPSTAGE_API_KEY", "up-key"}});
        c.arrange();
        // A new capture per case keeps a line printed by an earlier case from satisfying the
        // check.
        norv::test::ConsoleCapture console;
        const std::string failure = failureOf(c.file);
        EXPECT_EQ(failure, c.failure);
        EXPECT_TRUE(console.contains(QStringLiteral("❌ Upstage API 호출 중 오류: ") +
                                     QString::fromStdString(failure)));
    }
}

TEST(PdfTextExtractionTest, TakesMarkdownElseTextWithPageMarkers) {
    const auto parse = [](const char* json) { return QJsonDocument::fromJson(json).object(); };
    const struct {
        const char* answer;
        // No value means that nothing was extracted, which is kept apart from an empty string.
        std::optional<QString> text;
    } cases[] = {
        {R"({})", std::nullopt},
        {R"({"elements":[]})", std::nullopt},
        {R"({"elements":[{"category":"chart","page":1,"content":{"text":"x"}},
                         {"category":"figure","page":1,"content":{"text":"x"}},
                         {"category":"footer","page":2,"content":{"markdown":"x"}}]})",
         std::nullopt},
        {R"({"elements":[{"category":"heading1","page":1,"content":{"markdown":"# Title  ","text":"Title"}},
                         {"category":"paragraph","page":1,"content":{"markdown":"  \n ","text":" plain "}},
                         {"category":"paragraph","page":2,"content":{"markdown":" ","text":"  "}},
                         {"category":"paragraph","page":2},
                         {"category":"table","content":{"text":"a b"}},
                         {"category":"chart","page":3,"content":{"text":"skip"}}]})",
         QStringLiteral("(page: 1) # Title\n\n(page: 1) plain\n\n(page: null) a b")},
        {R"({"elements":[{"category":"paragraph","page":1234567,"content":{"text":"late"}}]})",
         QStringLiteral("(page: 1234567) late")},
    };
    // In the fourth case the heading is trimmed to "# Title", blank markdown falls back to
    // "plain", elements with blank or absent content vanish, a table without a page number is
    // marked null, and the chart is skipped. Page 1234567 must appear in full, not rounded to an
    // exponent form such as 1.23457e+06.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(PdfUtils::extractTextFromAnalysisResult(parse(c.answer)), c.text);
    }
    norv::test::ConsoleCapture console;
    // Refers to the fourth case by index, whose six elements include one chart, hence the 6 and 1
    // in the expected line. A case inserted before it would shift the index.
    PdfUtils::extractTextFromAnalysisResult(parse(cases[3].answer));
    EXPECT_EQ(console.lines(), (QStringList{QStringLiteral("✅ elements 필터링 완료: 6개 중 1개 차트 제외")}));
}

}  // namespace
}  // namespace app::test
