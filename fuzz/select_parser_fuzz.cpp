// Parses a select list; whatever parses must print back to a list that parses to the same items.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/select_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace norv::backend;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QList<SelectItem> items = parseSelect(text);
        NORV_FUZZ_CHECK(parseSelect(selectToString(items)) == items);
    } catch (const BackendError&) {
    }
    return 0;
}
