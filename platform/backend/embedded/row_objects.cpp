#include "platform/backend/embedded/row_objects.h"

#include <QJsonDocument>
#include <QString>
#include <exception>
#include <memory>
#include <utility>

namespace norv::backend::embedded {

namespace {

// Rows read one by one before parsing moves to the pool: results this short gain nothing from a hand-over.
constexpr qsizetype kRowsPerBatch = 512;

}  // namespace

QJsonObject parseRowObject(const char* text, qsizetype size) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(text, size), &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonDocument::fromJson(QString::fromUtf8(text, size).toUtf8()).object();
    return document.object();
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
    batch_.text.append(text, size);
    batch_.ends.append(batch_.text.size());
    if (batch_.ends.size() == kRowsPerBatch) handOver();
}

QList<QJsonObject> RowObjects::parse(const Batch& batch) {
    QList<QJsonObject> objects;
    objects.reserve(batch.ends.size());
    qsizetype begin = 0;
    for (const qsizetype end : batch.ends) {
        objects.append(parseRowObject(batch.text.constData() + begin, end - begin));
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
