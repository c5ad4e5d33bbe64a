// Reads a JSON array of three operation lists [document, a, b] and runs every operation on them:
// compose, transform of positions, invert, slice, and applying a change to the document (whose
// returned inverse must take the document back). The text form is read from the input as it is, and
// the first list's text form must read back as the same list and the same text.
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "fuzz/fuzz_check.h"
#include "platform/richtext/delta.h"
#include "platform/richtext/document.h"

namespace {

std::optional<norv::richtext::Delta> deltaAt(const QJsonArray& lists, qsizetype index) {
    using namespace norv::richtext;
    try {
        return Delta::fromJson(lists.at(index).toArray());
    } catch (const DeltaError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace norv::richtext;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        (void)Delta::fromJsonText(QString::fromUtf8(bytes));
    } catch (const DeltaError&) {
    }
    const QJsonDocument json = QJsonDocument::fromJson(bytes);
    if (!json.isArray()) return 0;
    const QJsonArray lists = json.array();
    const std::optional<Delta> base = deltaAt(lists, 0);
    const std::optional<Delta> a = deltaAt(lists, 1);
    const std::optional<Delta> b = deltaAt(lists, 2);
    if (!base || !a) return 0;

    const QString text = base->toJsonText();
    const Delta reread = Delta::fromJsonText(text);
    NORV_FUZZ_CHECK(reread == *base && reread.toJsonText() == text);

    (void)base->length();
    (void)a->changeLength();
    for (qsizetype position :
         {qsizetype(0), qsizetype(3), base->length(), std::numeric_limits<qsizetype>::max(),
          std::numeric_limits<qsizetype>::min()}) {
        (void)a->transformPosition(position, false);
        (void)a->transformPosition(position, true);
    }
    (void)a->slice(1, 4);
    (void)base->compose(*a);
    (void)a->invert(*base);
    if (b) {
        (void)a->compose(*b);
        (void)a->concat(*b);
    }
    try {
        Document document(*base);
        const Document before = document;
        const Delta inverse = document.compose(*a);
        (void)document.toPlainText();
        (void)document.collectStyle(1, 5);
        document.compose(inverse);
        NORV_FUZZ_CHECK(document.toPlainText() == before.toPlainText());
    } catch (const DeltaError&) {
    }
    return 0;
}
