#include "platform/backend/embedded/file_change_wake.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <utility>

namespace norv::backend::embedded {

FileChangeWake::FileChangeWake(QStringList files, std::function<void()> check, QObject* parent)
    : FileChangeWake(std::move(files), std::move(check), Timing{}, parent) {}

FileChangeWake::FileChangeWake(QStringList files, std::function<void()> check, Timing timing, QObject* parent)
    : QObject(parent), files_(std::move(files)), check_(std::move(check)), timing_(timing) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &FileChangeWake::runCheck);
}

FileChangeWake::~FileChangeWake() = default;

void FileChangeWake::start() {
    if (active_) return;
    active_ = true;
    watchFiles();
    if (!watching()) timer_.start(timing_.fallbackIntervalMs);
}

void FileChangeWake::stop() {
    active_ = false;
    timer_.stop();
    sinceNotice_.invalidate();
    // The watches go with it: nothing is told of writes while nobody asks.
    delete watcher_;
    watcher_ = nullptr;
}

bool FileChangeWake::watching() const {
    return watcher_ && !watcher_->files().isEmpty();
}

void FileChangeWake::watchFiles() {
    if (!watcher_) {
        watcher_ = new QFileSystemWatcher(this);
        connect(watcher_, &QFileSystemWatcher::fileChanged, this, &FileChangeWake::noticed);
        // A file made again (or removed) shows in its folder: it is watched once more from then on.
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &FileChangeWake::noticed);
    }
    const QStringList watched = watcher_->files();
    const QStringList folders = watcher_->directories();
    QStringList add;
    for (const QString& file : std::as_const(files_)) {
        const QFileInfo info(file);
        if (!watched.contains(file) && info.exists()) add.append(file);
        const QString folder = info.absolutePath();
        if (!folders.contains(folder) && !add.contains(folder) && QFileInfo(folder).isDir())
            add.append(folder);
    }
    if (!add.isEmpty()) watcher_->addPaths(add);
}

void FileChangeWake::noticed() {
    if (!active_) return;
    const bool wasWatching = watching();
    watchFiles();
    sinceNotice_.start();
    // A fallback poll under way gives way to the notices once a file is watched again.
    if (!wasWatching && watching()) timer_.stop();
    if (!timer_.isActive()) timer_.start(timing_.firstDelayMs);
}

void FileChangeWake::runCheck() {
    if (!active_) return;
    ++checks_;
    check_();
    if (!active_) return;  // the check stopped it
    if (!watching()) {
        watchFiles();
        if (!watching()) {
            timer_.start(timing_.fallbackIntervalMs);
            return;
        }
    }
    if (sinceNotice_.isValid() && sinceNotice_.elapsed() < timing_.followForMs) {
        timer_.start(timing_.followIntervalMs);
    } else {
        sinceNotice_.invalidate();
    }
}

}  // namespace norv::backend::embedded
