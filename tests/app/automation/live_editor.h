#pragma once

#include <QDir>
#include <QList>
#include <QObject>
#include <QTemporaryDir>

#include "app/features/automation/services/virtual_environment.h"
#include "app/features/automation/views/custom_script_edit_panel/code_cell.h"
#include "app/features/automation/views/custom_script_edit_panel/custom_script_edit_panel.h"
#include "tests/app/automation/python_home.h"
#include "tests/support/await_task.h"

namespace app::fixture {

// The test program's shared environment, made once, so that a shown cell editor starts its python3 session.
inline void prepareSharedEnvironment() {
    static const bool prepared = [] {
        PythonHome::instance();
        norv::test::wait(VirtualEnvironmentManager::instance().getVirtualEnvironment(), 300000);
        return true;
    }();
    (void)prepared;
}

// Every end an editor raises on its result stream.
struct RaisedResults {
    explicit RaisedResults(CustomScriptEditPanel* panel) {
        QObject::connect(panel->executionResultStream(), &ExecutionResultStream::raised,
                         panel->executionResultStream(),
                         [this](const ExecutionResult& result) { results.append(result); });
    }
    QList<ExecutionResult> results;
};

// A folder of its own for the editor's detached runs (they make their run folders under TMPDIR), so that
// what a test finds there is its own.
class RunFolder {
public:
    RunFolder() : before_(qgetenv("TMPDIR")) { qputenv("TMPDIR", folder_.path().toUtf8()); }
    ~RunFolder() { qputenv("TMPDIR", before_); }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    QString path() const { return folder_.path(); }
    QStringList runFolders() const {
        return QDir(folder_.path()).entryList({QStringLiteral("norvendale_cell_*")}, QDir::Dirs);
    }

private:
    QTemporaryDir folder_;
    QByteArray before_;
};

}  // namespace app::fixture
