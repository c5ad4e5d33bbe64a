/*
 * Splits a column reference at its arrows into a column and typed steps, and writes such a path
 * back as text. Malformed text ends in a BackendError with status 400.
 */
#include "platform/backend/json_path.h"

#include "platform/backend/backend_error.h"

namespace norv::backend {

namespace {

[[noreturn]] void fail(const QString& text) {
    throw BackendError(QStringLiteral("\"failed to parse column path (%1)\" (line 1, column 1)").arg(text),
                       QStringLiteral("PGRST100"), QStringLiteral("invalid JSON path"), {}, 400);
}

}  // namespace

// When the key is no integer that fits an int, toInt leaves index at 0, so isIndex must be checked
// first. The key's text is kept either way, and toString relies on it.
JsonPath::Step JsonPath::Step::fromKey(const QString& key, bool asText) {
    Step step;
    step.key = key;
    step.asText = asText;
    step.index = key.toInt(&step.isIndex);
    return step;
}

// Indexes are passed over from the end: `content->items->0` is named `items`, and `tags->0` falls
// back to `tags`.
QString JsonPath::outputName() const {
    for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
        if (!it->isIndex) return it->key;
    }
    return column;
}

QString JsonPath::toString() const {
    QString out = column;
    for (const Step& step : steps) {
        out += step.asText ? QStringLiteral("->>") : QStringLiteral("->");
        out += step.key;
    }
    return out;
}

JsonPath parseColumnPath(const QString& text) {
    JsonPath path;
    const QString trimmed = text.trimmed();
    qsizetype arrow = trimmed.indexOf(QStringLiteral("->"));
    path.column = (arrow < 0 ? trimmed : trimmed.left(arrow)).trimmed();
    if (path.column.isEmpty()) fail(text);
    while (arrow >= 0) {
        qsizetype start = arrow + 2;
        const bool asText = start < trimmed.size() && trimmed[start] == u'>';
        // Skips the second `>` so that it does not become part of the key.
        if (asText) ++start;
        arrow = trimmed.indexOf(QStringLiteral("->"), start);
        const QString key = trimmed.mid(start, arrow < 0 ? -1 : arrow - start).trimmed();
        if (key.isEmpty()) fail(text);
        path.steps.append(JsonPath::Step::fromKey(key, asText));
    }
    return path;
}

}  // namespace norv::backend
