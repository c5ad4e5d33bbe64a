#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

namespace app {

// The one Python virtual environment every Python child of the application runs from, in
// $HOME/.venvs/venv_shared_environment. One object per preparation.
class VirtualEnvironment {
public:
    VirtualEnvironment();

    QString name() const { return QStringLiteral("shared_environment"); }
    QString directory() const { return directory_; }
    bool isReady() const { return ready_; }

    // Reuses the folder when it holds a virtual environment, else creates one with the interpreter found on
    // PATH (an argument vector, no shell). Throws when the creation fails (with its standard error) and
    // when something other than a virtual environment is in the folder's place: nothing then falls back to
    // the system's interpreter.
    QCoro::Task<> create();
    QCoro::Task<bool> exists() const;
    // The environment map of every child: the map itself once prepared, a copy of the process environment
    // before. Logs only its VIRTUAL_ENV and PATH (it can hold provider keys).
    QProcessEnvironment getEnvironment() const;
    // The interpreter and pip inside the environment; before it is ready, the interpreter found on PATH and
    // "pip3".
    QCoro::Task<QString> getPythonExecutablePath();
    QCoro::Task<QString> getPipPath();
    // Deletes the folder when it is a virtual environment (pyvenv.cfg, not a symbolic link); anything else
    // is left where it is.
    QCoro::Task<> cleanup();

    // Whether `folder` is a virtual environment this code may reuse or delete.
    static bool isVirtualEnvironmentFolder(const QString& folder);

private:
    QString detectPythonPath();
    void setupEnvironmentVariables();
    QCoro::Task<> verifyEnvironment();
    QString binPath() const { return directory_ + QStringLiteral("/bin"); }

    QString directory_;
    std::optional<QProcessEnvironment> environment_;
    QString detectedPython_;
    bool ready_ = false;
};

// A notice that a preparation or a deletion has ended.
class VirtualEnvironmentSignal : public QObject {
    Q_OBJECT
signals:
    void done();
};

// The process-wide keeper of the shared environment: prepares it on first use, one preparation at a time
// (every caller waits for the one under way), installs packages into it, and deletes it on clean-up once no
// child uses it any more (a preparation that comes first cancels the deletion).
class VirtualEnvironmentManager {
public:
    static VirtualEnvironmentManager& instance();

    QCoro::Task<std::shared_ptr<VirtualEnvironment>> getVirtualEnvironment();
    QCoro::Task<QString> getPythonPath();
    // Throws "Failed to install <package>: <pip's standard error>".
    QCoro::Task<> installPackage(QString packageName);
    QCoro::Task<> cleanup();

    bool isPrepared() const { return prepared_; }

private:
    struct Operation {
        bool finished = false;
        std::exception_ptr error;
        std::shared_ptr<VirtualEnvironment> environment;
        VirtualEnvironmentSignal signal;
    };

    QCoro::Task<std::shared_ptr<VirtualEnvironment>> prepare();

    std::shared_ptr<VirtualEnvironment> current_;
    QString pythonPath_;
    bool prepared_ = false;
    std::shared_ptr<Operation> preparing_;
    std::shared_ptr<Operation> deleting_;
    // Moved on by every preparation; a clean-up that finds it moved on while it waited is cancelled.
    quint64 generation_ = 0;
};

}  // namespace app
