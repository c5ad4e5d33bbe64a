// Reads the input as the time column of a backend row, as text and as a column value's UTF-8 bytes, which
// read alike. A time that is read is written back and read again to the same moment with the same
// microseconds.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "app/common/backend_time.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const app::BackendTime time = app::BackendTime::read(text);
    const app::BackendTime fromBytes =
        app::BackendTime::read(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    NORV_FUZZ_CHECK(fromBytes.isValid() == time.isValid());
    if (!time.isValid()) return 0;
    NORV_FUZZ_CHECK(fromBytes == time && fromBytes.timeSpec() == time.timeSpec());
    NORV_FUZZ_CHECK(fromBytes.subMilliseconds() == time.subMilliseconds());
    const int micros = time.subMilliseconds();
    NORV_FUZZ_CHECK(micros >= 0 && micros <= 999);
    const app::BackendTime again = app::BackendTime::read(app::formatBackendTime(time));
    NORV_FUZZ_CHECK(again.isValid());
    NORV_FUZZ_CHECK(again == time);
    NORV_FUZZ_CHECK(again.subMilliseconds() == micros);
    return 0;
}
