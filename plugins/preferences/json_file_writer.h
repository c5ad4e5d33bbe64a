#pragma once

#include <QAtomicInt>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <vector>

namespace norv {

// Saves a JSON document to one file on a single background thread so that the UI thread never waits on
// the disk. Requests made while a save is running collapse into one later save of the newest document.
// Each save replaces the file atomically, so a crash leaves either the old or the new file, never half.
// The file and the folders it creates are the user's alone: the preferences hold the session's tokens.
class JsonFileWriter : public QObject {
    Q_OBJECT
public:
    // Called on the writer's thread once the document given with it (or a newer one) is on disk;
    // `error` is empty on success.
    using Done = std::function<void(const QString& error)>;

    explicit JsonFileWriter(QString path, QObject* parent = nullptr);
    // Waits for pending saves and runs their callbacks.
    ~JsonFileWriter() override;

    void write(const QJsonObject& document, Done done);

    // Blocks until every requested save has finished and its callback has run.
    void flush();

    const QString& path() const { return path_; }

    // How many times the file was written; fewer than the requests when they were coalesced.
    int saveCount() const { return saveCount_.loadRelaxed(); }

private:
    struct Finished {
        std::vector<Done> callbacks;
        QString error;
    };

    void drain();
    void deliverFinished();
    static QString save(const QString& path, const QJsonObject& document);

    const QString path_;
    QThreadPool pool_;
    QAtomicInt saveCount_;

    QMutex mutex_;  // guards everything below
    QJsonObject pending_;
    std::vector<Done> waiting_;
    bool hasPending_ = false;
    bool draining_ = false;
    std::vector<Finished> finished_;
};

}  // namespace norv
