/*
 * Starts a copy of the program in a home folder of its own and drives it from a test. Commands go
 * to its standard input as lines, and answers come back on its standard output, told from other
 * output by their first word. Windows are found and closed over a separate X connection, so a
 * close reaches the program as a window manager would send it. signIn waits for the window before
 * it sends anything, and closeWindow comes before waitForExit, which repeats the close request if
 * needed. killHard ends the program without warning.
 */
#include "tests/support/driven_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcessEnvironment>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "tests/support/program_copy.h"
#include "tests/support/wait.h"

namespace norv::test {
namespace {

constexpr int kAnswerTimeoutMs = 60000;
// Signing in, the notes' first load and the save before closing, all on a busy machine.
constexpr int kWindowTimeoutMs = 60000;
const QString kAccount = QStringLiteral("account ann@example.com password-1234");

// The answers the driver gives; everything else the program prints goes before them.
const QStringList& answerWords() {
    static const QStringList words{QStringLiteral("ok"),     QStringLiteral("error"),
                                   QStringLiteral("copy"),   QStringLiteral("dialog"),
                                   QStringLiteral("editor"), QStringLiteral("stored")};
    return words;
}

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// xcb replies are allocated with malloc and belong to the caller, so they are released with free;
// a null reply stays null and callers must test for it.
template <typename T>
XcbReply<T> owned(T* reply) {
    return XcbReply<T>(reply, &std::free);
}

// A connection of the test's own to the X server the program shows its window on.
class XConnection {
public:
    // A null display name means the DISPLAY variable, which the program inherits too. A failed
    // connection shows in isValid(), as xcb_connect does not return null.
    XConnection() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~XConnection() { xcb_disconnect(connection_); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool isValid() const { return xcb_connection_has_error(connection_) == 0; }
    xcb_connection_t* get() const { return connection_; }

    xcb_atom_t atom(const char* name) const {
        // The 0 creates the atom if the server does not know it yet; a failed request gives
        // XCB_ATOM_NONE.
        const auto reply = owned(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // The shown, managed top-level windows of the process `pid` (as it names itself in _NET_WM_PID).
    std::vector<xcb_window_t> shownWindowsOf(qint64 pid) const {
        std::vector<xcb_window_t> found;
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const auto tree =
            owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, screen->root), nullptr));
        if (!tree) return found;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const xcb_window_t window = children[i];
            const auto attributes = owned(xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, window), nullptr));
            // Menus and tool tips (override-redirect) are no windows the user closes.
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
                attributes->override_redirect)
                continue;
            // Asks for one 32-bit unit from offset 0. A window without the property gives a length
            // of 0 and is skipped below.
            const auto property = owned(xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                nullptr));
            if (!property || xcb_get_property_value_length(property.get()) != 4) continue;
            if (*static_cast<const uint32_t*>(xcb_get_property_value(property.get())) == pid)
                found.push_back(window);
        }
        return found;
    }

    // What a window manager sends when the user closes `window`: the program decides what happens.
    void askToClose(xcb_window_t window) const {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        // Checked: the answer comes once the server has handled the request. A connection closed right after
        // a plain send can be gone before the server reads the request, which it then drops: the close never
        // reaches the program.
        const xcb_void_cookie_t sent = xcb_send_event_checked(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                              reinterpret_cast<const char*>(&message));
        // The check returns null on success or an error that must be freed; free accepts both.
        std::free(xcb_request_check(connection_, sent));
    }

private:
    xcb_connection_t* connection_;
};

}  // namespace

ProgramHome::ProgramHome() {
    // Without a temporary folder no copy is made and program_ keeps its initial value.
    if (dir_.isValid()) program_ = installProgramCopy(dir_.path(), dir_.filePath(QStringLiteral("backend")));
}

QByteArray ProgramHome::preferencesOnDisk() const {
    QDirIterator files(dir_.filePath(QStringLiteral("config")), {QStringLiteral("preferences.json")},
                       QDir::Files, QDirIterator::Subdirectories);
    // The first match in the tree is taken. A missing file and an unreadable one both give empty
    // bytes, just as an empty file does.
    if (!files.hasNext()) return {};
    QFile file(files.next());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

DrivenProgram::DrivenProgram(const ProgramHome& home) {
    const QDir folder(home.path());
    // Starts from the test's own environment so that DISPLAY and the like carry over.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NORV_TEST_DRIVER"), QStringLiteral("1"));
    // The program loads a drawing page ahead; tests run as root in containers, where the web engine's
    // sandbox refuses to start.
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), home.path());
    // preferencesOnDisk() searches this same "config" folder, so the two names must agree.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    process_.setProcessEnvironment(environment);
    // Error output goes straight to the test's console; only standard output is left for ask() to
    // read.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Returns without waiting for the start, so a program that fails to start shows up in later
    // calls.
    process_.start(home.program(), {});
}

DrivenProgram::~DrivenProgram() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(10000);
}

QString DrivenProgram::ask(const QString& command) {
    process_.write((command + QStringLiteral("\n")).toUtf8());
    QString line;
    const bool answered = waitUntil(
        [&] {
            // Lines that begin with no answer word are dropped. Reading stops at the first answer,
            // so later lines stay buffered for the next call. From "loading" and then "ok note
            // 42", the result is "ok note 42".
            while (process_.canReadLine()) {
                const QString next = QString::fromUtf8(process_.readLine()).trimmed();
                if (answerWords().contains(next.section(QLatin1Char(' '), 0, 0))) {
                    line = next;
                    return true;
                }
            }
            return false;
        },
        kAnswerTimeoutMs);
    return answered ? line : QString();
}

bool DrivenProgram::waitForWindow() {
    const XConnection x;
    if (!x.isValid()) return false;
    const qint64 pid = process_.processId();
    return waitUntil([&] { return !x.shownWindowsOf(pid).empty(); }, kWindowTimeoutMs);
}

bool DrivenProgram::closeWindow() {
    const XConnection x;
    if (!x.isValid()) return false;
    const std::vector<xcb_window_t> windows = x.shownWindowsOf(process_.processId());
    // With no window or several it would be unclear which to close, so nothing is sent.
    if (windows.size() != 1) return false;
    x.askToClose(windows.front());
    closeAsked_ = true;
    return true;
}

bool DrivenProgram::waitForExit() {
    const auto ended = [&] { return process_.state() == QProcess::NotRunning; };
    // Longer than the program waits for its save before it closes anyway.
    constexpr int kAskAgainMs = 15000;
    bool exited = false;
    // At most four waits of 15 seconds, 60 in all. After a wait without an exit the close is asked
    // for again, provided closeWindow() asked before and exactly one window is shown.
    for (int waited = 0; waited < kWindowTimeoutMs && !exited; waited += kAskAgainMs) {
        exited = waitUntil(ended, kAskAgainMs);
        if (!exited && closeAsked_) {
            const XConnection x;
            const std::vector<xcb_window_t> windows =
                x.isValid() ? x.shownWindowsOf(process_.processId()) : std::vector<xcb_window_t>();
            if (windows.size() == 1) x.askToClose(windows.front());
        }
    }
    // A program ended by a signal counts as a crash exit, so after killHard() this is false.
    return exited && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

void DrivenProgram::killHard() {
    ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
    // SIGKILL cannot be handled, so the program gets no chance to save. Waiting here lets QProcess
    // notice the end.
    process_.waitForFinished(10000);
}

bool DrivenProgram::signIn() {
    if (!waitForWindow()) {
        ADD_FAILURE() << "the program's window never came up";
        return false;
    }
    const QString answer = ask(kAccount);
    if (answer == QStringLiteral("ok account")) return true;
    ADD_FAILURE() << "signing in answered: " << answer.toStdString();
    return false;
}

std::optional<QString> DrivenProgram::openNewNote(const QString& title) {
    const QString created = ask(QStringLiteral("note ") + title);
    if (!created.startsWith(QStringLiteral("ok note "))) {
        ADD_FAILURE() << "creating the note answered: " << created.toStdString();
        return std::nullopt;
    }
    // Fields are counted from 0, so "ok note 42" gives "42", with everything after the second
    // space kept.
    const QString noteId = created.section(QLatin1Char(' '), 2);
    const QString opened = ask(QStringLiteral("open ") + noteId);
    if (opened != QStringLiteral("ok open")) {
        ADD_FAILURE() << "opening the note answered: " << opened.toStdString();
        return std::nullopt;
    }
    return noteId;
}

bool DrivenProgram::type(const QString& text) {
    const QString typed = ask(QStringLiteral("type ") + text);
    if (typed == QStringLiteral("ok type")) return true;
    // After a timeout nothing follows the colon, since ask() then returns a null string.
    ADD_FAILURE() << "typing answered: " << typed.toStdString();
    return false;
}

}  // namespace norv::test
