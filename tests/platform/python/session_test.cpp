/*
 * Drives a PythonSession against a real interpreter process and checks what its callers rely on:
 * what a request returns, when it fails, and what becomes of the process behind it. Code goes in
 * through execute(), whose task gives a SessionResult with the output and the Python error as
 * data, or throws SessionError when the request itself is lost to an exit, a time limit or a
 * close. Tests on time limits put a FakeClock in place and advance it by hand, while those on
 * endless code use short real limits. The scripts that list and clear variables run as ordinary
 * requests in the user's namespace, and their replies are compared with Python's own text for the
 * same values.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <map>

#include "platform/async/fake_clock.h"
#include "platform/python/logged_lines.h"
#include "platform/python/python_scripts.h"
#include "platform/python/python_session.h"
#include "platform/python/variables_reply.h"
#include "tests/platform/python/python_test_support.h"
#include "tests/support/await_task.h"
#include "tests/support/wait.h"

namespace norv::python {
namespace {

using fixture::alive;
using fixture::launcher;
using norv::test::wait;
using norv::test::waitUntil;

// GoogleTest builds a new fixture object for each test, so each one has its own interpreter
// process and an empty namespace, and no names or open requests pass from one test to the next.
class Session : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs requests on a
    // session that did not start. The start happens before the body, and so before a body can
    // install its FakeClock.
    void SetUp() override {
        ASSERT_TRUE(wait(session.start(launcher()))) << session.lastStartError().toStdString();
    }
    void TearDown() override { wait(session.close()); }

    // A Python exception comes back in the result's error field. A SessionError is thrown out of
    // here instead, so tests that expect one keep the task and wait for it inside EXPECT_THROW or
    // a try block.
    SessionResult run(const QString& code) { return wait(session.execute(code)); }

    // Only the ready time-out differs from the defaults. The limit on a request stays the default
    // one, which the time-out test below depends on.
    PythonSession session{fixture::patientOptions()};
};

TEST_F(Session, KeepsItsNamespaceBetweenRequests) {
    EXPECT_EQ(run("x = 1").output, "");
    const SessionResult printed = run("print(x)");
    EXPECT_EQ(printed.output, "1\n");
    EXPECT_EQ(printed.error, "");
    // Output of nothing but white space is given as empty, its line end included, whereas the
    // printed 1 above keeps its line end.
    EXPECT_EQ(run("print('   ')").output, "");
}

TEST_F(Session, ReportsTheUsersErrorAsDataWithItsTracebackAndKeepsWhatWasPrinted) {
    const SessionResult result =
        run("import json\ndef inner():\n    json.loads('{')\nprint('before')\ninner()");
    EXPECT_EQ(result.output, "before\n");
    const QString error = result.error;
    // The exception's message comes first, ahead of the traceback, so that a reader of the first
    // line alone knows what failed. The standard form with the exception's type closes the text.
    EXPECT_TRUE(
        error.startsWith("Error: Expecting property name enclosed in double quotes: line 1 column 2 (char "
                         "1)\nTraceback (most recent call last):\n"))
        << error.toStdString();
    // The user's frames, with their lines; none of the session's own or of the library's.
    EXPECT_TRUE(error.contains("line 5, in <module>\n    inner()\n")) << error.toStdString();
    EXPECT_TRUE(error.contains("line 3, in inner\n    json.loads('{')\n")) << error.toStdString();
    // A frame inside the library would show a path through its json folder, and code compiled
    // without a name of its own would show as <string>.
    EXPECT_FALSE(error.contains("json/")) << error.toStdString();
    EXPECT_FALSE(error.contains("<string>")) << error.toStdString();
    EXPECT_TRUE(
        error.endsWith("json.decoder.JSONDecodeError: Expecting property name enclosed in double quotes: "
                       "line 1 column 2 (char 1)"))
        << error.toStdString();
    // An exception ends only its own request; the same process takes the next one.
    EXPECT_EQ(run("print(2)").output, "2\n");
    // A syntax error has no frame of the user's, only its place.
    const QString syntax = run("x = (").error;
    // The compiler rejects the text before any of it runs, so there is no call stack to show.
    EXPECT_TRUE(syntax.startsWith("Error: ")) << syntax.toStdString();
    EXPECT_FALSE(syntax.contains("Traceback")) << syntax.toStdString();
    EXPECT_TRUE(syntax.contains("SyntaxError")) << syntax.toStdString();
}

TEST_F(Session, CarriesKoreanTextUnchanged) {
    EXPECT_EQ(run("print('안녕하세요, 세계')").output, QString::fromUtf8("안녕하세요, 세계\n"));
    const QString error = run("raise RuntimeError('실패')").error;
    EXPECT_TRUE(error.startsWith(QString::fromUtf8("Error: 실패\n"))) << error.toStdString();
    EXPECT_TRUE(error.endsWith(QString::fromUtf8("RuntimeError: 실패"))) << error.toStdString();
}

TEST_F(Session, ALargeOutputArrivesWholeAndInOrderWithTheRequestsAfterIt) {
    // Far past the length from which a reply line is decoded away from the event loop.
    auto large = session.execute("for i in range(20000):\n    print('줄', i)");
    // Sent before the first reply has been awaited, so both are outstanding together. If the long
    // reply were decoded elsewhere while the short one was handled at once, the second could
    // overtake the first or be matched to the wrong request.
    auto next = session.execute("print('next')");
    QString expected;
    for (int i = 0; i < 20000; ++i) expected += QString::fromUtf8("줄 %1\n").arg(i);
    EXPECT_EQ(wait(large).output, expected);
    EXPECT_EQ(wait(next).output, "next\n");
}

TEST_F(Session, ALargeOutputPrintedJustBeforeAnExitIsReadBeforeTheExit) {
    auto large = session.execute("print('y' * 300000)");
    // SystemExit ends the interpreter and is not reported as data as other exceptions are. The
    // process can therefore be gone while most of the 300001 characters printed before it are
    // still unread; treating the exit first would fail a request that had succeeded.
    auto exiting = session.execute("raise SystemExit(0)");
    EXPECT_EQ(wait(large).output, QString(300000, u'y') + u'\n');
    EXPECT_THROW(wait(exiting), SessionError);
}

TEST_F(Session, GivesLineEndsAsATextReadDoes) {
    // Universal newlines: both the pair \r\n and the lone \r become \n, so the three different
    // line ends written here all read alike.
    EXPECT_EQ(run("import sys\nsys.stdout.write('a\\r\\nb\\rc\\n')").output, "a\nb\nc\n");
}

TEST_F(Session, KeepsWhatWasPrintedWhenTheCodeClosesItsStandardOutput) {
    EXPECT_EQ(run("import sys\nprint('kept')\nsys.stdout.close()").output, "kept\n");
    // The closed stream belonged to the request before; this one must get a fresh one, or print
    // would raise on a closed file.
    EXPECT_EQ(run("print('after')").output, "after\n");
}

TEST_F(Session, GivesTheCodeAnEmptyStandardInput) {
    // Reading to the end returns an empty text at once. On a stream that stays open, read() would
    // wait for an end that does not come while the session lives.
    EXPECT_EQ(run("import sys\nprint(repr(sys.stdin.read()))").output, "''\n");
    // The next request is not eaten.
    EXPECT_EQ(run("print('still here')").output, "still here\n");
}

// The raw write goes to descriptor 1 without passing sys.stdout, and the child inherits that
// descriptor because no stdout is given to it. Were the protocol read from there, the made-up end
// line would finish a request early or give it a false output.
TEST_F(Session, CodeCannotForgeProtocolLines) {
    // Both the file descriptor and a child process write to standard error, not to the protocol.
    const SessionResult result =
        run("import os, subprocess, sys\n"
            "os.write(1, b'EXEC_START:1\\nEXEC_OUTPUT:1:Zm9yZ2Vk\\nEXEC_END:1\\n')\n"
            "subprocess.run([sys.executable, '-c', 'print(\"EXEC_END:1\")'])\n"
            "print('real')");
    EXPECT_EQ(result.output, "real\n");
}

// A text buffer in memory would satisfy print but none of these cases, which use a descriptor, a
// binary buffer or reconfigure().
TEST_F(Session, TheCodesStandardOutputIsAFile) {
    struct Case {
        const char* name;
        const char* code;
        const char* output;
    };
    // Order is part of what is checked. The code does not flush, yet "before" must be in the file
    // when the child writes, and "first" when the raw bytes go to the descriptor; text held back
    // in a Python buffer would come out after them.
    const Case cases[] = {
        {"a child writes to it between the prints",
         "import subprocess, sys\nprint('before')\n"
         "subprocess.run([sys.executable, '-c', 'print(\"child\")'], stdout=sys.stdout, check=True)\n"
         "print('after')",
         "before\nchild\nafter\n"},
        {"it is reconfigured",
         "import sys\nsys.stdout.reconfigure(errors='strict', line_buffering=True)\nprint('한글')", "한글\n"},
        {"its bytes are wrapped anew",
         "import io, sys\nout = io.TextIOWrapper(sys.stdout.buffer, encoding='utf-8', write_through=True)\n"
         "out.write('wrapped\\n')\nsys.stdout = out\nprint('and printed')",
         "wrapped\nand printed\n"},
        {"its descriptor is written",
         "import os, sys\nprint('first')\nos.write(sys.stdout.fileno(), b'raw\\n')", "first\nraw\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SessionResult result = run(QString::fromUtf8(c.code));
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.output, QString::fromUtf8(c.output));
    }
    // The session's own standard output is back for the next request.
    EXPECT_EQ(run("print('next')").output, "next\n");
}

TEST_F(Session, TheHeadOfWhatTheCodeWritesToStandardErrorIsLoggedAndTheRestCounted) {
    QStringList logged;
    SessionOptions options = fixture::patientOptions();
    // The callback holds a reference to the list, which is declared before the session and so is
    // destroyed after it; lines logged while the session goes down still have somewhere to go.
    options.log = [&logged](const QString& line) { logged.append(line); };
    // A second session is needed because the fixture's has no log callback. TearDown does not know
    // of it, so the test closes it itself at the end.
    PythonSession logging(options);
    ASSERT_TRUE(wait(logging.start(launcher())));
    struct Case {
        const char* name;
        const char* code;
    };
    // Each writes 5000 lines, "w0" to "w4999".
    const Case cases[] = {
        {"the code", "import sys\nfor i in range(5000):\n    sys.stderr.write('w%d\\n' % i)"},
        {"its descriptor 1", "import os\nos.write(1, ''.join('w%d\\n' % i for i in range(5000)).encode())"},
        {"a child",
         "import subprocess, sys\nsubprocess.run([sys.executable, '-c', "
         "'for i in range(5000): print(\"w%d\" % i)'], check=True)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Again and again: what a request wrote counts for it alone, however far the session's reader of the
        // pipe is behind when the request ends.
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(round);
            // Lines of the round before must go, or the check for the count line would be met by
            // the old one.
            logged.clear();
            EXPECT_EQ(wait(logging.execute(QString::fromUtf8(c.code))).output, "");
            // The count leaves the process before the end of the request, on another stream: it may be read
            // after the end line.
            ASSERT_TRUE(waitUntil([&] {
                // An empty request writes nothing to standard error, so repeating it while waiting
                // adds no line to the 101 counted below.
                wait(logging.execute("pass"));
                return !logged.filter("more lines").isEmpty();
            }));
            // The session may log lines of other kinds, so only those passed on from standard
            // error are counted: the first 100 lines written and one line with the count of the
            // rest.
            const QStringList lines = logged.filter(QRegularExpression("^Python stderr: "));
            ASSERT_EQ(lines.size(), 101) << lines.join('\n').right(500).toStdString();
            EXPECT_EQ(lines.first(), "Python stderr: w0");
            EXPECT_EQ(lines.value(99), "Python stderr: w99");
            // All 5000 lines take 10*3 + 90*4 + 900*5 + 4000*6 = 28890 bytes with their line ends.
            // The 100 passed on take 30 + 360 = 390, which leaves 4900 lines and 28500 bytes.
            EXPECT_TRUE(lines.last().startsWith(
                "Python stderr: ... 4900 more lines (28500 bytes) of standard error were not passed on"))
                << lines.last().toStdString();
        }
    }
    // A later request has a beginning of its own.
    logged.clear();
    // The limit of 100 lines starts anew with a request. If it held for the whole session, this
    // line would only be counted, since the earlier requests used it up.
    wait(logging.execute("import sys\nprint('later', file=sys.stderr)"));
    EXPECT_TRUE(waitUntil([&] { return logged.contains("Python stderr: later"); }));
    wait(logging.close());
}

// The fake clock is never advanced, so the failure can only come from noticing the exit, not from
// the request's time limit.
TEST_F(Session, AnExitOfTheProcessFailsThePendingRequestAtOnce) {
    FakeClock clock;
    ScopedClock scoped(clock);
    auto exiting = session.execute("raise SystemExit(3)");
    try {
        wait(exiting);
        FAIL() << "the request did not fail";
    } catch (const SessionError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains("exit code 3")) << error.what();
    }
    EXPECT_FALSE(session.isReady());
    EXPECT_EQ(clock.pendingCount(), 0) << "the time limit is cancelled with the request";
}

TEST_F(Session, AKilledProcessIsFollowedByANewOne) {
    const qint64 first = session.processId();
    // The long sleep keeps the request open, so the kill strikes while a caller is waiting and not
    // between requests.
    auto pending = session.execute("import time\ntime.sleep(600)");
    ::kill(pid_t(first), SIGKILL);
    EXPECT_THROW(wait(pending), SessionError);
    EXPECT_FALSE(session.isReady());
    // A session without a process refuses a request; it does not start an interpreter by itself.
    // The caller has to call start() again, on the same object.
    EXPECT_THROW(wait(session.execute("print(1)")), SessionError);
    ASSERT_TRUE(wait(session.start(launcher())));
    EXPECT_NE(session.processId(), first);
    EXPECT_EQ(run("print(5)").output, "5\n");
}

TEST_F(Session, ARequestPastItsTimeLimitFailsAndItsProcessIsStopped) {
    FakeClock clock;
    ScopedClock scoped(clock);
    const qint64 first = session.processId();
    // Sets a name that would still be found below if the old process, or its namespace, lived on.
    run("kept = 1");
    auto slow = session.execute("import time\ntime.sleep(600)");
    // The limit is 30 seconds. One second short of it the request must still be open, and the next
    // second must end it, so the two steps pin the limit from both sides.
    clock.advance(std::chrono::seconds(29));
    ASSERT_FALSE(slow.isReady());
    clock.advance(std::chrono::seconds(1));
    try {
        wait(slow);
        FAIL() << "the request did not time out";
    } catch (const SessionError& error) {
        // The whole message is compared, because it also tells the user that the time-out costs
        // them the session's state.
        EXPECT_EQ(QString::fromUtf8(error.what()), "Execution timeout" + PythonSession::timeoutRestartNote());
    }
    EXPECT_FALSE(session.isReady());
    // The request fails without waiting for the process to end, so its death is awaited
    // separately.
    EXPECT_TRUE(waitUntil([&] { return !alive(first); }));
    // The next start is a new process, without the earlier names.
    ASSERT_TRUE(wait(session.start(launcher())));
    EXPECT_NE(session.processId(), first);
    EXPECT_TRUE(run("print(kept)").error.contains("name 'kept' is not defined"));
}

// An endless loop and an endless print, with a short time limit and a small output cap.
class SessionBounds : public ::testing::Test {
protected:
    // Static because the initializer of the session member calls it while the fixture object is
    // still being built. These limits run on the real clock, since endless code has to use up real
    // time.
    static SessionOptions boundedOptions() {
        SessionOptions options = fixture::patientOptions();
        options.requestTimeout = std::chrono::seconds(2);
        options.keptOutput = 1000;
        return options;
    }
    void SetUp() override { ASSERT_TRUE(wait(session.start(launcher()))); }
    void TearDown() override { wait(session.close()); }

    PythonSession session{boundedOptions()};
};

// The child gets a session of its own through start_new_session, which takes it out of the
// interpreter's process group. A signal to that group would miss it, so stopping what the code
// started needs more than that.
TEST_F(SessionBounds, AnEndlessLoopIsStoppedAtTheTimeLimitWithWhatItStarted) {
    const qint64 first = session.processId();
    QTemporaryDir scratch;
    const QString pidFile = scratch.filePath("child");
    // The request never returns any output, so the child's id leaves through a file. CPython
    // closes and flushes that file as soon as the statement ends, because nothing else refers to
    // it, so the id is on disk before the loop begins.
    auto looping = session.execute(
        "import subprocess, sys\n"
        "child = subprocess.Popen([sys.executable, '-c', 'import time; time.sleep(600)'], "
        "start_new_session=True)\n"
        "open(" +
        QString("'%1'").arg(pidFile) +
        ", 'w').write(str(child.pid))\n"
        "while True:\n    pass");
    EXPECT_THROW(wait(looping, 60000), SessionError);
    EXPECT_FALSE(session.isReady());
    EXPECT_TRUE(waitUntil([&] { return !alive(first); }));
    QFile written(pidFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const qint64 child = written.readAll().toLongLong();
    // An empty or unreadable number parses as 0, for which alive() is false; without this check
    // the next expectation would pass with no child looked at.
    ASSERT_GT(child, 0);
    EXPECT_TRUE(waitUntil([&] { return !alive(child); }));
    ASSERT_TRUE(wait(session.start(launcher())));
    EXPECT_EQ(wait(session.execute("print('fresh')")).output, "fresh\n");
}

TEST_F(SessionBounds, AFloodKeepsItsCapAndSaysHowMuchWasDropped) {
    const SessionResult result = wait(session.execute("for i in range(100000):\n    print('x' * 49)"));
    EXPECT_TRUE(result.output.startsWith(QString(49, u'x') + u'\n'));
    // The cap of 1000 applies to what was printed, and the remaining 100 leave room for the note
    // added after it.
    EXPECT_LE(result.output.size(), 1100);
    // 100000 lines of 49 characters and a line end make 5000000 bytes. The first 1000, exactly 20
    // lines, are kept, which leaves 4999000.
    EXPECT_TRUE(result.output.endsWith("[output cut: 4999000 more bytes were printed and not kept]\n"))
        << result.output.right(100).toStdString();
    // An endless one ends at the time limit, and the folder it printed into goes with its process.
    const qint64 pid = session.processId();
    auto flooding = session.execute("while True:\n    print('y' * 1000)");
    EXPECT_THROW(wait(flooding, 60000), SessionError);
    EXPECT_TRUE(waitUntil([&] { return !alive(pid); }));
    // The registry is one instance for the whole test program, so an empty list also means that no
    // earlier session left a process registered.
    EXPECT_TRUE(waitUntil([&] { return ProcessRegistry::instance().children().empty(); }));
}

TEST_F(SessionBounds, AChildOnTheCodesStandardOutputKeepsTheCapAndDoesNotHoldTheRequest) {
    const SessionResult flood = wait(session.execute(
        "import subprocess, sys\n"
        "subprocess.run([sys.executable, '-c', 'import sys; sys.stdout.write(\"x\" * 100000)'], "
        "stdout=sys.stdout, check=True)"));
    // The cut falls in the middle of the child's single long line, so a line end is put before the
    // note. In the flood above the kept part already ended with one. The child's 100000 bytes
    // count towards the cap as the code's own do, which leaves 99000.
    EXPECT_TRUE(flood.output.startsWith(QString(1000, u'x') + u'\n')) << flood.output.left(100).toStdString();
    EXPECT_TRUE(flood.output.endsWith("[output cut: 99000 more bytes were printed and not kept]\n"))
        << flood.output.right(100).toStdString();
    // A child that keeps the output open past the request: the request still ends (within the 2 s limit).
    const SessionResult held = wait(session.execute(
        "import subprocess, sys\n"
        "child = subprocess.Popen([sys.executable, '-c', 'import time; time.sleep(60)'], stdout=sys.stdout)\n"
        "print('done')"));
    EXPECT_EQ(held.output, "done\n");
    // The name child is still in the namespace, so the code can stop the process itself; that it
    // held the earlier output does not disturb this request's.
    EXPECT_EQ(wait(session.execute("child.kill()\nprint('next')")).output, "next\n");
}

// Both requests are open at once. Ids made from the time alone would be equal here, and the
// replies could not be told apart.
TEST_F(Session, RequestIdsAreUniqueWithinOneMillisecond) {
    FakeClock clock;  // time stands still: every id is taken in the same millisecond
    ScopedClock scoped(clock);
    auto first = session.execute("print('a')");
    auto second = session.execute("print('b')");
    EXPECT_EQ(wait(first).output, "a\n");
    EXPECT_EQ(wait(second).output, "b\n");
}

TEST_F(Session, TheClearScriptRemovesUserNamesOnly) {
    run("import json\nvalue = 1\n_hidden = 2\ndef f():\n    return 3");
    // Despite the wording of this message the process goes on; the checks that follow find both a
    // name and a loaded module from before.
    EXPECT_EQ(run(clearVariablesScript()).output, "Python session restarted. All user variables cleared.\n");
    // A leading underscore keeps a name from being cleared. Helper names in the tests below use
    // the same form.
    EXPECT_EQ(run("print(_hidden)").output, "2\n");
    EXPECT_EQ(run("print('value' in globals(), 'f' in globals(), 'json' in globals())").output,
              "False False False\n");
    // Only the name json was removed from the namespace. The module stays loaded, so importing it
    // again is cheap.
    EXPECT_EQ(run("import sys\nprint('json' in sys.modules)").output, "True\n");
}

TEST_F(Session, TheVariablesScriptLeavesTheUsersNamesAlone) {
    // The names value, name and json are ones a listing script might well use for itself. If it
    // worked in the user's namespace without care, it would overwrite them or list its own.
    run("n = 5\nvalue = 'mine'\nname = [1]\njson = {'k': '한'}\nlong = 'x' * 150\nimport os as operating\n"
        "def f():\n    pass\nclass C:\n    pass\nc = C()");
    const SessionResult reply = run(listVariablesScript());
    ASSERT_EQ(reply.error, "");
    QString error;
    const auto variables = readVariablesReply(reply.output.trimmed(), &error);
    ASSERT_TRUE(variables) << error.toStdString();
    QStringList names;
    for (const auto& variable : *variables) names << variable.name;
    // The order is that of definition. The function f, the class C and its instance c are left
    // out, so tests that want to see an object of a user's class in the listing put it inside a
    // list or a tuple.
    EXPECT_EQ(names, QStringList({"n", "value", "name", "json", "long", "operating"}));
    EXPECT_EQ((*variables)[0].value, "5");
    EXPECT_EQ((*variables)[0].type, "int");
    EXPECT_EQ((*variables)[3].value, QString::fromUtf8("{'k': '한'}"));
    // A text is shown without quotes, as str() gives it. Of 150 characters 97 are kept, and the
    // three dots bring it to 100.
    EXPECT_EQ((*variables)[4].value, QString(97, 'x') + "...");
    EXPECT_EQ((*variables)[5].type, "module");
    // Read back after the listing to show that the values, and not just the names, are as they
    // were.
    EXPECT_EQ(run("print(value, name, json['k'])").output, QString::fromUtf8("mine [1] 한\n"));
}

// The variables listed, by name, from a reply.
std::map<QString, SessionVariable> listed(const SessionResult& reply) {
    // GoogleTest's fatal assertions cannot be used in a function that returns a value. After a
    // failure here the result is an empty map, so callers check that a name is present before they
    // use at().
    EXPECT_EQ(reply.error, "");
    QString error;
    const auto variables = readVariablesReply(reply.output.trimmed(), &error);
    EXPECT_TRUE(variables) << error.toStdString();
    // Sorted by name, so the order in which the session listed the variables is lost here.
    std::map<QString, SessionVariable> byName;
    if (variables)
        for (const SessionVariable& variable : *variables) byName[variable.name] = variable;
    return byName;
}

// Prints every listed name's str(), cut to 100 characters as the panel shows it, as one JSON object.
QString nativeTextsCode(const QStringList& names) {
    // Gives the reference text by the plain way, building the whole str() first and cutting it
    // after: 100 characters stay whole, 101 become 97 and three dots. Its own names start with an
    // underscore so that they do not replace a value being read. The names are pasted in as quoted
    // literals, and at least one is needed, since an empty list would look up the empty name and
    // fail.
    return "import json as _json\n"
           "def _cut(_value):\n"
           "    try:\n"
           "        _text = str(_value)\n"
           "    except Exception:\n"
           "        return '<unprintable>'\n"
           "    return _text if len(_text) <= 100 else _text[:97] + '...'\n"
           "print(_json.dumps({_n: _cut(globals()[_n]) for _n in " +
           QString("['%1']").arg(names.join("', '")) + "}, ensure_ascii=False))";
}

// Values picked for where a text built piece by piece can go astray: lengths of 100 and 101 around
// the cut, containers that hold themselves, empty ones and single-item tuples. A late quote
// matters as well: in raw_quote the apostrophe at index 200 makes Python open the text with a
// double quote, so the very first characters depend on one far past the cut. Where Python limits
// the digits of an int's text, 10 ** 5000 raises, and the listing must then show the same
// <unprintable> as the reference.
const char* kSmallValues =
    "import collections\n"
    "number = 5\nreal = 1.5\nnan = float('nan')\ncomplex_ = 1+2j\nnothing = None\nyes = True\nspan = "
    "range(5)\n"
    "long = 'x' * 150\nhundred = 'y' * 100\nhundred_one = 'y' * 101\nquote_late = 'a' * 200 + \"'\"\n"
    "both_quotes = 'a' * 200 + \"'\" + '\"'\nits = \"it's\"\nescapes = 'a\\nb\\t\\x00' * 50\n"
    "korean = '한글' * 80\nraw = b'ab' * 100\nraw_quote = b'a' * 200 + b\"'\"\nbuffer = bytearray(b'xy' * "
    "100)\n"
    "numbers = list(range(40))\nfew = list(range(30))\nnested = [[1, 2], [3, [4, 'five']], {'k': (1,)}]\n"
    "single = (1,)\nnone = ()\nmany = tuple(range(50))\ntable = {'a': 'b', 'c': [1, 2]}\n"
    "big_table = {i: str(i) for i in range(100)}\nsome = {1, 2, 3}\nno_set = set()\nfrozen = frozenset({1})\n"
    "no_frozen = frozenset()\nloop = [1]\nloop.append(loop)\nself_table = {'a': 1}\nself_table['me'] = "
    "self_table\n"
    "ring = ([],)\nring[0].append(ring)\nordered = collections.OrderedDict(a=1)\nordered['me'] = ordered\n"
    "long_ordered = collections.OrderedDict((i, i) for i in range(60))\n"
    "defaults = collections.defaultdict(list)\ndefaults['a'] = defaults\ndefaults['b'].append(1)\n"
    "queue = collections.deque([1, 'x'])\nqueue.append(queue)\nbounded = collections.deque(range(10), "
    "maxlen=12)\n"
    "long_queue = collections.deque(range(100))\nkeys = {'a': 1, 'b': 2}.keys()\n"
    "values = {'a': [1] * 50}.values()\nitems = {'a': 1, 'b': (2, 3)}.items()\n"
    "mixed = [b'x', bytearray(b'y'), 'z' * 200, \"q'\" * 60]\nhuge_number = [10 ** 5000]\nfloats = [0.1] * "
    "30\n"
    // Kinds whose text the listing builds as their own repr or str does, and objects of other kinds that
    // are small, which show their own text.
    "import array, dataclasses, datetime, decimal, fractions, types\n"
    "@dataclasses.dataclass\nclass Pair:\n    a: int\n    b: list\n    c: str = "
    "dataclasses.field(default='', repr=False)\n"
    "class Point:\n    def __init__(self, x, y):\n        self.x, self.y = x, y\n"
    "    def __repr__(self):\n        return f'Point({self.x}, {self.y})'\n"
    "class Slots:\n    __slots__ = ('a', '__b')\n    def __init__(self):\n        self.a, self.__b = 1, [2]\n"
    "    def __repr__(self):\n        return 'Slots!'\n"
    "Row = collections.namedtuple('Row', 'x y')\n"
    "pairs = [Pair(1, [2, 'three']), Pair(2, [])]\nspace = types.SimpleNamespace(a=1, b='x', c=[1, 2])\n"
    "inner_space = [types.SimpleNamespace(inner=types.SimpleNamespace(x=(1,)))]\n"
    "self_space = types.SimpleNamespace()\nself_space.me = self_space\n"
    "failure = ValueError('bad', 2)\nfailure_list = ValueError([1, 2])\nno_key = KeyError('k')\n"
    "no_file = OSError(2, 'No such file', 'f.txt')\nbare = RuntimeError()\n"
    "errors = [ValueError('x'), KeyError('k'), OSError(2, 'e', 'f'), RuntimeError()]\n"
    "proxy = types.MappingProxyType({'a': 1, 'b': [2]})\n"
    "arrays = [array.array('i', range(5)), array.array('u', \"a'b\"), array.array('d')]\n"
    "counters = [collections.Counter('abracadabra'), collections.Counter()]\n"
    "objects = [Row(1, 'y'), Point(3, 4), Slots()]\n"
    "wrapped = [collections.UserList([1, 2]), collections.UserDict(a=1), collections.UserString('s'), "
    "collections.ChainMap({1: 2}, {})]\n"
    "others = [datetime.date(2020, 1, 2), fractions.Fraction(1, 3), decimal.Decimal('1.5'), slice(1, None), "
    "Point(1, 2).__repr__, len]\n"
    "moment = datetime.datetime(2020, 1, 2, 3, 4)\n"
    "class Text(str):\n    pass\nclass Raw(bytes):\n    pass\n"
    "texts = [Text('ab' * 100 + \"'\"), Raw(b'q' * 200), Text(\"it's\")]\n";

TEST_F(Session, TheVariablesScriptShowsValuesAsTheirTextDoes) {
    ASSERT_EQ(run(kSmallValues).error, "");
    const auto variables = listed(run(listVariablesScript()));
    QStringList names;
    for (const auto& [name, variable] : variables) names << name;
    // The names come from the listing itself, so a variable it left out would not be compared. The
    // lower bound catches a listing that is empty or loses many.
    ASSERT_GE(names.size(), 45);
    const QJsonObject native = QJsonDocument::fromJson(run(nativeTextsCode(names)).output.toUtf8()).object();
    for (const auto& [name, variable] : variables) {
        // A name missing from the reference reads as an empty text here and so fails the
        // comparison, unless the listed value is empty too.
        EXPECT_EQ(variable.value, native.value(name).toString()) << name.toStdString();
    }
}

TEST_F(Session, TheVariablesScriptCutsLargeValuesWhileItBuildsThem) {
    // The list counted holds one object a million times, so it costs little memory, while its
    // counter tells how many elements were turned into text. Most names here hold values whose
    // full text would be very long; those with an underscore are helpers. The counter has 40000
    // entries, few enough that the listing still has to give them in the most-common order of
    // Counter's own repr.
    ASSERT_EQ(run("import collections\n"
                  "class _Counted:\n"
                  "    calls = 0\n"
                  "    def __repr__(self):\n"
                  "        _Counted.calls += 1\n"
                  "        return 'c'\n"
                  "counted = [_Counted()] * 1000000\n"
                  "numbers = [10 ** 6] * 2000000\n"
                  "text_inside = ['q' * 20000000 + \"'\"]\n"
                  "raw = b'z' * 20000000\n"
                  "buffer = bytearray(20000000)\n"
                  "table = {i: i for i in range(300000)}\n"
                  "keys = table.keys()\n"
                  "some = set(range(300000))\n"
                  "many = tuple(range(1000000))\n"
                  "queue = collections.deque(range(1000000))\n"
                  "ordered = collections.OrderedDict((i, i) for i in range(300000))\n"
                  "inner = [list(range(1000000))]\n"
                  // Kinds whose text is built of what they hold.
                  "import array, dataclasses, types\n"
                  "_million = list(range(1000000))\n"
                  "@dataclasses.dataclass\n"
                  "class _Held:\n"
                  "    items: list\n"
                  "_Row = collections.namedtuple('_Row', 'items')\n"
                  "held = [_Held(_million)]\n"
                  "row = [_Row(_million)]\n"
                  "numbers_array = [array.array('i', range(2000000))]\n"
                  "counter = [collections.Counter({i: i % 7 for i in range(40000)})]\n"
                  "space = types.SimpleNamespace(items=_million)\n"
                  "failure = ValueError(_million)\n"
                  "failures = [ValueError(_million, 2)]\n"
                  "proxy = types.MappingProxyType({'items': _million})\n"
                  "wrapped = [collections.UserList(_million), collections.ChainMap({'items': _million})]\n"
                  "method = [_Counted().__repr__, _Held(_million).__repr__]\n")
                  .error,
              "");
    const QStringList names = {"counted",  "numbers", "text_inside",   "raw",     "buffer",  "table",
                               "keys",     "some",    "many",          "queue",   "ordered", "inner",
                               "held",     "row",     "numbers_array", "counter", "space",   "failure",
                               "failures", "proxy",   "wrapped",       "method"};
    // Taken before tracing starts, because building these texts in full costs the very memory and
    // repr calls that the listing must avoid. The calls counter is set back to 0 afterwards for
    // the same reason.
    const QJsonObject native = QJsonDocument::fromJson(run(nativeTextsCode(names)).output.toUtf8()).object();
    // What the listing allocates at its peak, and how many elements it formats.
    ASSERT_EQ(run("import tracemalloc as _tracing\n_Counted.calls = 0\n_tracing.start()").error, "");
    const auto variables = listed(run(listVariablesScript()));
    // Index 1 is the peak since tracing began, not the amount in use now. print puts one space
    // between the two numbers, hence the split into two parts; the second keeps the line end and
    // is trimmed later.
    const QStringList spent =
        run("print(_tracing.get_traced_memory()[1], _Counted.calls)\n_tracing.stop()").output.split(' ');
    ASSERT_EQ(spent.size(), 2);
    // Whole texts took about 160 MB here; the request's own output plumbing takes about a megabyte.
    EXPECT_LT(spent[0].toLongLong(), 8 << 20);
    EXPECT_LT(spent[1].trimmed().toInt(), 1000);
    for (const QString& name : names) {
        ASSERT_TRUE(variables.count(name)) << name.toStdString();
        EXPECT_EQ(variables.at(name).value, native.value(name).toString()) << name.toStdString();
        // A length of exactly 100 shows that the value was really cut; a short text equal on both
        // sides would prove nothing about large ones.
        EXPECT_EQ(variables.at(name).value.size(), 100) << name.toStdString();
    }
}

// Values of kinds whose text is their own code's: shown by it only when they hold little, else by their
// attributes or elements, as far as the budget goes.
TEST_F(Session, TheVariablesScriptOutlinesLargeValuesOfOtherKindsWithoutTheirOwnText) {
    // These classes count the calls of their own repr, which would walk everything they hold.
    // _Sequence stores no elements at all and only computes them, so an outline has to ask for
    // them by index and stop early; list(self) would make two million.
    ASSERT_EQ(run("import collections\n"
                  "_calls = 0\n"
                  "def _count():\n"
                  "    global _calls\n"
                  "    _calls += 1\n"
                  "_million = list(range(1000000))\n"
                  "class _Box:\n"
                  "    def __init__(self, items):\n"
                  "        self.items = items\n"
                  "    def __repr__(self):\n"
                  "        _count()\n"
                  "        return 'Box(' + repr(self.items) + ')'\n"
                  "class _Slotted:\n"
                  "    __slots__ = ('items',)\n"
                  "    def __init__(self, items):\n"
                  "        self.items = items\n"
                  "    def __repr__(self):\n"
                  "        _count()\n"
                  "        return 'Slotted(' + repr(self.items) + ')'\n"
                  "class _Sequence:\n"
                  "    def __len__(self):\n"
                  "        return 2000000\n"
                  "    def __getitem__(self, at):\n"
                  "        if at >= len(self):\n"
                  "            raise IndexError(at)\n"
                  "        return at * 2\n"
                  "    def __repr__(self):\n"
                  "        _count()\n"
                  "        return repr(list(self))\n"
                  "boxes = [_Box(_million)]\n"
                  "slotted = (_Slotted(_million),)\n"
                  "sequence = [_Sequence()]\n"
                  "box_in_box = [_Box(_Box(_million))]\n"
                  "small_box = [_Box([1, 2])]\n"
                  "counter = [collections.Counter({i: 7 - i % 7 for i in range(300000)})]\n")
                  .error,
              "");
    // Tracing starts in a request of its own, after the values are built, so their memory is not
    // counted. No repr has run by then, so the call counter needs no reset.
    ASSERT_EQ(run("import tracemalloc as _tracing\n_tracing.start()").error, "");
    const auto variables = listed(run(listVariablesScript()));
    const QStringList spent =
        run("print(_tracing.get_traced_memory()[1], _calls)\n_tracing.stop()").output.split(' ');
    ASSERT_EQ(spent.size(), 2);
    EXPECT_LT(spent[0].toLongLong(), 8 << 20);
    // Only the small box's own text was asked for.
    EXPECT_EQ(spent[1].trimmed(), "1");
    const QString counting = "0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18";
    // Python's own text is no reference here, because an outline differs from it: the class name
    // with its attributes, _Box(items=[...]), where the object's repr would say Box([...]). Only
    // beginnings are given, as the place of the cut depends on the length of what comes before.
    // For the counter, 7 - i % 7 gives 7 to both 0 and 7, so sorting by count would put 7 straight
    // after 0.
    const std::map<QString, QString> beginnings = {
        {"boxes", "[_Box(items=[" + counting},
        {"slotted", "(_Slotted(items=[" + counting},
        {"sequence", "[_Sequence([0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20"},
        {"box_in_box", "[_Box(items=_Box(items=[" + counting},
        // Too many entries to look for the most common: in their own order.
        {"counter", "[Counter({0: 7, 1: 6, 2: 5, 3: 4, 4: 3, 5: 2, 6: 1, 7: 7, 8: 6"},
    };
    for (const auto& [name, beginning] : beginnings) {
        ASSERT_TRUE(variables.count(name)) << name.toStdString();
        const QString value = variables.at(name).value;
        EXPECT_TRUE(value.startsWith(beginning)) << name.toStdString() << ": " << value.toStdString();
        EXPECT_EQ(value.size(), 100) << name.toStdString();
        EXPECT_TRUE(value.endsWith("...")) << name.toStdString();
    }
    ASSERT_TRUE(variables.count("small_box"));
    // It holds just two numbers, so its own repr is used, with its own spelling of the name.
    EXPECT_EQ(variables.at("small_box").value, "[Box([1, 2])]");
}

TEST_F(Session, ACellsSourceStaysForItsTracebacksAndGoesWithItsCode) {
    // One such cell has about a million characters. Nothing it defines keeps its code alive, so 20
    // runs must not leave 20 sources behind.
    const QString large = "x = 1\n" + QString("# a line that makes the cell large\n").repeated(30000);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(run(large).error, "");
    run(listVariablesScript());
    run(clearVariablesScript());
    run("def f():\n    raise ValueError('from f')");
    run("x = 2");
    // A function of an earlier cell shows its line.
    EXPECT_TRUE(run("f()").error.contains("line 2, in f\n    raise ValueError('from f')\n"));
    // Python deletes e when the except block ends, so the error is kept under another name.
    // Through its traceback it holds the frames, and with them the code of f's cell and of this
    // one.
    run("try:\n    f()\nexcept Exception as e:\n    kept = e");
    // After this the first f can be reached only through the kept error, whose traceback still
    // needs that source.
    run("def f():\n    return 1");
    // This code is a cell too and counts itself. The first item of a linecache entry is the size
    // of the source, so the sum shows how much text is held.
    const QString sources =
        "import linecache\n"
        "_cells = [k for k in linecache.cache if k.startswith('<cell')]\n"
        "print(len(_cells), sum(linecache.cache[k][0] for k in _cells))";
    // The first f's cell and the one that failed (the kept error's), the new f's, and this one's.
    const QStringList kept = run(sources).output.trimmed().split(' ');
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0], "4");
    // The sum is the check on size: a single large cell left behind would add over a million.
    EXPECT_LT(kept[1].toInt(), 1000);
    EXPECT_TRUE(run("import traceback\nprint(''.join(traceback.format_exception(kept)))")
                    .output.contains("line 2, in f\n    raise ValueError('from f')\n"));
    run("del kept");
    // Dropping the error frees its frames, and the sources of the first f and of the try block go
    // with them. What remains is the new f's cell and the counting one.
    EXPECT_EQ(run(sources).output.trimmed().split(' ').value(0), "2");
}

TEST(SessionStart, ConcurrentCallersShareOneStart) {
    PythonSession session(fixture::patientOptions());
    auto first = session.start(launcher());
    // Called while the first start is still under way. It must join that start; a second process
    // would change the id compared below.
    auto second = session.start(launcher());
    EXPECT_TRUE(wait(first));
    const qint64 pid = session.processId();
    EXPECT_TRUE(wait(second));
    EXPECT_EQ(session.processId(), pid);
    wait(session.close());
    // Checked without waiting, because close() is not done until the process has gone.
    EXPECT_FALSE(alive(pid));
}

TEST(SessionStart, AnInterpreterThatCannotStartFails) {
    PythonSession session;
    // A failed start is a false result with a text in lastStartError(), not an exception; only
    // execute() throws afterwards.
    EXPECT_FALSE(wait(session.start(launcher("/nonexistent/python3"))));
    EXPECT_FALSE(session.isReady());
    EXPECT_FALSE(session.lastStartError().isEmpty());
    EXPECT_THROW(wait(session.execute("print(1)")), SessionError);
}

TEST(SessionStart, AProcessWithoutReadyLineIsStopped) {
    QTemporaryDir folder;
    const QString fake = folder.filePath("python3");
    {
        // The block closes the file before it is run, which flushes the text; Linux also refuses
        // to execute a file that is still open for writing.
        QFile script(fake);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The marker file tells the test that the script is running. With exec the sleep takes
        // over the shell's process, so the id the session knows is that of the sleep, and no child
        // is left when it is stopped.
        script.write("#!/bin/sh\necho started > \"$0.started\"\nexec sleep 600\n");
    }
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    FakeClock clock;
    ScopedClock scoped(clock);
    // Uses the default options on purpose: their ready time-out is what the 10 seconds below
    // reach, while patientOptions() would wait two minutes.
    PythonSession session;
    auto starting = session.start(launcher(fake));
    // The clock moves only once the script runs. Otherwise the time-out could strike before there
    // was a process to stop, and the last check would show nothing.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(fake + ".started"); }));
    const qint64 pid = session.processId();
    ASSERT_TRUE(alive(pid));
    clock.advance(std::chrono::seconds(10));
    EXPECT_FALSE(wait(starting));
    EXPECT_FALSE(session.hasProcess());
    EXPECT_TRUE(waitUntil([&] { return !alive(pid); }));
}

TEST(SessionClose, KillsAProcessThatIgnoresTheTerminationSignal) {
    QTemporaryDir folder;
    FakeClock clock;
    ScopedClock scoped(clock);
    PythonSession session(fixture::patientOptions());
    ASSERT_TRUE(wait(session.start(launcher())));
    const QString marker = folder.filePath("term");
    // The handler replaces the default action of SIGTERM, so the process notes the signal in the
    // marker file and lives on. Only SIGKILL, which cannot be handled, will end it.
    wait(session.execute(QStringLiteral("import signal\n"
                                        "def note(*_):\n    open(%1, 'w').close()\n"
                                        "signal.signal(signal.SIGTERM, note)")
                             .arg("'" + marker + "'")));
    const qint64 pid = session.processId();
    // Not awaited here: closing waits on the fake clock for the process to leave, and that clock
    // stands still until it is advanced below.
    auto closing = session.close();
    // The marker proves that the polite signal came first and was handled; only then does it mean
    // something that the process is alive and the close unfinished.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker); }));
    EXPECT_TRUE(alive(pid));
    EXPECT_FALSE(closing.isReady());
    // Ends the 5 seconds of grace, after which the process is killed and the close can finish.
    clock.advance(std::chrono::seconds(5));
    wait(closing);
    EXPECT_FALSE(alive(pid));
}

TEST(SessionClose, FailsAPendingRequestAtOnce) {
    FakeClock clock;
    ScopedClock scoped(clock);
    PythonSession session(fixture::patientOptions());
    ASSERT_TRUE(wait(session.start(launcher())));
    auto running = session.execute("import time\ntime.sleep(600)");
    auto closing = session.close();
    // The clock has not moved, so the error comes from close() itself and not from a time limit.
    EXPECT_THROW(wait(running), SessionError);
    wait(closing);
    // Neither the failed request's time limit nor a timer of the close may stay behind, or it
    // would fire later for a session that is done.
    EXPECT_EQ(clock.pendingCount(), 0);
}

}  // namespace
}  // namespace norv::python
