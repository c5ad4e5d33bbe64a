/*
 * Drives a shown rich text editor with synthetic mouse and drag events and checks what reaches the
 * settings' callbacks, the clipboard and the controller's document. A test fills an
 * EditorSettings, often with recording lambdas, passes it to open(), turns character positions
 * into viewport points and sends its events there. Read-only mode is set on the controller after
 * open(), because open() creates a new controller. The parameterised suites run one test body over
 * a table of settings and expected outcomes.
 */
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>

#include "platform/channels/method_channel.h"
#include "platform/system/channel_names.h"
#include "tests/platform/richtext/view_test_support.h"
#include "tests/support/case_name.h"
#include "tests/support/wait.h"

namespace norv::richtext::test {
namespace {

class PointerTest : public EditorFixture {
protected:
    // characterRect() answers in the text area's coordinates while the mouse event goes to the
    // viewport, so the point is mapped before the click.
    void clickAt(qsizetype position) {
        const QRect rect = editor->characterRect(position);
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, viewport()->mapFrom(area(), rect.center()));
    }
    // The link covers positions 4 to 12 of "see this link now", so a click at 6 hits it and a
    // click at 1 lands on plain text.
    Delta linkDoc() const {
        return Delta()
            .insert("see ")
            .insert("this link", attrs(keys::link, QStringLiteral("https://example.org")))
            .insert(" now\n");
    }
};

struct LinkCase {
    const char* name;
    bool readOnly = false;
    LinkMenuAction action;
    QStringList launched;
    // Clipboard text expected after the click; "before" means it was left alone.
    QString clipboard;
    bool linkRemoved = false;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case's name
// instead of the object's raw bytes.
void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

class LinkTapTest : public PointerTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTapTest, TapFollowsTheSettings) {
    const LinkCase& c = GetParam();
    QStringList launched;
    QStringList asked;
    EditorSettings settings;
    settings.launchUrl = [&](const QString& url) { launched << url; };
    // Takes the place of a link menu: it records the question and answers at once with the case's
    // action.
    settings.linkActionPicker = [&](const QString& url) {
        asked << url;
        return c.action;
    };
    // The settings are moved away here, so the callbacks have to be in place before this call.
    open(Document(linkDoc()), std::move(settings));
    controller->setReadOnly(c.readOnly);
    // The clipboard is shared by the whole application, so a known text is set first. Otherwise
    // the address left by the Copy case would still be there in the next one.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    clickAt(6);
    EXPECT_EQ(launched, c.launched);
    EXPECT_EQ(asked.isEmpty(), c.readOnly) << "read-only views launch without asking";
    EXPECT_EQ(QApplication::clipboard()->text(), c.clipboard);
    // Both sides are booleans: the document equals the plain delta exactly when the link attribute
    // is gone. So this also checks that the link survives in the other cases.
    EXPECT_EQ(controller->document().toDelta() == Delta().insert("see this link now\n"), c.linkRemoved);
}

// The read-only case carries the Remove action on purpose: if the picker were consulted, the link
// would vanish and nothing would be launched.
INSTANTIATE_TEST_SUITE_P(Links, LinkTapTest,
                         ::testing::Values(LinkCase{.name = "Launch",
                                                    .action = LinkMenuAction::Launch,
                                                    .launched = {"https://example.org"},
                                                    .clipboard = "before"},
                                           LinkCase{.name = "Copy",
                                                    .action = LinkMenuAction::Copy,
                                                    .launched = {},
                                                    .clipboard = "https://example.org"},
                                           LinkCase{.name = "Remove",
                                                    .action = LinkMenuAction::Remove,
                                                    .launched = {},
                                                    .clipboard = "before",
                                                    .linkRemoved = true},
                                           LinkCase{.name = "None",
                                                    .action = LinkMenuAction::None,
                                                    .launched = {},
                                                    .clipboard = "before"},
                                           LinkCase{.name = "ReadOnlyLaunches",
                                                    .readOnly = true,
                                                    .action = LinkMenuAction::Remove,
                                                    .launched = {"https://example.org"},
                                                    .clipboard = "before"}),
                         norv::test::CaseName());

TEST_F(PointerTest, RecognizerReplacesLinkHandling) {
    QStringList seen;
    EditorSettings settings;
    settings.launchUrl = [&](const QString& url) { seen << "launch " + url; };
    settings.linkRecognizer = [&](const QString& key, const QJsonValue& value,
                                  const QString& text) -> std::function<void()> {
        // The key, value and text arrive as references, so the returned callback copies them and
        // can run after the recognizer has returned.
        return [&seen, key, value, text] { seen << key + " " + value.toString() + " " + text; };
    };
    open(Document(linkDoc()), std::move(settings));
    clickAt(6);
    // Comparing the whole list also rules out launchUrl, which would have added a "launch" entry
    // to it.
    EXPECT_EQ(seen, QStringList{"link https://example.org this link"});
    clickAt(1);
    EXPECT_EQ(seen.size(), 1) << "plain text is no link";
}

TEST_F(PointerTest, ClickOnACheckBoxTogglesIt) {
    open(Document(
        Delta().insert("task").insert("\n", attrs(keys::list, list_values::unchecked)).insert("x\n")));
    // The click goes 10 pixels left of the first caret position, beside the text, at the height of
    // the caret's centre. The one point serves all three clicks.
    const QRect caret = editor->characterRect(0);
    const QPoint box = viewport()->mapFrom(area(), QPoint(caret.left() - 10, caret.center().y()));
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, box);
    EXPECT_EQ(controller->document().line(0).attributes.value(keys::list).toString(), list_values::checked);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, box);
    EXPECT_EQ(controller->document().line(0).attributes.value(keys::list).toString(), list_values::unchecked);
    // The box is unchecked at this point, so a click that still worked would show up as checked.
    controller->setReadOnly(true);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, box);
    EXPECT_EQ(controller->document().line(0).attributes.value(keys::list).toString(), list_values::unchecked);
}

TEST_F(PointerTest, ClickMovesTheCaretAndMouseReleaseIsSignalled) {
    open(Document(Delta().insert("abcdef\n")));
    int releases = 0;
    QObject::connect(editor.get(), &RichTextEditor::mouseReleased, [&](QMouseEvent*) { ++releases; });
    const QRect rect = editor->characterRect(3);
    // One pixel right of the character's left edge, the nearest caret position is 3; a click past
    // the character's middle could give 4.
    QTest::mouseClick(viewport(), Qt::LeftButton, {},
                      viewport()->mapFrom(area(), QPoint(rect.left() + 1, rect.center().y())));
    EXPECT_EQ(controller->selection(), TextSelection::collapsed(3));
    EXPECT_EQ(releases, 1);
}

// Without a launcher of its own, a read-only editor hands a tapped link to the URL launcher, whose
// host side opens web and mail links only, never straight to the desktop.
TEST_F(PointerTest, WithoutItsOwnLauncherATappedLinkGoesToTheUrlLauncher) {
    const MethodChannel launcher(QString::fromLatin1(channel_names::kUrlLauncher));
    QStringList calls;
    launcher.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
        calls << call.method + ' ' + call.arguments.toMap().value(QStringLiteral("url")).toString();
        result.success(true);
    });
    open(Document(linkDoc()));
    controller->setReadOnly(true);
    clickAt(6);
    // The link travels over a channel here, not through a direct callback, so the test waits for
    // the call instead of checking right after the click.
    EXPECT_TRUE(norv::test::waitUntil([&] { return !calls.isEmpty(); }));
    EXPECT_EQ(calls, QStringList{QStringLiteral("launch https://example.org")});
    // The handler refers to the local list, so it is taken off before that list goes out of scope.
    launcher.setMethodCallHandler(nullptr);
}

TEST_F(PointerTest, NoInteractiveSelectionMeansNoDragSelection) {
    // The same drag runs with selection on and off. The first pass proves that the gesture does
    // select; without it the second pass would show nothing.
    for (bool interactive : {true, false}) {
        EditorSettings settings;
        settings.enableInteractiveSelection = interactive;
        open(Document(Delta().insert("abcdef\n")), std::move(settings));
        const QPoint from = viewport()->mapFrom(area(), editor->characterRect(0).center() - QPoint(3, 0));
        const QPoint to = viewport()->mapFrom(area(), editor->characterRect(4).center());
        QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
        // No button changes during a move, hence NoButton, but the left one is reported as held,
        // which is what makes the move a drag.
        QMouseEvent move(QEvent::MouseMove, to, viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         {});
        QApplication::sendEvent(viewport(), &move);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, to);
        EXPECT_EQ(controller->selection().isCollapsed(), !interactive) << interactive;
    }
}

TEST_F(PointerTest, NotScrollableGrowsWithItsContent) {
    EditorSettings settings;
    settings.scrollable = false;
    open(Document(Delta().insert("one\n")), std::move(settings));
    const int before = area()->height();
    for (int i = 0; i < 10; ++i) controller->replaceText(0, 0, QStringLiteral("line\n"));
    // Lets pending layout and resize events run before the height is read.
    QApplication::processEvents();
    // Ten added lines must add more than 100 pixels, over 10 a line. The scroll bar maximum of 0
    // then shows that nothing is left to scroll to.
    EXPECT_GT(area()->height(), before + 100);
    EXPECT_EQ(area()->verticalScrollBar()->maximum(), 0);
}

struct DropCase {
    const char* name;
    bool withHandler = false;
    // The handler's answer: true takes the drop, false leaves it to the editor.
    bool handlerTakes = false;
    bool readOnly = false;
    bool file = false;  // a local file instead of text
    QString expectedText;
    int handlerCalls;
};

void PrintTo(const DropCase& c, std::ostream* out) {
    *out << c.name;
}

class DropTest : public PointerTest, public ::testing::WithParamInterface<DropCase> {};

// The handler is offered the drop first. When it declines or there is none, text is inserted at
// the drop position unless the editor is read-only, and a file is ignored.
TEST_P(DropTest, DropsGoToTheHandlerFirstAndTextThroughTheController) {
    const DropCase& c = GetParam();
    QList<QUrl> seenUrls;
    int calls = 0;
    EditorSettings settings;
    settings.acceptFileDrops = true;
    if (c.withHandler) {
        settings.dropHandler = [&](const QMimeData& data, const QPoint&) {
            ++calls;
            seenUrls = data.urls();
            return c.handlerTakes;
        };
    }
    open(Document(Delta().insert("abcdef\n")), std::move(settings));
    controller->setReadOnly(c.readOnly);
    QMimeData data;
    if (c.file)
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/picture.png"))});
    else
        data.setText(QStringLiteral("XY"));
    // This point is just inside the left edge of "d", so the drop position is 3 and "XY" turns
    // "abcdef" into "abcXYdef".
    const QPoint at = viewport()->mapFrom(area(), editor->characterRect(3).topLeft() + QPoint(1, 4));
    // A drop goes to the widget that took the drag when it entered.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(viewport(), &drop);
    EXPECT_EQ(calls, c.handlerCalls);
    // The text drops carry no URLs, so the list is compared for files only.
    if (c.handlerCalls > 0 && c.file) {
        EXPECT_EQ(seenUrls, QList<QUrl>{QUrl::fromLocalFile("/tmp/picture.png")});
    }
    EXPECT_EQ(modelText(), c.expectedText);
    // This matters for refused drops too: if the text area inserted the text on its own, the model
    // would look right while the mirror differed.
    expectInStep();
}

// Read-only mode blocks the insertion of text but not the handler: the last case expects one
// handler call for a file and an unchanged document.
INSTANTIATE_TEST_SUITE_P(
    Drops, DropTest,
    ::testing::Values(DropCase{.name = "FileToHandler",
                               .withHandler = true,
                               .handlerTakes = true,
                               .file = true,
                               .expectedText = "abcdef\n",
                               .handlerCalls = 1},
                      DropCase{.name = "TextTakenByHandler",
                               .withHandler = true,
                               .handlerTakes = true,
                               .expectedText = "abcdef\n",
                               .handlerCalls = 1},
                      DropCase{.name = "TextLeftByHandlerIsInserted",
                               .withHandler = true,
                               .expectedText = "abcXYdef\n",
                               .handlerCalls = 1},
                      DropCase{.name = "TextWithoutHandler", .expectedText = "abcXYdef\n", .handlerCalls = 0},
                      DropCase{.name = "FileWithoutHandlerIsIgnored",
                               .file = true,
                               .expectedText = "abcdef\n",
                               .handlerCalls = 0},
                      DropCase{.name = "ReadOnlyRefusesText",
                               .readOnly = true,
                               .expectedText = "abcdef\n",
                               .handlerCalls = 0},
                      DropCase{.name = "ReadOnlyStillHandsFilesOver",
                               .withHandler = true,
                               .handlerTakes = true,
                               .readOnly = true,
                               .file = true,
                               .expectedText = "abcdef\n",
                               .handlerCalls = 1}),
    norv::test::CaseName());

}  // namespace
}  // namespace norv::richtext::test
