// Parses `key=value` as a query-string filter and the value as a condition inside a tree; whatever
// parses must print back to text that parses to the same filter.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/filter_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace norv::backend;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype equals = text.indexOf(u'=');
    const QString key = equals < 0 ? QStringLiteral("or") : text.left(equals);
    const QString value = text.mid(equals + 1);
    try {
        const FilterNode node = parseFilterParam(key, value);
        const auto [printedKey, printedValue] = toFilterParam(node);
        NORV_FUZZ_CHECK(parseFilterParam(printedKey, printedValue) == node);
    } catch (const BackendError&) {
    }
    try {
        const FilterNode node = parseConditionText(value);
        NORV_FUZZ_CHECK(parseConditionText(toFilterText(node)) == node);
    } catch (const BackendError&) {
    }
    return 0;
}
