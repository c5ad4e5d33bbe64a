#include "platform/backend/embedded/row_objects.h"

#include <QJsonDocument>
#include <QString>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

namespace norv::backend::embedded {

namespace {

// Rows read one by one before parsing moves to the pool: results this short gain nothing from a hand-over.
constexpr qsizetype kRowsPerBatch = 512;

// Whether the JSON parser reads a control character written as such inside a string as that character.
// It reads a string holding any escape a character at a time, several times slower than one without (a
// text with line breaks, as every line of a rich-text body); the escapes that stand for control characters
// are written as the characters instead where it reads those alike.
bool readsRawControls() {
    static const bool reads = [] {
        const QByteArray text("{\"a\":\"1\n2\t3\r4\b5\f6/\"}");
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text, &error);
        return error.error == QJsonParseError::NoError &&
               document.object().value(QLatin1String("a")).toString() == QStringLiteral("1\n2\t3\r4\b5\f6/");
    }();
    return reads;
}

// Appends a row's JSON text with the escapes of control characters (and of "/") written as the characters,
// where the parser reads those alike; others ("\"", "\\", "\u") are kept as they are.
void appendRowText(QByteArray& into, const char* text, qsizetype size) {
    const char* at = text;
    const char* const end = text + size;
    if (!readsRawControls()) {
        into.append(at, size);
        return;
    }
    while (at < end) {
        const auto* escape = static_cast<const char*>(std::memchr(at, '\\', size_t(end - at)));
        if (!escape || escape + 1 == end) {
            into.append(at, end - at);
            return;
        }
        into.append(at, escape - at);
        char raw = 0;
        switch (escape[1]) {
            case 'n':
                raw = '\n';
                break;
            case 't':
                raw = '\t';
                break;
            case 'r':
                raw = '\r';
                break;
            case 'b':
                raw = '\b';
                break;
            case 'f':
                raw = '\f';
                break;
            case '/':
                raw = '/';
                break;
            default:
                break;
        }
        if (raw)
            into.append(raw);
        else
            into.append(escape, 2);
        at = escape + 2;
    }
}

// The object of a row's text as appendRowText wrote it.
QJsonObject parseWrittenRow(const char* text, qsizetype size) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(text, size), &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonDocument::fromJson(QString::fromUtf8(text, size).toUtf8()).object();
    return document.object();
}

}  // namespace

QJsonObject parseRowObject(const char* text, qsizetype size) {
    if (!std::memchr(text, '\\', size_t(size))) return parseWrittenRow(text, size);
    QByteArray written;
    written.reserve(size);
    appendRowText(written, text, size);
    return parseWrittenRow(written.constData(), written.size());
}

RowObjects::~RowObjects() {
    // A statement that failed part-way leaves batches in hand: those a pool thread parses end before the
    // rows they read go; the others are claimed here, so that no thread starts them.
    for (const auto& handed : handed_)
        if (handed->claimed.exchange(true)) handed->ready.wait();
}

void RowObjects::Handed::claimAndParse() {
    if (claimed.exchange(true)) return;
    try {
        objects = parse(batch);
        parsed.set_value();
    } catch (...) {
        parsed.set_exception(std::current_exception());
    }
    batch = Batch();
}

void RowObjects::add(const char* text, qsizetype size) {
    if (handed_.empty() && parsed_.size() < kRowsPerBatch) {
        parsed_.append(parseRowObject(text, size));
        return;
    }
    appendRowText(batch_.text, text, size);
    batch_.ends.append(batch_.text.size());
    if (batch_.ends.size() == kRowsPerBatch) handOver();
}

QList<QJsonObject> RowObjects::parse(const Batch& batch) {
    QList<QJsonObject> objects;
    objects.reserve(batch.ends.size());
    qsizetype begin = 0;
    for (const qsizetype end : batch.ends) {
        objects.append(parseWrittenRow(batch.text.constData() + begin, end - begin));
        begin = end;
    }
    return objects;
}

void RowObjects::handOver() {
    const qsizetype size = batch_.text.size();
    auto handed = std::make_shared<Handed>();
    handed->batch = std::exchange(batch_, Batch());
    batch_.text.reserve(size);
    batch_.ends.reserve(kRowsPerBatch);
    handed_.push_back(handed);
    pool_.start([handed] { handed->claimAndParse(); });
}

QJsonArray RowObjects::take() {
    // The last rows, then the batches the pool has not reached, are parsed here.
    const QList<QJsonObject> last = parse(batch_);
    batch_ = Batch();
    for (auto handed = handed_.rbegin(); handed != handed_.rend(); ++handed) (*handed)->claimAndParse();
    QJsonArray rows = std::move(parsed_);
    parsed_ = QJsonArray();
    for (const auto& handed : handed_) {
        handed->ready.get();
        for (const QJsonObject& row : std::as_const(handed->objects)) rows.append(row);
        handed->objects = QList<QJsonObject>();
    }
    handed_.clear();
    for (const QJsonObject& row : last) rows.append(row);
    return rows;
}

}  // namespace norv::backend::embedded
