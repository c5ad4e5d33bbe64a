/*
 * Hands documents from write() to a drain job on a one-thread pool, which saves them one after
 * another and queues the results back to the object's own thread, where deliverFinished() runs the
 * callbacks. The mutex is held only while documents, callbacks and results change hands, not
 * during disk work or callbacks, so write() does not wait for a save.
 */
#include "plugins/preferences/json_file_writer.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSaveFile>

#include "platform/system/owner_only.h"

namespace norv {

JsonFileWriter::JsonFileWriter(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {
    pool_.setMaxThreadCount(1);
}

JsonFileWriter::~JsonFileWriter() {
    flush();
}

void JsonFileWriter::write(const QJsonObject& document, Done done) {
    QMutexLocker lock(&mutex_);
    pending_ = document;
    hasPending_ = true;
    waiting_.push_back(std::move(done));
    // While A is being saved, writes of B and C leave pending_ at C with both callbacks waiting:
    // the next save writes C once and answers both, two saves for three requests.
    if (draining_) return;
    draining_ = true;
    pool_.start([this] { drain(); });
}

void JsonFileWriter::flush() {
    pool_.waitForDone();
    deliverFinished();
}

void JsonFileWriter::drain() {
    for (;;) {
        QJsonObject document;
        Finished finished;
        {
            QMutexLocker lock(&mutex_);
            // The test and the reset of draining_ share one lock: a concurrent write() is either
            // seen here or finds draining_ false and starts a new job, so no document is left
            // behind.
            if (!hasPending_) {
                draining_ = false;
                return;
            }
            document = std::move(pending_);
            pending_ = {};
            hasPending_ = false;
            finished.callbacks = std::move(waiting_);
            waiting_.clear();
        }
        finished.error = save(path_, document);
        saveCount_.fetchAndAddRelaxed(1);
        {
            QMutexLocker lock(&mutex_);
            finished_.push_back(std::move(finished));
        }
        QMetaObject::invokeMethod(this, &JsonFileWriter::deliverFinished, Qt::QueuedConnection);
    }
}

void JsonFileWriter::deliverFinished() {
    std::vector<Finished> finished;
    {
        QMutexLocker lock(&mutex_);
        finished.swap(finished_);
    }
    for (Finished& batch : finished) {
        for (Done& done : batch.callbacks) done(batch.error);
    }
}

QString JsonFileWriter::save(const QString& path, const QJsonObject& document) {
    const QFileInfo info(path);
    if (!owner_only::makeFolder(info.absolutePath()))
        return QStringLiteral("cannot create folder %1").arg(info.absolutePath());
    QSaveFile file(path);
    if (!owner_only::open(file, QIODevice::WriteOnly)) return file.errorString();
    const QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) return file.errorString();
    return {};
}

}  // namespace norv
