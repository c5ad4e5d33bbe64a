#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace norv::test {

// The built program, installed in a fresh home folder with its embedded backend there (see
// installProgramCopy). Every start of it on the same home sees what the last one left.
class ProgramHome {
public:
    ProgramHome();

    // False when the folder or the program's copy could not be made.
    bool isValid() const { return !program_.isEmpty(); }
    QString path() const { return dir_.path(); }
    const QString& program() const { return program_; }
    // The preferences file as the program left it in its configuration folder; empty when there is none.
    QByteArray preferencesOnDisk() const;

private:
    QTemporaryDir dir_;
    QString program_;
};

// The program running on a home of its own, driven through its test commands (NORV_TEST_DRIVER): one
// command a line on its input, one answer a line on its output. Its window is on the X server the test
// runs on; a program still running when this goes is killed.
class DrivenProgram {
public:
    explicit DrivenProgram(const ProgramHome& home);
    ~DrivenProgram();

    DrivenProgram(const DrivenProgram&) = delete;
    DrivenProgram& operator=(const DrivenProgram&) = delete;

    // Sends `command` and gives the answer line (escaped line breaks as "\n"), or "" when none came.
    QString ask(const QString& command);

    // Waits until the program's main window is on the screen; false when it never came.
    bool waitForWindow();
    // Asks the program's main window to close, as the window manager does when the user closes it.
    bool closeWindow();
    // Waits until the program has ended by itself; true when it exited normally with status 0. After
    // closeWindow, a window still shown long after the bounded save before closing is asked again, as a
    // user clicks again when a click went unanswered: a close request can be lost while the web engine
    // starts up inside the program.
    bool waitForExit();

    void killHard();
    bool crashed() const { return process_.exitStatus() == QProcess::CrashExit; }

    // What every scenario starts with, each step false (and recorded as a test failure) when it failed.
    // The window up and the test account signed in (created at the first start): the notes are shown.
    bool signIn();
    // A new note titled `title` created and opened; gives its id.
    std::optional<QString> openNewNote(const QString& title);
    // `text` typed at the end of the open note.
    bool type(const QString& text);

private:
    QProcess process_;
    bool closeAsked_ = false;
};

}  // namespace norv::test
