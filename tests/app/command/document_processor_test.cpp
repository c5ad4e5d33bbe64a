/*
 * Runs picked files through SupabaseDocumentProcessor with fake parsing services and a fake vector
 * store, and checks the stored object, the database row, the extracted text and the messages.
 * process() drives the pipeline: the text is fetched from the document parser or, for
 * spreadsheets, from the spreadsheet parser, the bytes are uploaded, and the text goes to
 * recordingVectorStore, which logs into the VectorStoreCalls shared with the fixture. Replies and
 * failures are arranged on the fakes before process() is called, and results are read back through
 * rows, storedObjects and storedBytes. The tests of the fixture run over both transports, while
 * the plain ones check names, ids and reply texts without a backend.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/features/command/services/document_parse_replies.h"
#include "app/features/command/services/supabase_document_processor.h"
#include "platform/async/clock.h"
#include "platform/async/fake_clock.h"
#include "tests/app/command/space_rows.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_document_parse_server.h"
#include "tests/support/fake_spreadsheet_parser_server.h"
#include "tests/support/generator_collect.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::FakeDocumentParseServer;
using norv::test::FakeSpreadsheetParserServer;
using norv::test::ReceivedPart;
using Element = FakeDocumentParseServer::Element;

// What the vector store was asked to do, and what it does: it stores one chunk and records the count on
// the row, as the real service does, or fails after storing it when told to.
struct VectorStoreCalls {
    // The calls are appended as brace lists, so the order of these four strings matters: swapping
    // two would compile and mix up the values.
    struct Call {
        QString text, fileId, fileName, spaceId;
    };
    QList<Call> calls;
    // The flag is looked at after both writes, so a failure leaves one chunk and a count of 1
    // behind for the processor to clear away.
    bool failAfterStoring = false;
};

SupabaseDocumentProcessor::SpaceDocumentVectorizer recordingVectorStore(
    std::shared_ptr<VectorStoreCalls> log) {
    // The strings are taken by value because this is a coroutine: its own copies stay valid across
    // the suspensions below, where references to the caller's strings might not.
    return [log](QString text, QString fileId, QString fileName, QString spaceId,
                 SupabaseDocumentProcessor::ProgressCallback onProgress) -> QCoro::Task<void> {
        log->calls.append({text, fileId, fileName, spaceId});
        onProgress(QStringLiteral("벡터 데이터 저장 중..."));
        auto& client = norv::backend::BackendClient::instance();
        auto storing = client.from(QStringLiteral("space_documents"))
                           .insert(QJsonObject{{"space_id", spaceId},
                                               {"file_id", fileId},
                                               {"content", text.left(1000)},
                                               {"embedding", QJsonArray{0.25, 0.5}},
                                               {"metadata", QJsonObject{{"file_name", fileName}}}})
                           .execute();
        co_await storing;
        auto counting = client.from(QStringLiteral("space_files"))
                            .update(QJsonObject{{"chunks_count", 1}})
                            .eq(QStringLiteral("file_id"), fileId)
                            .execute();
        co_await counting;
        // The exception leaves through the awaited task, so the processor meets it where it waits
        // for the vector store.
        if (log->failAfterStoring) throw std::runtime_error("embedding service unavailable");
        onProgress(QStringLiteral("처리 완료!"));
    };
}

// Over the embedded transport and over the http transport against the fake hosted project.
class DocumentProcessorTest : public AppFixture, public ::testing::WithParamInterface<BackendKind> {
protected:
    void SetUp() override {
        // The transport has to be chosen before the base set-up runs, since that is where the
        // backend is brought up.
        backendKind = GetParam();
        AppFixture::SetUp();
        // qgetenv returns an empty array both for an unset variable and for an empty one, so
        // whether it was set is remembered separately.
        savedKey = qgetenv("UPSTAGE_API_KEY");
        hadKey = qEnvironmentVariableIsSet("UPSTAGE_API_KEY");
        // The key comes from the fake itself, so the processor's requests are accepted unless a
        // test changes one side.
        qputenv("UPSTAGE_API_KEY", upstage.apiKey.toUtf8());
        ann = addUser(kEmail, QStringLiteral("ann"));
        spaceId = addSpaceRow(ann, QStringLiteral("space-a"), QStringLiteral("private"));
    }
    void TearDown() override {
        // A variable that was not set before is removed again and not left empty. Tests may have
        // changed or unset it themselves, so this runs whatever they did.
        if (hadKey)
            qputenv("UPSTAGE_API_KEY", savedKey);
        else
            qunsetenv("UPSTAGE_API_KEY");
        AppFixture::TearDown();
    }

    SupabaseDocumentProcessor processor(bool withVectorStore = true,
                                        QString storageId = QStringLiteral("space-a")) {
        // Two ids are in play: storageId is the folder in the bucket, "space-a" by default, while
        // the spaceId handed to process() is the key of the space's row. Passing nullptr builds a
        // processor that has no vector store.
        return SupabaseDocumentProcessor(backend(), storageId,
                                         withVectorStore ? recordingVectorStore(vectors) : nullptr,
                                         spreadsheets.baseUrl().toString(), upstage.baseUrl().toString());
    }

    // Runs the whole pipeline and keeps the progress messages.
    QString process(SupabaseDocumentProcessor& documents, const PickedFile& file) {
        // Messages are appended and never cleared here, so a test that processes several files
        // finds them all in one list.
        return wait(documents.processDocumentWithUpstage(
            file, [this](const QString& message) { progress.append(message); }, spaceId));
    }

    static QList<QJsonObject> rows(const QString& table) {
        // The select has neither a filter nor an order. A test that looks at the first row
        // therefore depends on there being just one.
        QList<QJsonObject> out;
        for (const QJsonValue& row : wait(backend().from(table).select().execute()).toArray())
            out.append(row.toObject());
        return out;
    }
    // Names of the objects in the space's folder.
    static QStringList storedObjects(const QString& folder = QStringLiteral("space-a")) {
        QStringList names;
        // The bucket has the same name as the space_files table, but rows and objects are
        // separate: removing one does not remove the other. Folder entries are left out so that
        // the names can be compared with file ids.
        for (const auto& object : wait(backend().storage().from(QStringLiteral("space_files")).list(folder)))
            if (!object.isFolder()) names.append(object.name);
        return names;
    }
    static QByteArray storedBytes(const QString& fileId) {
        // Objects are stored under the file id inside the folder and not under the name the user
        // gave.
        return wait(backend().storage().from(QStringLiteral("space_files")).download("space-a/" + fileId));
    }

    // The one row of the space and its one stored object, both in "error", without chunks.
    void expectOneErrorRow(const QString& fileId, const QString& fileName) {
        // The assertion on the size ends only this helper, not the test that called it; it keeps
        // files[0] from being read on an empty list.
        const QList<QJsonObject> files = rows(QStringLiteral("space_files"));
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(files[0].value("file_id").toString(), fileId);
        EXPECT_EQ(files[0].value("file_name").toString(), fileName);
        EXPECT_EQ(files[0].value("status").toString(), QStringLiteral("error"));
        // Zero is expected even after the vector store has written a count of 1, so a failure has
        // to reset the count as well as the status.
        EXPECT_EQ(files[0].value("chunks_count").toInt(), 0);
        EXPECT_EQ(storedObjects(), QStringList{fileId});
        EXPECT_TRUE(rows(QStringLiteral("space_documents")).isEmpty());
    }

public:
    // The cases of a table arrange these.
    FakeDocumentParseServer upstage;
    FakeSpreadsheetParserServer spreadsheets;
    // It is shared with the callable that processor() hands out, so calls made inside the pipeline
    // can be read here afterwards.
    std::shared_ptr<VectorStoreCalls> vectors = std::make_shared<VectorStoreCalls>();
    QStringList progress;
    QString ann, spaceId;
    QByteArray savedKey;
    bool hadKey = false;
};

TEST(DocumentFiles, ExtensionsAndContentTypesFollowTheTables) {
    struct Case {
        const char* name;
        const char* extension;
        // Both flags default to false, so rows for unsupported files can leave them out.
        bool document = false;
        bool excel = false;
        const char* contentType;
        const char* excelContentType;
    };
    const char* octet = "application/octet-stream";
    // The extension is what follows the last dot, with its case kept: "archive.tar.gz" gives "gz",
    // "trailing." gives nothing, and "README", having no dot, gives the whole name. Lookups ignore
    // case, so "PDF" still finds application/pdf. A spreadsheet counts as a document too, and the
    // Excel table knows only xls and xlsx, answering octet-stream for the rest.
    const Case cases[] = {
        {.name = "Report.PDF",
         .extension = "PDF",
         .document = true,
         .contentType = "application/pdf",
         .excelContentType = octet},
        {.name = "letter.doc",
         .extension = "doc",
         .document = true,
         .contentType = "application/msword",
         .excelContentType = octet},
        {.name = "a.b.docx",
         .extension = "docx",
         .document = true,
         .contentType = "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
         .excelContentType = octet},
        {.name = "공문.HWP",
         .extension = "HWP",
         .document = true,
         .contentType = "application/x-hwp",
         .excelContentType = octet},
        {.name = "공문.hwpx",
         .extension = "hwpx",
         .document = true,
         .contentType = "application/x-hwpx",
         .excelContentType = octet},
        {.name = "notes.txt",
         .extension = "txt",
         .document = true,
         .contentType = "text/plain",
         .excelContentType = octet},
        {.name = "deck.ppt",
         .extension = "ppt",
         .document = true,
         .contentType = "application/vnd.ms-powerpoint",
         .excelContentType = octet},
        {.name = "deck.pptx",
         .extension = "pptx",
         .document = true,
         .contentType = "application/vnd.openxmlformats-officedocument.presentationml.presentation",
         .excelContentType = octet},
        {.name = "old.xls",
         .extension = "xls",
         .document = true,
         .excel = true,
         .contentType = "application/vnd.ms-excel",
         .excelContentType = "application/vnd.ms-excel"},
        {.name = "Budget.XLSX",
         .extension = "XLSX",
         .document = true,
         .excel = true,
         .contentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
         .excelContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {.name = "README", .extension = "README", .contentType = octet, .excelContentType = octet},
        {.name = "photo.png", .extension = "png", .contentType = octet, .excelContentType = octet},
        {.name = "archive.tar.gz", .extension = "gz", .contentType = octet, .excelContentType = octet},
        {.name = "trailing.", .extension = "", .contentType = octet, .excelContentType = octet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither a path nor bytes are given: these decisions rest on the name alone.
        const PickedFile file{std::nullopt, std::nullopt, QString::fromUtf8(c.name)};
        const QString extension = document_files::extension(file.name);
        EXPECT_EQ(extension, QString::fromUtf8(c.extension));
        EXPECT_EQ(SupabaseDocumentProcessor::isDocumentFile(file), c.document);
        EXPECT_EQ(SupabaseDocumentProcessor::isExcelFile(file), c.excel);
        EXPECT_EQ(SupabaseDocumentProcessor::getContentType(extension), QByteArray(c.contentType));
        EXPECT_EQ(SupabaseDocumentProcessor::getExcelContentType(extension), QByteArray(c.excelContentType));
    }
}

TEST(DocumentFiles, FileIdsAreClockMillisAndHashAndNeverRepeatWithinAMillisecond) {
    // The clock stands still for the whole test, so both ids are requested at the same
    // millisecond.
    norv::FakeClock clock(QDateTime(QDate(2030, 1, 1), QTime(9, 0), Qt::UTC));
    norv::ScopedClock scoped(clock);
    const std::size_t hash = SupabaseDocumentProcessor::fileNameHash(QStringLiteral("보고서.pdf"));
    EXPECT_EQ(hash, SupabaseDocumentProcessor::fileNameHash(QStringLiteral("보고서.pdf")));
    const QString first = SupabaseDocumentProcessor::getFileId(hash);
    const QString second = SupabaseDocumentProcessor::getFileId(hash);
    const QRegularExpression shape(QStringLiteral("^(\\d+)_(\\d+)$"));
    for (const QString& id : {first, second}) {
        const auto match = shape.match(id);
        ASSERT_TRUE(match.hasMatch()) << id.toStdString();
        // The first number may run ahead of the clock but not behind it. As the hash part is the
        // same in both ids and the clock does not move, this number is the only part that can keep
        // them apart.
        EXPECT_GE(match.captured(1).toLongLong(), clock.now().toMSecsSinceEpoch());
        EXPECT_EQ(match.captured(2), QString::number(hash));
    }
    EXPECT_NE(first, second);
}

TEST(DocumentReplies, TextComesFromMarkdownElseTextOfTheKeptElements) {
    // Seven elements become three paragraphs. The heading uses its markdown; the table's markdown
    // is only spaces, so its text "a b" is taken; the last paragraph is trimmed to "끝.". The
    // figure, chart and footer are dropped by category, and the paragraph with neither form is
    // skipped without leaving a page mark.
    const QJsonObject reply =
        FakeDocumentParseServer::answerFor({{1, "heading1", "# 연간 보고서", "연간 보고서"},
                                            {1, "figure", "![chart](x)", "figure text"},
                                            {2, "table", "   ", "a b"},
                                            {2, "chart", "| x |", "x"},
                                            {3, "footer", "page 3", "page 3"},
                                            {3, "paragraph", "", ""},
                                            {3, "paragraph", "  끝.  ", "끝."}},
                                           {"text", "markdown"}, {"table"});
    EXPECT_EQ(document_parse::extractText(reply),
              QStringLiteral("(page: 1) # 연간 보고서\n\n(page: 2) a b\n\n(page: 3) 끝."));
    // A reply with no elements gives std::nullopt and not an empty string, and so does the next
    // one, whose elements are all dropped. Callers can thus tell "no text" by the optional alone.
    EXPECT_EQ(document_parse::extractText(QJsonObject{{"content", QJsonObject{}}}), std::nullopt);
    EXPECT_EQ(document_parse::extractText(FakeDocumentParseServer::answerFor(
                  {{1, "chart", "c", "c"}, {2, "footer", "f", "f"}}, {"text"}, {})),
              std::nullopt);
}

TEST_P(DocumentProcessorTest, ParsesUploadsEmbedsAndRecordsADocumentAsProcessed) {
    norv::test::ConsoleCapture console;
    upstage.reply.elements = {{1, "heading1", "# Quarterly", "Quarterly"},
                              {1, "footer", "p. 1", "p. 1"},
                              {2, "table", "", "revenue 12"}};
    SupabaseDocumentProcessor documents = processor();
    // The content holds line breaks, a line that begins like a multipart boundary, and a zero
    // byte. The length must be given because a plain C string would end at that zero; 36 counts
    // the 35 bytes written out and the closing zero.
    const QByteArray bytes("%PDF-1.7\r\n--not-a-boundary\r\n\0binary", 36);
    const QString fileId = process(documents, {std::nullopt, bytes, QStringLiteral("Report.PDF")});

    // The request as the service received it.
    const QList<FakeDocumentParseServer::Call> calls = upstage.calls();
    ASSERT_EQ(calls.size(), 1);
    const FakeDocumentParseServer::Call& call = calls[0];
    EXPECT_EQ(call.request.path, FakeDocumentParseServer::kPath);
    EXPECT_EQ(call.request.header("authorization"), "Bearer " + upstage.apiKey.toUtf8());
    EXPECT_EQ(call.request.header("accept"), "application/json");
    EXPECT_EQ(call.request.header("accept-charset"), "utf-8");
    QStringList names;
    for (const ReceivedPart& part : call.parts) names.append(part.name);
    // The names are compared as a list, so the order of the parts is checked too, and document can
    // be taken from index 0 below.
    EXPECT_EQ(names, (QStringList{"document", "ocr", "base64_encoding", "model", "output_formats"}));
    const ReceivedPart& document = call.parts[0];
    // The service is not told the user's file name: it gets "document" with the original
    // extension, whose case is kept.
    EXPECT_EQ(document.fileName, QStringLiteral("document.PDF"));
    EXPECT_EQ(document.contentType, "application/pdf");
    EXPECT_EQ(document.data, bytes);
    EXPECT_EQ(call.field("ocr"), QStringLiteral("force"));
    // The lists are written with single quotes, which is not JSON, so these fields are compared as
    // plain text.
    EXPECT_EQ(call.field("base64_encoding"), QStringLiteral("['table']"));
    EXPECT_EQ(call.field("model"), QStringLiteral("document-parse"));
    EXPECT_EQ(call.field("output_formats"), QStringLiteral("['text', 'markdown']"));

    // Stored, embedded and recorded.
    EXPECT_EQ(storedBytes(fileId), bytes);
    ASSERT_EQ(vectors->calls.size(), 1);
    // The footer leaves no trace, and the table, having no markdown, contributes its text. Each
    // kept element starts with its page, and a blank line separates them.
    EXPECT_EQ(vectors->calls[0].text, QStringLiteral("(page: 1) # Quarterly\n\n(page: 2) revenue 12"));
    EXPECT_EQ(vectors->calls[0].fileId, fileId);
    EXPECT_EQ(vectors->calls[0].fileName, QStringLiteral("Report.PDF"));
    EXPECT_EQ(vectors->calls[0].spaceId, spaceId);
    const QList<QJsonObject> files = rows(QStringLiteral("space_files"));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].value("file_id").toString(), fileId);
    EXPECT_EQ(files[0].value("space_id").toString(), spaceId);
    EXPECT_EQ(files[0].value("file_ext").toString(), QStringLiteral("PDF"));
    EXPECT_EQ(files[0].value("status").toString(), QStringLiteral("processed"));
    EXPECT_EQ(files[0].value("chunks_count").toInt(), 1);

    // The order shows the steps: extraction, upload, embedding. The last two messages come from
    // the fake vector store, which shows that the caller's callback is handed on to it.
    EXPECT_EQ(progress,
              (QStringList{"문서 텍스트 추출 중... - Report.PDF", "Storage 업로드 중... - Report.PDF",
                           "문서 임베딩 생성 중... - Report.PDF", "벡터 데이터 저장 중...", "처리 완료!"}));
    EXPECT_TRUE(console.contains(QStringLiteral("✅ 처리 완료!")));
    // The key travels in the request header but must not appear in anything printed.
    EXPECT_FALSE(console.contains(upstage.apiKey));
}

// An answer that is no UTF-8 is read in the charset its content type declares, and a page number is
// written whole, however large.
TEST_P(DocumentProcessorTest, ReadsAnAnswerInItsDeclaredCharsetAndWritesPagesWhole) {
    // The body is cut in two to place the single byte 0xE9 between the parts. In ISO-8859-1 it is
    // "é"; followed by a quotation mark it is not valid UTF-8, so only the declared charset gives
    // the right text.
    upstage.reply.rawBody = QByteArray(R"({"elements":[{"page":1234567,"category":"paragraph",)"
                                       R"("content":{"markdown":"","text":"caf)") +
                            char(0xE9) + R"("}}]})";
    upstage.reply.rawContentType = "application/json; charset=iso-8859-1";
    SupabaseDocumentProcessor documents = processor();
    const QString fileId = process(documents, {std::nullopt, QByteArray("%PDF"), QStringLiteral("menu.pdf")});

    ASSERT_EQ(vectors->calls.size(), 1);
    // QJson holds numbers as doubles, and QString::number on a double keeps six digits by default,
    // which would turn this page into 1.23457e+06.
    EXPECT_EQ(vectors->calls[0].text, QStringLiteral("(page: 1234567) café"));
    const QList<QJsonObject> files = rows(QStringLiteral("space_files"));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].value("file_id").toString(), fileId);
    EXPECT_EQ(files[0].value("status").toString(), QStringLiteral("processed"));
}

TEST_P(DocumentProcessorTest, ReadsALocalFileAndSendsASpreadsheetToTheSpreadsheetParser) {
    const QString path = dir.filePath(QStringLiteral("Budget.xlsx"));
    {
        // The file lives in a scope of its own so that it is closed, and its bytes written out,
        // before the processor reads the path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PK\x03\x04 sheet bytes");
    }
    spreadsheets.reply.extractedText = QStringLiteral("Sheet1\n품목\t금액\n사과\t3000");
    SupabaseDocumentProcessor documents = processor();
    const QString fileId = process(documents, {path, std::nullopt, QStringLiteral("Budget.xlsx")});

    // An xlsx file would pass isDocumentFile as well, so this shows that the spreadsheet check
    // takes precedence.
    EXPECT_TRUE(upstage.calls().isEmpty());
    const auto calls = spreadsheets.calls();
    ASSERT_EQ(calls.size(), 1);
    ASSERT_EQ(calls[0].size(), 1);
    EXPECT_EQ(calls[0][0].name, QStringLiteral("file"));
    // Unlike the document parser, this service receives the file under its own name.
    EXPECT_EQ(calls[0][0].fileName, QStringLiteral("Budget.xlsx"));
    EXPECT_EQ(calls[0][0].contentType, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(calls[0][0].data, QByteArray("PK\x03\x04 sheet bytes"));
    EXPECT_EQ(spreadsheets.http.requests()[0].header("accept"), "application/json");
    EXPECT_EQ(storedBytes(fileId), QByteArray("PK\x03\x04 sheet bytes"));
    ASSERT_EQ(vectors->calls.size(), 1);
    // The parser's text is passed on as it came, tabs and line breaks included, with no page
    // marks.
    EXPECT_EQ(vectors->calls[0].text, QStringLiteral("Sheet1\n품목\t금액\n사과\t3000"));
    EXPECT_EQ(progress.value(0), QStringLiteral("Excel 파일 텍스트 추출 중... - Budget.xlsx"));
    EXPECT_EQ(rows(QStringLiteral("space_files")).value(0).value("status").toString(),
              QStringLiteral("processed"));
}

// Every way the text can fail to come ends with one "error" row over the one stored object, and the
// failure on the console.
TEST_P(DocumentProcessorTest, AFailedOrEmptyExtractionIsRecordedAsOneErrorRow) {
    struct Case {
        const char* name;
        const char* fileName;
        // It is run after the fakes and the key have been put back to their defaults, so a case
        // changes only what makes it fail.
        std::function<void(DocumentProcessorTest&)> arrange;
        const char* consoleLine;  // empty: no failure is printed
        bool withVectorStore = true;
    };
    // The wrong-key case changes the fake's key and leaves the environment alone, so the request
    // is sent and refused with 401. The no-key case removes the variable.
    const Case cases[] = {
        {"service error", "a.pdf", [](auto& t) { t.upstage.reply.status = 500; },
         "Upstage API 호출 실패: 500"},
        {"rate limit", "a.pdf", [](auto& t) { t.upstage.reply.status = 429; }, "Upstage API 호출 실패: 429"},
        {"wrong key", "a.pdf", [](auto& t) { t.upstage.apiKey = QStringLiteral("up_other"); },
         "Upstage API 호출 실패: 401"},
        {"no key", "a.docx", [](auto&) { qunsetenv("UPSTAGE_API_KEY"); }, "Upstage API key not available"},
        {"broken body", "a.pdf", [](auto& t) { t.upstage.reply.rawBody = "<html>oops"; },
         "Upstage API 호출 중 오류: "},
        {"null answer", "a.pdf", [](auto& t) { t.upstage.reply.rawBody = "null"; }, ""},
        {"only charts, figures and footers", "a.pdf",
         [](auto& t) {
             // All three categories are dropped during extraction, so a successful answer still
             // yields no text.
             t.upstage.reply.elements = {
                 {1, "chart", "c", "c"}, {1, "figure", "f", "f"}, {2, "footer", "x", "x"}};
         },
         ""},
        {"no vector store", "a.pdf",
         [](auto& t) {
             // Text is found here, but there is nothing to hand it to. The file is marked "error"
             // all the same, though no failure is printed.
             t.upstage.reply.elements = {{1, "paragraph", "text", "text"}};
         },
         "", false},
        {"spreadsheet failure without an error", "b.xlsx",
         [](auto& t) {
             // The service reports failure without saying why, so a general message stands in for
             // the cause.
             t.spreadsheets.reply.success = false;
             t.spreadsheets.reply.extractedText.reset();
         },
         "알 수 없는 오류가 발생했습니다."},
        {"spreadsheet error status", "b.xls",
         [](auto& t) {
             // Status and cause both reach the message: 422 and the service's own error text are
             // joined in it.
             t.spreadsheets.reply.status = 422;
             t.spreadsheets.reply.success = false;
             t.spreadsheets.reply.error = QStringLiteral("시트를 읽을 수 없습니다");
         },
         "Excel Parser API 오류 (422): 시트를 읽을 수 없습니다"},
        {"spreadsheet gateway page", "b.xlsx",
         [](auto& t) {
             // The body is a web page and not JSON, so the reason phrase that belongs to 502 is
             // used and the page itself is not quoted.
             t.spreadsheets.reply.status = 502;
             t.spreadsheets.reply.rawBody = "<html>bad gateway</html>";
         },
         "Excel Parser API 오류 (502): Bad Gateway"},
        {"spreadsheet without text", "b.xlsx", [](auto& t) { t.spreadsheets.reply.extractedText.reset(); },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture serves all cases, so the replies, the key and the log are put back before
        // each; otherwise a broken body or an unset key would carry over into the next case.
        upstage.reply = {};
        upstage.apiKey = QStringLiteral("up_test_0123456789abcdef");
        spreadsheets.reply = {};
        qputenv("UPSTAGE_API_KEY", upstage.apiKey.toUtf8());
        vectors->calls.clear();
        c.arrange(*this);
        // A new capture for each case keeps the messages of earlier failures from satisfying the
        // checks below.
        norv::test::ConsoleCapture console;
        SupabaseDocumentProcessor documents = processor(c.withVectorStore);
        const QString fileId =
            process(documents, {std::nullopt, QByteArray("data"), QString::fromUtf8(c.fileName)});
        expectOneErrorRow(fileId, QString::fromUtf8(c.fileName));
        // When extraction fails or finds nothing, the vector store is not reached; in the case
        // without one there is nothing to reach.
        EXPECT_TRUE(vectors->calls.isEmpty());
        if (*c.consoleLine) {
            EXPECT_TRUE(console.contains(QStringLiteral("문서 처리 오류: ")));
            EXPECT_TRUE(console.contains(QString::fromUtf8(c.consoleLine)))
                << console.lines().join('\n').toStdString();
        } else {
            EXPECT_FALSE(console.contains(QStringLiteral("문서 처리 오류: ")));
        }
        // The literal is compared and not upstage.apiKey, because the wrong-key case has changed
        // that member while the processor still sends this key.
        EXPECT_FALSE(console.contains(QStringLiteral("up_test_0123456789abcdef")));
        // Next case on an empty space.
        wait(backend()
                 .from(QStringLiteral("space_files"))
                 .remove()
                 .eq(QStringLiteral("space_id"), spaceId)
                 .execute());
        // Deleting the row leaves the object in the bucket, and the next case counts objects, so
        // they are removed separately.
        QStringList paths;
        for (const QString& name : storedObjects()) paths.append("space-a/" + name);
        if (!paths.isEmpty()) wait(backend().storage().from(QStringLiteral("space_files")).remove(paths));
        upstage.http.clearRequests();
        spreadsheets.http.clearRequests();
    }
}

// The services get 120 s (document parse) and 60 s (spreadsheets) to start answering, not a moment more.
TEST_P(DocumentProcessorTest, AServiceThatDoesNotAnswerInTimeIsRecordedAsAnError) {
    struct Case {
        const char* fileName;
        std::chrono::seconds limit;
        const char* consoleLine;
    };
    const Case cases[] = {
        {"slow.pdf", document_parse::kHeadTimeout, "Upstage API 호출 중 오류: "},
        {"slow.xlsx", SupabaseDocumentProcessor::kExcelParserTimeout, "Excel Parser API 호출 중 오류: "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        // Both services are held although a case uses only one of them, so the set-up does not
        // depend on the file's type.
        upstage.reply.holdHead = true;
        spreadsheets.reply.holdHead = true;
        upstage.http.clearRequests();
        spreadsheets.http.clearRequests();
        // The timeout runs on this clock, so two minutes pass at once and nothing happens until
        // the test moves it.
        norv::FakeClock clock(QDateTime::currentDateTimeUtc());
        norv::ScopedClock scoped(clock);
        norv::test::ConsoleCapture console;
        SupabaseDocumentProcessor documents = processor();
        std::optional<QString> fileId;
        std::exception_ptr error;
        bool done = false;
        // The task is started without blocking, because the test has to move the clock while the
        // request hangs. Its outcome is written through the three pointers, so those variables are
        // declared before it and outlive it. It also runs with no progress callback, which the
        // pipeline has to accept.
        auto running = norv::test::settleInto(
            documents.processDocumentWithUpstage(
                {std::nullopt, QByteArray("x"), QString::fromUtf8(c.fileName)}, nullptr, spaceId),
            &fileId, &error, &done);
        norv::test::FakeHttpServer& server =
            QString::fromUtf8(c.fileName).endsWith(".pdf") ? upstage.http : spreadsheets.http;
        // The request must have reached the server before the clock moves. Advancing earlier would
        // spend the time before the limit had begun to count.
        ASSERT_TRUE(server.waitForRequests(1));
        // One second short of the limit, then two more: with 120 seconds the checks fall at 119
        // and 121.
        clock.advance(c.limit - std::chrono::seconds(1));
        // Events are run first so that a timer that fired too early would have shown itself;
        // otherwise the next check would pass without proving anything.
        ASSERT_TRUE(norv::test::flushEvents());
        EXPECT_FALSE(done);
        clock.advance(std::chrono::seconds(2));
        ASSERT_TRUE(norv::test::waitUntil([&] { return done; }));
        // A timeout is no exception for the caller: the task returns a file id as usual, and the
        // failure is found in the row.
        ASSERT_FALSE(error);
        expectOneErrorRow(*fileId, QString::fromUtf8(c.fileName));
        EXPECT_TRUE(console.contains(QString::fromUtf8(c.consoleLine)));
        EXPECT_TRUE(console.contains(QStringLiteral("timed out")));
        wait(backend()
                 .from(QStringLiteral("space_files"))
                 .remove()
                 .eq(QStringLiteral("space_id"), spaceId)
                 .execute());
        wait(backend().storage().from(QStringLiteral("space_files")).remove({"space-a/" + *fileId}));
    }
}

// A failure after the "pending" row was written turns that row to "error": no second upload, no second
// row, no chunks left to be found.
TEST_P(DocumentProcessorTest, AVectorisingFailureTurnsThePendingRowToErrorWithoutASecondUpload) {
    norv::test::ConsoleCapture console;
    upstage.reply.elements = {{1, "paragraph", "본문", "본문"}};
    // The chunk and the count of 1 are already written when the failure comes, so the zero count
    // and empty chunk table checked below show that both were taken back.
    vectors->failAfterStoring = true;
    SupabaseDocumentProcessor documents = processor();
    const QString fileId = process(documents, {std::nullopt, QByteArray("본문"), QStringLiteral("memo.txt")});
    // One call means that the failed embedding was not tried again.
    ASSERT_EQ(vectors->calls.size(), 1);
    EXPECT_EQ(vectors->calls[0].fileId, fileId);
    expectOneErrorRow(fileId, QStringLiteral("memo.txt"));
    EXPECT_TRUE(console.contains(QStringLiteral("문서 처리 오류: embedding service unavailable")));
    EXPECT_EQ(upstage.calls().value(0).parts.value(0).contentType, "text/plain");
}

// An upload that cannot be made reaches the caller and leaves no row behind; no name or storage id can
// place an object outside the space's folder.
TEST_P(DocumentProcessorTest, AnUploadThatCannotBeMadeLeavesNoRow) {
    struct Case {
        const char* storageId;
        PickedFile file;
        const char* cause;
    };
    // The first case has neither bytes nor a path, and the second has a path to a file that does
    // not exist. The others have good bytes but a storage id that is unusable as a folder or
    // climbs out of it; the last one puts the climb into the file name as well.
    const Case cases[] = {
        {"space-a",
         {std::nullopt, std::nullopt, QStringLiteral("ghost.pdf")},
         "파일 데이터를 찾을 수 없습니다"},
        {"space-a", {QStringLiteral("/nonexistent/gone.pdf"), std::nullopt, QStringLiteral("gone.pdf")}, ""},
        {"../escape", {std::nullopt, QByteArray("x"), QStringLiteral("a.pdf")}, ""},
        {"space-a/../../other", {std::nullopt, QByteArray("x"), QStringLiteral("a.pdf")}, ""},
        {"", {std::nullopt, QByteArray("x"), QStringLiteral("a.pdf")}, ""},
        {"..", {std::nullopt, QByteArray("x"), QStringLiteral("../../a.pdf")}, ""},
    };
    upstage.reply.elements = {{1, "paragraph", "text", "text"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storageId);
        SupabaseDocumentProcessor documents = processor(true, QString::fromUtf8(c.storageId));
        try {
            process(documents, c.file);
            // This line is reached only if nothing was thrown. Only DocumentProcessingError is
            // caught, so an exception of another type fails the test too.
            ADD_FAILURE() << "the upload should have failed";
        } catch (const DocumentProcessingError& error) {
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("파일 업로드 실패: "))) << error.what();
            EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.cause)));
        }
        // The row is written only after the upload has succeeded, so a failed upload leaves
        // nothing that has to be marked "error".
        EXPECT_TRUE(rows(QStringLiteral("space_files")).isEmpty());
        EXPECT_TRUE(vectors->calls.isEmpty());
    }
    QStringList everything;
    // The listing starts at the bucket's root and keeps folder entries, so an object put into some
    // other folder would be noticed too.
    for (const auto& object : wait(backend().storage().from(QStringLiteral("space_files")).list()))
        everything.append(object.name);
    EXPECT_TRUE(everything.isEmpty()) << everything.join(", ").toStdString();
}

// Two uploads of one name within the same millisecond get two ids: neither is refused as a duplicate.
TEST_P(DocumentProcessorTest, TheSameFileTwiceInOneMillisecondIsStoredTwice) {
    // The clock is never advanced, so both runs see the same millisecond and, with equal names,
    // the same hash.
    norv::FakeClock clock(QDateTime::currentDateTimeUtc());
    norv::ScopedClock scoped(clock);
    upstage.reply.elements = {{1, "paragraph", "same", "same"}};
    SupabaseDocumentProcessor documents = processor();
    const QString first = process(documents, {std::nullopt, QByteArray("one"), QStringLiteral("same.pdf")});
    const QString second = process(documents, {std::nullopt, QByteArray("two"), QStringLiteral("same.pdf")});
    EXPECT_NE(first, second);
    // The bytes differ between the uploads, so reading both back shows that the second did not
    // overwrite the first.
    EXPECT_EQ(storedBytes(first), QByteArray("one"));
    EXPECT_EQ(storedBytes(second), QByteArray("two"));
    const QList<QJsonObject> files = rows(QStringLiteral("space_files"));
    ASSERT_EQ(files.size(), 2);
    for (const QJsonObject& row : files)
        EXPECT_EQ(row.value("status").toString(), QStringLiteral("processed"));
    // The upload alone as well.
    EXPECT_NE(wait(documents.uploadFileToStorage({std::nullopt, QByteArray("1"), QStringLiteral("x.pdf")})),
              wait(documents.uploadFileToStorage({std::nullopt, QByteArray("2"), QStringLiteral("x.pdf")})));
}

// Every TEST_P above runs once per value: GetParam() returns it, and SetUp hands it to the base
// fixture. A test added to this fixture therefore has to hold for both transports.
INSTANTIATE_TEST_SUITE_P(Transports, DocumentProcessorTest,
                         ::testing::Values(BackendKind::Embedded, BackendKind::Hosted),
                         norv::test::CaseName());

}  // namespace
}  // namespace app::test
