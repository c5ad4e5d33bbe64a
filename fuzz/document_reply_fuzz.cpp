// The document-parse and spreadsheet-parser answers are bytes from outside services, in whatever charset.
// Whatever they hold, reading them throws nothing but DocumentProcessingError, and the extracted text keeps
// its shape: parts that each start with "(page: ", never blank.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/features/command/services/document_parse_replies.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16384) return 0;
    // The first byte picks the status the body came with.
    static const int kStatuses[] = {200, 200, 200, 400, 401, 413, 422, 429, 500, 502};
    const int status = kStatuses[data[0] % (sizeof(kStatuses) / sizeof(kStatuses[0]))];
    // and, by its high bits, the content type it was declared with.
    static const char* const kContentTypes[] = {
        "", "application/json", "application/json; charset=iso-8859-1", "text/plain; charset=\"euc-kr\"",
        "application/json; charset=bogus"};
    const QByteArray contentType(
        kContentTypes[(data[0] / 16) % (sizeof(kContentTypes) / sizeof(kContentTypes[0]))]);
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    try {
        const std::optional<QJsonObject> reply = app::document_parse::readReply(status, body, contentType);
        NORV_FUZZ_CHECK(status == 200);
        if (reply) {
            const std::optional<QString> text = app::document_parse::extractText(*reply);
            if (text) {
                NORV_FUZZ_CHECK(text->startsWith(QLatin1String("(page: ")));
                NORV_FUZZ_CHECK(!text->trimmed().isEmpty());
            }
        }
    } catch (const app::DocumentProcessingError& error) {
        NORV_FUZZ_CHECK(!error.message().isEmpty());
    }

    try {
        app::readExcelParserReply(status, body);
        NORV_FUZZ_CHECK(status == 200);
    } catch (const app::DocumentProcessingError& error) {
        if (status != 200)
            NORV_FUZZ_CHECK(error.message().startsWith(QStringLiteral("Excel Parser API 오류 (")));
    }

    const QString name = QString::fromUtf8(body.left(64));
    const QString extension = app::document_files::extension(name);
    NORV_FUZZ_CHECK(!extension.contains(u'.'));
    NORV_FUZZ_CHECK(!app::document_files::isExcel(extension) || app::document_files::isDocument(extension));
    NORV_FUZZ_CHECK(!app::document_files::contentType(extension).isEmpty());
    return 0;
}
