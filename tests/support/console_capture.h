/*
 * Keeps the text of Qt log messages so that tests can search it. Qt's message handler is a plain
 * function pointer, so the static handler finds its object through current(), which the
 * constructor sets and the destructor puts back. Messages may come from other threads, so the
 * stored lines are guarded by a mutex, and the searches work on a copy taken by lines().
 */
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace norv::test {

// Collects the console lines (qDebug/qInfo/qWarning...) written while it lives; nests with earlier captures.
class ConsoleCapture {
public:
    ConsoleCapture() {
        previousCapture_ = current();
        current() = this;
        previousHandler_ = qInstallMessageHandler(&ConsoleCapture::handle);
    }
    ~ConsoleCapture() {
        qInstallMessageHandler(previousHandler_);
        current() = previousCapture_;
    }
    // The address is held in current(), so the object must stay where it was built.
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    QStringList lines() const {
        QMutexLocker lock(&mutex_);
        return lines_;
    }
    bool contains(const QString& text) const { return indexOf(text) >= 0; }
    // Index of the first line that contains `text`, or -1.
    int indexOf(const QString& text) const {
        const QStringList all = lines();
        for (int i = 0; i < all.size(); ++i) {
            if (all[i].contains(text)) return i;
        }
        return -1;
    }
    // Counts lines, so a line that holds the text twice adds one.
    int count(const QString& text) const {
        int n = 0;
        for (const QString& line : lines()) n += line.contains(text) ? 1 : 0;
        return n;
    }
    QStringList startingWith(const QString& prefix) const {
        QStringList found;
        for (const QString& line : lines()) {
            if (line.startsWith(prefix)) found.append(line);
        }
        return found;
    }
    void clear() {
        QMutexLocker lock(&mutex_);
        lines_.clear();
    }

private:
    static ConsoleCapture*& current() {
        static ConsoleCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (ConsoleCapture* capture = current()) {
            {
                QMutexLocker lock(&capture->mutex_);
                // Only the text is kept; the type is dropped, so a warning and a debug line look
                // alike.
                capture->lines_.append(message);
            }
            if (capture->previousHandler_) capture->previousHandler_(type, context, message);
        }
    }

    mutable QMutex mutex_;
    QStringList lines_;
    ConsoleCapture* previousCapture_ = nullptr;
    QtMessageHandler previousHandler_ = nullptr;
};

}  // namespace norv::test
