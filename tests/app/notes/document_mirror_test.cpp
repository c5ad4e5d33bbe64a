#include "app/features/notes/views/note_screen/save/document_mirror.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/features/notes/views/note_screen/note_screen_support.h"
#include "platform/richtext/controller.h"
#include "tests/support/await_task.h"
#include "tests/support/held_pool.h"

namespace app::note_screen {
namespace {

using norv::richtext::Delta;
using norv::richtext::Document;
using norv::richtext::RichTextController;
using norv::test::wait;

QJsonArray lines(int count) {
    QJsonArray ops;
    for (int i = 0; i < count; ++i) {
        ops.append(QJsonObject{{"insert", QStringLiteral("line %1 ").arg(i)}});
        ops.append(QJsonObject{{"insert", "bold"}, {"attributes", QJsonObject{{"bold", true}}}});
        ops.append(QJsonObject{{"insert", "\n"}});
    }
    return ops;
}

// An editor and a mirror that follows it, as the note screen pairs them.
class DocumentMirrorTest : public ::testing::Test {
protected:
    void open(const QJsonArray& content) {
        editor = std::make_unique<RichTextController>(documentOf(content));
        mirror.reset(std::make_shared<const Document>(documentOf(content)));
        QObject::connect(editor.get(), &RichTextController::documentChanged,
                         [this](const Delta& change) { mirror.record(change); });
    }
    std::shared_ptr<const Document> snapshot() {
        auto taking = mirror.snapshot([this]() -> const Document& { return editor->document(); });
        return wait(taking);
    }

    std::unique_ptr<RichTextController> editor;
    DocumentMirror mirror;
};

// Edits of each kind, applied in turn: every snapshot equals the editor's document at that moment, while
// snapshots still held keep the document they were taken of.
TEST_F(DocumentMirrorTest, EverySnapshotEqualsTheEditorWhileHeldOnesStayAsTaken) {
    open(lines(300));
    // The first two ask for a snapshot together.
    editor->replaceText(0, 0, QStringLiteral("first"));
    const auto live = [this]() -> const Document& { return editor->document(); };
    auto early = mirror.snapshot(live);
    auto alongside = mirror.snapshot(live);
    for (auto* taking : {&early, &alongside}) {
        const std::shared_ptr<const Document> taken = wait(*taking);
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->toJson(), editor->document().toJson());
    }
    const std::function<void()> edits[] = {
        [&] { editor->replaceText(5, 0, QStringLiteral("typed")); },
        [&] { editor->replaceText(editor->document().length() - 1, 0, QStringLiteral("\nend")); },
        [&] {
            editor->formatText(20, 40,
                               {QStringLiteral("italic"), norv::richtext::AttributeScope::Inline, true});
        },
        [&] { editor->replaceText(100, 900, QString()); },
        [&] { editor->replaceText(0, 0, QStringLiteral("a\nb\nc")); },
    };
    std::vector<std::pair<std::shared_ptr<const Document>, Document>> held;
    for (const auto& edit : edits) {
        edit();
        edit();
        const std::shared_ptr<const Document> taken = snapshot();
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->toJson(), editor->document().toJson());
        EXPECT_EQ(mirror.pendingChanges(), 0);
        held.emplace_back(taken, editor->document());
    }
    for (const auto& [taken, then] : held) EXPECT_EQ(taken->toJson(), then.toJson());
}

// A snapshot nobody holds any more takes the next changes in place; one still held is left alone and a new
// copy is made.
TEST_F(DocumentMirrorTest, ChangesGoIntoTheCopyInPlaceOnlyOnceNobodyElseHoldsIt) {
    open(lines(50));
    editor->replaceText(0, 0, QStringLiteral("x"));
    std::shared_ptr<const Document> first = snapshot();
    const Document* address = first.get();
    editor->replaceText(0, 0, QStringLiteral("y"));
    std::shared_ptr<const Document> second = snapshot();
    EXPECT_NE(second.get(), address);
    EXPECT_TRUE(first->toPlainText().startsWith(QStringLiteral("xline 0")));
    EXPECT_TRUE(second->toPlainText().startsWith(QStringLiteral("yxline 0")));
    // Let go of: the next change goes into the same copy.
    const Document* secondAddress = second.get();
    first.reset();
    std::shared_ptr<const Document> dropped = second;
    second.reset();
    dropped.reset();
    editor->replaceText(0, 0, QStringLiteral("z"));
    const std::shared_ptr<const Document> third = snapshot();
    EXPECT_EQ(third.get(), secondAddress);
    EXPECT_TRUE(third->toPlainText().startsWith(QStringLiteral("zyxline 0")));
}

// Without a change, the snapshot is the copy held.
TEST_F(DocumentMirrorTest, WithoutChangesTheSameCopyIsHandedOut) {
    open(lines(10));
    editor->replaceText(0, 0, QStringLiteral("x"));
    const std::shared_ptr<const Document> first = snapshot();
    EXPECT_EQ(snapshot().get(), first.get());
    EXPECT_EQ(first->toJson(), editor->document().toJson());
}

// A replacement the mirror was not given: the next snapshot is the editor's document, copied; one given is
// shared as it is.
TEST_F(DocumentMirrorTest, AfterAReplacementTheSnapshotFollowsTheNewDocument) {
    open(lines(10));
    editor->setDocument(documentOf(lines(3)));
    mirror.lose();
    editor->replaceText(0, 0, QStringLiteral("after"));
    std::shared_ptr<const Document> taken = snapshot();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->toJson(), editor->document().toJson());

    const auto given = std::make_shared<const Document>(documentOf(lines(2)));
    editor->setDocument(*given);
    mirror.reset(given);
    EXPECT_EQ(snapshot().get(), given.get());
    editor->replaceText(1, 0, QStringLiteral("more"));
    taken = snapshot();
    EXPECT_NE(taken.get(), given.get());
    EXPECT_EQ(taken->toJson(), editor->document().toJson());
    EXPECT_EQ(given->toJson(), documentOf(lines(2)).toJson());
}

// Whether the snapshot equals the editor's document the moment it comes; the first to come makes one more
// change, which those still under way must take in.
QCoro::Task<bool> takenAsShown(QCoro::Task<std::shared_ptr<const Document>> taking,
                               RichTextController* editor, bool* changed) {
    const std::shared_ptr<const Document> taken = co_await taking;
    const bool same = taken && taken->toJson() == editor->document().toJson();
    if (!std::exchange(*changed, true)) editor->replaceText(1, 0, QStringLiteral("y"));
    co_return same;
}

// Snapshots asked for together, while another holder reads the copy or not, each equal the
// editor when they come.
TEST_F(DocumentMirrorTest, SnapshotsAskedForTogetherEachEqualTheEditorWhenTheyCome) {
    open(lines(2000));
    const auto live = [this]() -> const Document& { return editor->document(); };
    for (int round = 0; round < 3; ++round) {
        editor->replaceText(round, 0, QStringLiteral("edit"));
        // From the second round on, a held snapshot makes each of them copy on the pool.
        const std::shared_ptr<const Document> held = round == 0 ? nullptr : snapshot();
        editor->replaceText(0, 0, QStringLiteral("x"));
        bool changed = false;
        auto first = takenAsShown(mirror.snapshot(live), editor.get(), &changed);
        auto second = takenAsShown(mirror.snapshot(live), editor.get(), &changed);
        EXPECT_TRUE(wait(first));
        EXPECT_TRUE(wait(second));
        EXPECT_EQ(snapshot()->toJson(), editor->document().toJson());
    }
}

// A snapshot asked for before another document opens gives nothing: it would not be of the note it was
// asked for.
TEST_F(DocumentMirrorTest, ASnapshotOvertakenByAnotherDocumentGivesNothing) {
    open(lines(20000));
    // Held, so that the next snapshot is made on the pool.
    editor->replaceText(0, 0, QStringLiteral("x"));
    const std::shared_ptr<const Document> held = snapshot();
    editor->replaceText(0, 0, QStringLiteral("y"));
    // Every pool thread waits until the other document is open, so the copy cannot come before it.
    norv::test::HeldPool pool;
    auto taking = mirror.snapshot([this]() -> const Document& { return editor->document(); });
    const bool readyBefore = taking.isReady();
    mirror.reset(std::make_shared<const Document>(documentOf(lines(1))));
    pool.release();
    EXPECT_FALSE(readyBefore);
    EXPECT_EQ(wait(taking), nullptr);
}

}  // namespace
}  // namespace app::note_screen
