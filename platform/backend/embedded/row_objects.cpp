#include "platform/backend/embedded/row_objects.h"

#include <QJsonDocument>
#include <QString>
#include <memory>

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
    // A statement that failed part-way leaves batches in hand: they end before the rows they read go.
    for (auto& batch : handed_)
        if (batch.valid()) batch.wait();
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
    auto task = std::make_shared<std::packaged_task<QList<QJsonObject>()>>(
        [batch = std::move(batch_)] { return parse(batch); });
    batch_ = Batch();
    batch_.text.reserve(size);
    batch_.ends.reserve(kRowsPerBatch);
    handed_.push_back(task->get_future());
    pool_.start([task] { (*task)(); });
}

QJsonArray RowObjects::take() {
    // The last rows are parsed here while the pool ends the batches before them.
    const QList<QJsonObject> last = parse(batch_);
    batch_ = Batch();
    QJsonArray rows = std::move(parsed_);
    parsed_ = QJsonArray();
    for (auto& batch : handed_)
        for (const QJsonObject& row : batch.get()) rows.append(row);
    handed_.clear();
    for (const QJsonObject& row : last) rows.append(row);
    return rows;
}

}  // namespace norv::backend::embedded
