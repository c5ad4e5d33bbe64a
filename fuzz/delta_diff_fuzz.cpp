// Reads the input as two stored note contents, as the review screens read a merge request's previous
// version and fork: a JSON list of two operation lists, or one operation list compared with itself and with
// its reverse. Operations may be anything. The diff must lose nothing: its unchanged and added lines hold
// the forked text, its unchanged and removed lines the previous text, and identical contents have no
// changed line.
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "app/features/notes/merge_request/delta_diff.h"
#include "fuzz/fuzz_check.h"

namespace {

QString textOf(const QJsonArray& operations) {
    QString text;
    for (const QJsonValue& value : operations) {
        const QJsonValue insert = value.toObject().value(QStringLiteral("insert"));
        if (insert.isString()) text += insert.toString();
    }
    return text;
}

void checkDiff(const QJsonArray& previous, const QJsonArray& forked) {
    using app::DeltaDiff;
    QString kept;
    QString dropped;
    bool changed = false;
    for (const DeltaDiff::DiffLine& line : DeltaDiff::diffLines(previous, forked)) {
        const QString text = DeltaDiff::_extractText(line.operations);
        if (line.kind != DeltaDiff::LineKind::Removed) kept += text;
        if (line.kind != DeltaDiff::LineKind::Added) dropped += text;
        changed = changed || line.kind != DeltaDiff::LineKind::Same;
    }
    NORV_FUZZ_CHECK(kept == textOf(forked));
    NORV_FUZZ_CHECK(dropped == textOf(previous));
    if (previous == forked) NORV_FUZZ_CHECK(!changed);
    (void)DeltaDiff::compareDeltaContents(previous, forked);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonArray input = QJsonDocument::fromJson(bytes).array();
    if (input.size() == 2 && input[0].isArray() && input[1].isArray()) {
        checkDiff(input[0].toArray(), input[1].toArray());
        return 0;
    }
    QJsonArray reversed;
    for (const QJsonValue& value : input) reversed.prepend(value);
    checkDiff(input, input);
    checkDiff(input, reversed);
    checkDiff(reversed, input);
    try {
        (void)app::contentAsMaps(input);
    } catch (const app::ContentFormatError&) {
    }
    return 0;
}
