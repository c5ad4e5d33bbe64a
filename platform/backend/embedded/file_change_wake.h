#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

class QFileSystemWatcher;

namespace norv::backend::embedded {

// Calls `check` when the files may have changed, and not while they lie still: on the file system's notice
// of a write to one of them, soon after it and then every `followInterval` until `followFor` has passed
// since the last notice (a writer publishes its commit a moment after its last write to the file, and may
// be held up in between). When no file can be watched it calls `check` every `fallbackInterval` instead.
// Lives on the thread it was made on; `check` runs there.
class FileChangeWake : public QObject {
public:
    struct Timing {
        int firstDelayMs = 5;
        int followIntervalMs = 150;
        int followForMs = 1000;
        int fallbackIntervalMs = 400;
    };

    FileChangeWake(QStringList files, std::function<void()> check, QObject* parent = nullptr);
    FileChangeWake(QStringList files, std::function<void()> check, Timing timing, QObject* parent = nullptr);
    ~FileChangeWake() override;

    // Starts watching (or polling, when no file can be watched); stop() ends both until the next start().
    void start();
    void stop();
    bool active() const { return active_; }
    // Whether a file notice wakes it, rather than the fallback poll.
    bool watching() const;
    // Checks asked for since it was made.
    int checks() const { return checks_; }

private:
    void noticed();
    void watchFiles();
    void runCheck();

    QStringList files_;
    std::function<void()> check_;
    Timing timing_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer timer_;
    QElapsedTimer sinceNotice_;
    bool active_ = false;
    int checks_ = 0;
};

}  // namespace norv::backend::embedded
