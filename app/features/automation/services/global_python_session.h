#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include "platform/python/python_session.h"

namespace app {

// The scenario screen's persistent session: started lazily from the shared environment, its failures
// worded as the run loop shows them.
class GlobalPythonSession : public QObject {
    Q_OBJECT
public:
    explicit GlobalPythonSession(QObject* parent = nullptr);

    bool isReady() const { return session_.isReady(); }
    norv::python::PythonSession& session() { return session_; }

    // Starts the process unless it is ready; never throws (a failure is logged and leaves it not ready).
    QCoro::Task<> start();
    // Runs `code`; throws std::runtime_error "Failed to start global Python session" or
    // "Global execution error: " + the cause.
    QCoro::Task<norv::python::SessionResult> execute(QString code);
    // Deletes the user's names from the namespace (the process and its modules stay).
    QCoro::Task<> clearVariables();
    QCoro::Task<> close();

signals:
    void readyChanged(bool ready);

private:
    norv::python::PythonSession session_;
};

}  // namespace app
