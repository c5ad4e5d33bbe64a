// Reads the input as the JSON text of a backend row, as the embedded backend does before parsing it: a text
// the JSON parser reads as an object reads to the same object, escapes and all, alone and as a row of a long
// result parsed in batches.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "platform/backend/embedded/row_objects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using norv::backend::embedded::parseRowObject;
    using norv::backend::embedded::RowObjects;
    const auto* text = reinterpret_cast<const char*>(data);
    const QJsonObject row = parseRowObject(text, qsizetype(size));
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(text, qsizetype(size)), &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        NORV_FUZZ_CHECK(row == document.object());
    }
    // Past the rows parsed one by one, rows go to batches.
    static QThreadPool pool;
    RowObjects objects(pool);
    for (int i = 0; i < 513; ++i) objects.add(text, qsizetype(size));
    const QJsonArray rows = objects.take();
    NORV_FUZZ_CHECK(rows.size() == 513);
    NORV_FUZZ_CHECK(rows.first().toObject() == row && rows.last().toObject() == row);
    return 0;
}
