#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QSet>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <numeric>
#include <optional>

#include "app/common/services/chat_initialization_service.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "app/features/notes/views/note_screen/note_search_index.h"
#include "app/features/notes/views/note_screen/search_hit_model.h"
#include "app/features/notes/views/note_screen/search_note_widget.h"
#include "platform/async/background.h"
#include "tests/app/notes/note_screen_view_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/held_pool.h"

namespace app::test {
namespace {

QString repeated(QChar c, int n) {
    return QString(n, c);
}

// Content of operations as the editor stores them.
QJsonArray ops(std::initializer_list<QJsonObject> list) {
    QJsonArray array;
    for (const QJsonObject& op : list) array.append(op);
    return array;
}

TEST(NoteSearchTextForm, WritesTheOperationListOut) {
    const QJsonArray content = ops({
        QJsonObject{{"insert", "Hello"}, {"attributes", QJsonObject{{"bold", true}, {"size", 0.1234567}}}},
        QJsonObject{{"insert", QJsonObject{{"image", "a.png"}}}},
        QJsonObject{{"insert", "\n"}, {"attributes", QJsonObject{{"list", QJsonValue()}, {"indent", 2}}}},
        QJsonObject{{"insert", "x"}, {"attributes", QJsonObject{{"tags", QJsonArray{"a", 1.5, false}}}}},
    });
    EXPECT_EQ(ChatInitializationService::contentText(content),
              QStringLiteral("[{insert: Hello, attributes: {bold: true, size: 0.1234567}}, "
                             "{insert: {image: a.png}}, {insert: \n, attributes: {indent: 2, list: null}}, "
                             "{insert: x, attributes: {tags: [a, 1.5, false]}}]"));

    // The search matches that text form, ignoring case: key names and attribute values count.
    NoteModel note;
    note.title = QStringLiteral("Title");
    note.content = content;
    struct Case {
        const char* query;
        bool found;
    };
    const Case cases[] = {
        {"insert: hello, attributes: {bold: TRUE", true},
        {"{image: a.png}", true},
        {"list: null", true},
        {"[a, 1.5, false]", true},
        {"0.123457", false},
        {"\"insert\"", false},
        {"title", true},
    };
    const auto index = NoteSearchIndex::build({note});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const QString query = QString::fromUtf8(c.query);
        EXPECT_EQ(NoteSearchIndex::matches(note, query.toLower()), c.found);
        EXPECT_EQ(index->search(query).size(), c.found ? 1 : 0);
    }
}

QStringList titlesOf(const QList<NoteModel>& notes) {
    QStringList out;
    for (const NoteModel& note : notes) out.append(note.title);
    return out;
}

NoteModel textNote(const QString& id, const QString& title, const QString& text) {
    NoteModel note;
    note.id = id;
    note.title = title;
    note.content = ops({QJsonObject{{"insert", text + u'\n'}}});
    return note;
}

TEST(NoteSearchIndexRebuild, LowersOnlyTheNotesChangedSinceThePreviousIndex) {
    const QList<NoteModel> first = {
        textNote(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("kiwi")),
        textNote(QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("plum")),
        textNote(QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("kiwi"))};
    const auto before = NoteSearchIndex::build(first);
    EXPECT_EQ(before->lowered(), 3);
    EXPECT_EQ(titlesOf(before->search(QStringLiteral("KIWI"))), (QStringList{"A", "C"}));

    // b gains the word in its content, c loses it, d is new and has it in its title; a is gone.
    QList<NoteModel> second = first.mid(1);
    second[0].content = ops({QJsonObject{{"insert", "plum and kiwi\n"}}});
    second[1].content = ops({QJsonObject{{"insert", "pear\n"}}});
    second.append(textNote(QStringLiteral("d"), QStringLiteral("Kiwi D"), QStringLiteral("none")));
    const auto after = NoteSearchIndex::build(second, before);
    EXPECT_EQ(after->lowered(), 3);
    EXPECT_EQ(titlesOf(after->search(QStringLiteral("kiwi"))), (QStringList{"B", "Kiwi D"}));

    // A renamed note is lowered again; the others come from the index before.
    QList<NoteModel> third = second;
    third[1].title = QStringLiteral("C kiwi");
    const auto renamed = NoteSearchIndex::build(third, after);
    EXPECT_EQ(renamed->lowered(), 1);
    EXPECT_EQ(titlesOf(renamed->search(QStringLiteral("kiwi"))), (QStringList{"B", "C kiwi", "Kiwi D"}));
    // Pieces of the list give the same hits as the whole, in order.
    EXPECT_EQ(titlesOf(renamed->search(QStringLiteral("kiwi"), 0, 2)), (QStringList{"B", "C kiwi"}));
    EXPECT_EQ(titlesOf(renamed->search(QStringLiteral("kiwi"), 2, 99)), QStringList{"Kiwi D"});
}

// Texts of every kind are found as the rule finds them: mostly Korean, mostly ASCII, characters that
// lowering changes, a pair of surrogates (whose halves a query may hold alone) and a lone surrogate.
TEST(NoteSearchIndexTexts, FindsWhatTheRuleFindsInTextsOfEveryKind) {
    const QString korean = QStringLiteral("회의록 가나다라마바사 정리 ").repeated(3);
    const QList<NoteModel> notes = {
        textNote(QStringLiteral("k"), QStringLiteral("K"), korean),
        textNote(QStringLiteral("p"), QStringLiteral("P"), QStringLiteral("Plain ASCII Notes")),
        textNote(QStringLiteral("u"), QStringLiteral("U"), QStringLiteral("ÄPFEL und Birnen")),
        textNote(QStringLiteral("e"), QStringLiteral("E"), QStringLiteral("smile 😀 here")),
        textNote(QStringLiteral("l"), QStringLiteral("L"),
                 QStringLiteral("bad ") + QChar(0xD800) + QStringLiteral(" text")),
        // Between them title and content hold every character and pair of "xax", neither the text itself.
        textNote(QStringLiteral("s"), QStringLiteral("Xa"), QStringLiteral("ax")),
    };
    struct Case {
        QString query;
        QStringList found;
    };
    const Case cases[] = {
        {QStringLiteral("가나다라"), {"K"}},
        {QStringLiteral("정리 회의록"), {"K"}},
        {QStringLiteral("ascii NOTES"), {"P"}},
        {QStringLiteral("äpfel"), {"U"}},
        {QStringLiteral("ÄPFEL UND"), {"U"}},
        {QStringLiteral("😀 here"), {"E"}},
        {QString(QChar(0xD83D)), {"E"}},
        {QString(QChar(0xDE00)) + QStringLiteral(" here"), {"E"}},
        {QString(QChar(0xD800)), {"L"}},
        {QStringLiteral("bad ") + QChar(0xD800), {"L"}},
        {QStringLiteral("{insert: "), {"K", "P", "U", "E", "L", "Xa"}},
        {QString(), {"K", "P", "U", "E", "L", "Xa"}},
        {QStringLiteral("xyz"), {}},
        {QStringLiteral("XAX"), {}},
        {QStringLiteral("xa"), {"Xa"}},
        {QStringLiteral("aX\n"), {"Xa"}},
    };
    const auto index = NoteSearchIndex::build(notes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(titlesOf(index->search(c.query)), c.found);
        QStringList byRule;
        for (const NoteModel& note : notes)
            if (NoteSearchIndex::matches(note, c.query.toLower())) byRule.append(note.title);
        EXPECT_EQ(byRule, c.found);
    }
}

// Hits added in pieces of any size read back row by row in the order they came, with the rows each piece
// was announced at; a reset starts over.
TEST(NoteSearchHitModel, PiecesReadBackInOrderAndAResetStartsOver) {
    SearchHitModel model(nullptr);
    QList<std::pair<int, int>> inserted;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        inserted.append({first, last});
    });
    const auto piece = [](int from, int count) {
        QList<NoteModel> notes;
        for (int i = from; i < from + count; ++i)
            notes.append(textNote(QStringLiteral("n%1").arg(i), QStringLiteral("T%1").arg(i),
                                  QStringLiteral("body %1").arg(i)));
        return notes;
    };
    const auto rows = [&model] {
        QStringList titles;
        for (int row = 0; row < model.rowCount(); ++row) {
            titles.append(model.index(row, 0).data().toString());
            EXPECT_EQ(model.index(row, 0).data(SearchHitModel::NoteIdRole).toString(),
                      QStringLiteral("n") + titles.last().mid(1));
        }
        return titles;
    };
    const auto titles = [](int count) {
        QStringList out;
        for (int i = 0; i < count; ++i) out.append(QStringLiteral("T%1").arg(i));
        return out;
    };
    model.reset(piece(0, 3));
    model.append(piece(3, 1));
    model.append({});
    model.append(piece(4, 1000));
    model.append(piece(1004, 2));
    EXPECT_EQ(inserted, (QList<std::pair<int, int>>{{3, 3}, {4, 1003}, {1004, 1005}}));
    EXPECT_EQ(model.count(), 1006);
    EXPECT_EQ(rows(), titles(1006));
    EXPECT_EQ(model.noteAt(1005).title, QStringLiteral("T1005"));
    EXPECT_EQ(model.index(1004, 0).data(SearchHitModel::SnippetRole).toString(), QStringLiteral("body 1004"));
    model.reset(piece(0, 2));
    EXPECT_EQ(rows(), titles(2));
    EXPECT_EQ(model.index(1, 0).data(SearchHitModel::SnippetRole).toString(), QStringLiteral("body 1"));
    model.reset({});
    EXPECT_EQ(model.rowCount(), 0);
    model.append(piece(0, 4));
    EXPECT_EQ(rows(), titles(4));
}

TEST(NoteSearchPlainText, JoinsTextPiecesWithBlanksForLineBreaks) {
    struct Case {
        const char* name;
        QJsonValue content;
        QString plain;
    };
    const Case cases[] = {
        {"lines", ops({QJsonObject{{"insert", "one\ntwo\n\n\nthree\n"}}}), QStringLiteral("one two three")},
        {"embeds add nothing",
         ops({QJsonObject{{"insert", " a"}}, QJsonObject{{"insert", QJsonObject{{"image", "x"}}}},
              QJsonObject{{"insert", "b \n"}}}),
         QStringLiteral("ab")},
        {"not a list", QJsonValue(QStringLiteral("text")), QString()},
        {"an entry that is no map", QJsonArray{QJsonObject{{"insert", "a"}}, 3}, QString()},
        {"empty", QJsonArray(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SearchNoteWidget::extractPlainText(c.content), c.plain);
    }
    EXPECT_EQ(SearchNoteWidget::snippetOf(repeated(u'a', 80)), repeated(u'a', 80));
    EXPECT_EQ(SearchNoteWidget::snippetOf(repeated(u'a', 81)), repeated(u'a', 80) + QStringLiteral("..."));
}

class NoteSearchPanelTest : public NoteScreenViewFixture {
protected:
    // ann's and bob's notes; ann is signed in afterwards.
    void seed() {
        signIn(QStringLiteral("bob@example.com"));
        addNote(QStringLiteral("Bob Gamma"), std::nullopt, true, repeated(u'g', 81));
        addNote(QStringLiteral("Exact"), std::nullopt, true, repeated(u'e', 80));
        addNote(QStringLiteral("Lines"), std::nullopt, true, QStringLiteral("first\n\nsecond"));
        addNote(QStringLiteral("Bob Private"), std::nullopt, false, QStringLiteral("alpha beta"));
        signIn(QStringLiteral("ann@example.com"));
        addNote(QStringLiteral("Alpha Plan"), std::nullopt, false, QStringLiteral("first line\nsecond line"));
        addNote(QStringLiteral("Shared Beta"), std::nullopt, true, QStringLiteral("shared"));
        NoteModel empty;
        empty.title = QStringLiteral("Solo");
        empty.creator = me();
        empty.createdAt = QDateTime(QDate(2026, 1, 2), QTime(9, 0));
        wait(repo()->insertNote(empty));
    }

    NoteScreen& openLoaded() {
        NoteScreen& shown = open();
        EXPECT_TRUE(waitLoaded());
        return shown;
    }
    SearchNoteWidget* panel() const { return screen->searchPanel(); }

    void clickSearchButton() {
        QTest::mouseClick(child<QToolButton>(QStringLiteral("searchNoteButton")), Qt::LeftButton);
    }

    // The titles a tab's list holds, in order.
    static QStringList listed(const QListView* list) {
        QStringList out;
        const QAbstractItemModel* model = list->model();
        for (int row = 0; row < model->rowCount(); ++row) out.append(model->index(row, 0).data().toString());
        return out;
    }
    QStringList mine() const { return listed(panel()->myNotesList()); }
    QStringList shared() const { return listed(panel()->sharedNotesList()); }
    // What the shared tab's list says of its row `row` in `role`.
    QVariant sharedRow(int row, int role) const {
        const QAbstractItemModel* model = panel()->sharedNotesList()->model();
        return model->index(row, 0).data(role);
    }
    bool emptyTextShown(const QString& page) const {
        auto* label = panel()->findChild<QLabel*>(page + QStringLiteral("Empty"));
        return label && label->isVisible();
    }

    // Writes `notes` to the backend in one request, and waits until the screen's list holds every one of
    // them, as it does once the backend has told it of the write.
    bool store(const QList<NoteModel>& notes) {
        QJsonArray rows;
        for (const NoteModel& note : notes) rows.append(note.toJson());
        wait(backend().from(QStringLiteral("notes")).insert(rows).execute());
        return waitUntil([&] { return holds(notes); });
    }
    // Whether the screen's list holds notes titled as each of `notes`.
    bool holds(const QList<NoteModel>& notes) const {
        const QStringList held = titlesOf(screen->state().allAccessibleNotes);
        const QSet<QString> heldSet(held.cbegin(), held.cend());
        for (const NoteModel& note : notes)
            if (!heldSet.contains(note.title)) return false;
        return true;
    }

    // Types `query` into the field and waits until the panel lists `expectMine` and `expectShared`.
    bool typeAndWait(const QString& query, const QStringList& expectMine, const QStringList& expectShared) {
        panel()->field()->setText(query);
        return waitUntil([&] { return mine() == expectMine && shared() == expectShared; }, 5000);
    }
};

TEST_F(NoteSearchPanelTest, SplitsTheHitsOfEachQueryIntoTheTwoTabs) {
    seed();
    NoteScreen& s = openLoaded();
    clickSearchButton();
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->tabs()->tabText(0), QStringLiteral("✅  My Notes"));
    EXPECT_EQ(panel()->tabs()->tabText(1), QStringLiteral("✅  Shared Notes"));
    EXPECT_EQ(panel()->field()->placeholderText(), QStringLiteral("Search notes..."));
    EXPECT_EQ(panel()->closeButton()->toolTip(), QStringLiteral("Close"));

    struct Case {
        QString query;
        QStringList mine;
        QStringList shared;
    };
    const QStringList allShared{QStringLiteral("Bob Gamma"), QStringLiteral("Exact"),
                                QStringLiteral("Lines")};
    const Case cases[] = {
        {QStringLiteral("ALPHA plan"), {QStringLiteral("Alpha Plan")}, {}},
        // A key of every operation: every note that has one; not bob's unshared note, nor an empty one.
        {QStringLiteral("insert"), {QStringLiteral("Alpha Plan"), QStringLiteral("Shared Beta")}, allShared},
        // Every text form with an operation holds "insert: "; "Solo" has neither blank nor operation.
        {QStringLiteral(" "), {QStringLiteral("Alpha Plan"), QStringLiteral("Shared Beta")}, allShared},
        // ann's own shared note is hers.
        {QStringLiteral("beta"), {QStringLiteral("Shared Beta")}, {}},
        {QStringLiteral("ggg"), {}, {QStringLiteral("Bob Gamma")}},
        {QString(), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_TRUE(typeAndWait(c.query, c.mine, c.shared))
            << mine().join(u',').toStdString() << " | " << shared().join(u',').toStdString();
        EXPECT_EQ(s.state().searchQuery, c.query);
        EXPECT_EQ(emptyTextShown(QStringLiteral("myNotesPage")), c.mine.isEmpty());
    }
    // The empty query shows both empty texts.
    auto* noShared = panel()->findChild<QLabel*>(QStringLiteral("sharedNotesPageEmpty"));
    ASSERT_NE(noShared, nullptr);
    EXPECT_EQ(noShared->text(), QStringLiteral("No Shared Notes Found"));
    EXPECT_EQ(panel()->findChild<QLabel*>(QStringLiteral("myNotesPageEmpty"))->text(),
              QStringLiteral("No My Notes Found"));
    EXPECT_TRUE(s.state().searchResults.isEmpty());

    // The shared mark stands on the own shared note only.
    ASSERT_TRUE(typeAndWait(QStringLiteral("insert"),
                            {QStringLiteral("Alpha Plan"), QStringLiteral("Shared Beta")}, allShared));
    const QAbstractItemModel* own = panel()->myNotesList()->model();
    ASSERT_EQ(own->rowCount(), 2);
    QStringList marked;
    for (int row = 0; row < own->rowCount(); ++row)
        if (own->index(row, 0).data(SearchHitModel::SharedRole).toBool())
            marked.append(own->index(row, 0).data().toString());
    EXPECT_EQ(marked, QStringList{QStringLiteral("Shared Beta")});
    EXPECT_EQ(SearchNoteWidget::sharedMarkTip(), QStringLiteral("Shared Note"));
}

TEST_F(NoteSearchPanelTest, SharedItemsShowSnippetAuthorAndDay) {
    seed();
    openLoaded();
    clickSearchButton();
    const QStringList allShared{QStringLiteral("Bob Gamma"), QStringLiteral("Exact"),
                                QStringLiteral("Lines")};
    ASSERT_TRUE(typeAndWait(QStringLiteral("insert"),
                            {QStringLiteral("Alpha Plan"), QStringLiteral("Shared Beta")}, allShared));
    panel()->tabs()->setCurrentIndex(1);
    ASSERT_TRUE(panel()->sharedNotesList()->isVisible());
    QStringList snippets;
    for (int row = 0; row < 3; ++row) snippets.append(sharedRow(row, SearchHitModel::SnippetRole).toString());
    // 81 characters are cut to 80 and "...", 80 stay whole; line breaks read as single blanks.
    EXPECT_EQ(snippets, (QStringList{repeated(u'g', 80) + QStringLiteral("..."), repeated(u'e', 80),
                                     QStringLiteral("first second")}));

    // The author is read once the rows are painted.
    ASSERT_TRUE(waitUntil([&] {
        for (int row = 0; row < 3; ++row)
            if (sharedRow(row, SearchHitModel::AuthorStatusRole).toInt() != SearchHitModel::AuthorShown)
                return false;
        return true;
    }));
    EXPECT_EQ(sharedRow(0, SearchHitModel::AuthorNameRole).toString(), QStringLiteral("bob"));
    EXPECT_EQ(sharedRow(0, SearchHitModel::AuthorEmailRole).toString(), QStringLiteral("bob@example.com"));
    EXPECT_EQ(sharedRow(0, SearchHitModel::DayRole).toString(), QStringLiteral("2026-01-01"));
}

TEST_F(NoteSearchPanelTest, AFailedProfileShowsItsErrorInPlaceOfTheAuthorLine) {
    seed();
    openLoaded();
    tables->table = QStringLiteral("users");
    tables->refuse = true;
    clickSearchButton();
    ASSERT_TRUE(typeAndWait(QStringLiteral("ggg"), {}, {QStringLiteral("Bob Gamma")}));
    panel()->tabs()->setCurrentIndex(1);
    ASSERT_TRUE(waitUntil([&] {
        return sharedRow(0, SearchHitModel::AuthorStatusRole).toInt() == SearchHitModel::AuthorFailed;
    }));
    EXPECT_EQ(SearchNoteWidget::authorErrorText(), QStringLiteral("Error loading user data"));
}

TEST_F(NoteSearchPanelTest, ManyHitsAreListedWithoutAWidgetEach) {
    QStringList items;
    for (int i = 0; i < 45; ++i) {
        items.append(QStringLiteral("Item %1").arg(i));
        addNote(items.last());
    }
    openLoaded();
    clickSearchButton();
    ASSERT_TRUE(typeAndWait(QStringLiteral("item 7"), {QStringLiteral("Item 7")}, {}));
    const qsizetype widgetsForOne = panel()->findChildren<QWidget*>().size();
    EXPECT_TRUE(typeAndWait(QStringLiteral("item"), items, {}));
    EXPECT_EQ(panel()->findChildren<QWidget*>().size(), widgetsForOne);
}

TEST_F(NoteSearchPanelTest, ReopeningKeepsQueryAndHitsOnTheFirstTab) {
    seed();
    NoteScreen& s = openLoaded();
    clickSearchButton();
    ASSERT_TRUE(typeAndWait(QStringLiteral("ggg"), {}, {QStringLiteral("Bob Gamma")}));
    panel()->tabs()->setCurrentIndex(1);
    QTest::mouseClick(panel()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(s.state().showSearch);
    ASSERT_TRUE(waitUntil([&] { return panel() == nullptr; }));

    clickSearchButton();
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->field()->text(), QStringLiteral("ggg"));
    EXPECT_EQ(panel()->tabs()->currentIndex(), 0);
    EXPECT_EQ(shared(), QStringList{QStringLiteral("Bob Gamma")});
    EXPECT_EQ(titles(s.state().searchResults), QStringList{QStringLiteral("Bob Gamma")});

    // The clear action empties the field and the hits.
    panel()->field()->findChild<QAction*>(QStringLiteral("searchClearAction"))->trigger();
    EXPECT_TRUE(panel()->field()->text().isEmpty());
    EXPECT_TRUE(s.state().searchResults.isEmpty());
    EXPECT_TRUE(shared().isEmpty());
}

TEST_F(NoteSearchPanelTest, SlidesInAtItsPlaceAndClosesOnATapElsewhere) {
    seed();
    NoteScreen& s = openLoaded();
    clickSearchButton();
    ASSERT_NE(panel(), nullptr);
    const QSize window = s.window()->size();
    EXPECT_EQ(panel()->x(), qRound(-10 + 0.14 * window.width() + 25));
    ASSERT_TRUE(waitUntil([&] { return s.state().animationValue() == 1.0; }));
    EXPECT_EQ(panel()->geometry(), QRect(qRound(1 + 0.14 * window.width() + 25), 20,
                                         qRound(0.6 * window.width()), qRound(0.7 * window.height())));
    EXPECT_TRUE(panel()->isVisible());

    // A tap on the panel itself keeps it; one on the sidebar's free space closes it.
    QTest::mouseClick(panel(), Qt::LeftButton, {}, QPoint(5, panel()->height() - 5));
    EXPECT_TRUE(s.state().showSearch);
    QWidget* sidebar = child(QStringLiteral("noteSidebar"));
    QTest::mouseClick(sidebar, Qt::LeftButton, {}, QPoint(2, 5));
    EXPECT_FALSE(s.state().showSearch);
    ASSERT_TRUE(waitUntil([&] { return panel() == nullptr; }));
}

TEST_F(NoteSearchPanelTest, TappingAHitOpensItAndClosesThePanel) {
    seed();
    NoteScreen& s = openLoaded();
    clickSearchButton();
    ASSERT_TRUE(typeAndWait(QStringLiteral("alpha"), {QStringLiteral("Alpha Plan")}, {}));
    QListView* list = panel()->myNotesList();
    const QRect row = list->visualRect(list->model()->index(0, 0));
    ASSERT_TRUE(list->viewport()->rect().intersects(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_FALSE(s.state().showSearch);
    ASSERT_TRUE(waitUntil([&] {
        return s.state().selectedNoteIndex != -1 &&
               s.state().notes[s.state().selectedNoteIndex].title == QStringLiteral("Alpha Plan");
    }));
    EXPECT_EQ(panel(), nullptr);
}

TEST_F(NoteSearchPanelTest, KeystrokesSearchTheHeldListWithoutFetching) {
    seed();
    NoteScreen& s = openLoaded();
    clickSearchButton();
    ASSERT_TRUE(typeAndWait(QStringLiteral("gam"), {}, {QStringLiteral("Bob Gamma")}));

    // Every read of the notes table fails from now on: a search that fetched would change nothing.
    norv::test::ConsoleCapture console;
    tables->table = QStringLiteral("notes");
    tables->refuse = true;
    for (const QString& query : {QStringLiteral("alp"), QStringLiteral("alph"), QStringLiteral("alpha")}) {
        SCOPED_TRACE(query.toStdString());
        EXPECT_TRUE(typeAndWait(query, {QStringLiteral("Alpha Plan")}, {}));
    }
    settleBackend();
    EXPECT_EQ(titles(s.state().searchResults), QStringList{QStringLiteral("Alpha Plan")});
    EXPECT_EQ(console.count(QStringLiteral("Error loading all accessible notes")), 0);
}

TEST_F(NoteSearchPanelTest, AFailedFirstReadIsRetriedByTheNextKeystrokeOrShown) {
    seed();
    tables->table = QStringLiteral("notes");
    tables->refuse = true;
    NoteScreen& s = open();
    ASSERT_TRUE(waitUntil([&] { return count(NoteScreenState::Accessible) >= 1; }));
    settleBackend();
    QList<std::pair<QString, bool>> messages;
    s.state().setMessageSink([&](const QString& text, bool error) { messages.append({text, error}); });
    clickSearchButton();
    ASSERT_NE(panel(), nullptr);
    settleBackend();
    // Nothing typed: nothing said.
    EXPECT_TRUE(messages.isEmpty());

    // Still unreadable: the keystroke says why it finds nothing.
    panel()->field()->setText(QStringLiteral("alp"));
    ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages.first(),
              std::make_pair(
                  QStringLiteral("노트 목록을 불러오지 못해 검색할 수 없습니다: table unreachable"), true));
    EXPECT_TRUE(s.state().searchResults.isEmpty());

    // Readable again: the next keystroke reads the list and finds.
    messages.clear();
    tables->refuse = false;
    EXPECT_TRUE(typeAndWait(QStringLiteral("alph"), {QStringLiteral("Alpha Plan")}, {}));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(NoteSearchPanelTest, TheHeldListFollowsWritesToTheNotes) {
    seed();
    NoteScreen& s = openLoaded();
    clickSearchButton();
    ASSERT_TRUE(typeAndWait(QStringLiteral("delta"), {}, {}));

    // A new note: the list is read again, and the hits shown follow it.
    const QString id = addNote(QStringLiteral("Delta"));
    EXPECT_TRUE(waitUntil([&] { return mine() == QStringList{QStringLiteral("Delta")}; }));
    bool held = false;
    for (const NoteModel& note : s.state().allAccessibleNotes) held = held || note.id == id;
    EXPECT_TRUE(held);

    // Deleting it takes it out again.
    wait(repo()->deleteNote(id, me()));
    EXPECT_TRUE(waitUntil([&] { return mine().isEmpty(); }));
}

// A write lands between the screen's first read of the list and the read its notice asks for: the list read
// before the write never comes back over the one read after it, whichever read is answered first.
TEST_F(NoteSearchPanelTest, AListReadBeforeAWriteNeverReplacesOneReadAfterIt) {
    seed();
    NoteModel delta = textNote({}, QStringLiteral("Delta"), QStringLiteral("delta"));
    delta.creator = me();
    delta.createdAt = QDateTime(QDate(2026, 1, 3), QTime(9, 0));
    // Whether each list the screen held had the new note, in order.
    QList<bool> held;
    auto inserting = [&] {
        // The screen's loads and the write wait for the backend together, in this order.
        const std::unique_ptr<WorkerGate> gate = holdWorker();
        screen = std::make_unique<NoteScreen>();
        record(screen->state());
        QObject::connect(&screen->state(), &NoteScreenState::changed, &screen->state(),
                         [&](NoteScreenState::Changes what) {
                             if (what & NoteScreenState::Accessible) held.append(holds({delta}));
                         });
        screen->resize(1200, 800);
        screen->show();
        return repo()->insertNote(delta);
    }();
    ASSERT_TRUE(wait(std::move(inserting)).has_value());
    ASSERT_TRUE(waitUntil([&] { return !held.isEmpty() && held.last(); }));
    settleBackend();
    EXPECT_TRUE(holds({delta}));
    const qsizetype firstHeld = held.indexOf(true);
    EXPECT_EQ(held.indexOf(false, firstHeld), -1) << "a list without the note came after one with it";
}

TEST_F(NoteSearchPanelTest, AnEarlierSearchNeverOverwritesALaterOne) {
    seed();
    NoteScreen& s = openLoaded();
    NoteScreenState& state = s.state();
    EXPECT_EQ(titles(wait(state.searchNotes(QStringLiteral("alpha")))),
              QStringList{QStringLiteral("Alpha Plan")});

    // A list just replaced: the first search waits for its copy, the second (empty) answers at once. Both
    // start as the list read after a new note lands, while the copy of it is being made.
    std::optional<QCoro::Task<void>> first;
    std::optional<QCoro::Task<void>> second;
    NoteModel extra = textNote({}, QStringLiteral("Alpha Two"), QStringLiteral("two"));
    extra.creator = me();
    extra.createdAt = QDateTime(QDate(2026, 1, 3), QTime(9, 0));
    QObject::connect(&state, &NoteScreenState::changed, &state, [&](NoteScreenState::Changes what) {
        if (first || !(what & NoteScreenState::Accessible) || !holds({extra})) return;
        first.emplace(state.searchAction(QStringLiteral("alpha")));
        second.emplace(state.searchAction(QString()));
    });
    wait(repo()->insertNote(extra));
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    wait(*first);
    wait(*second);
    EXPECT_TRUE(state.searchResults.isEmpty());

    // And a search after the replacement sees the new list.
    wait(state.searchAction(QStringLiteral("alpha")));
    EXPECT_EQ(titles(state.searchResults),
              (QStringList{QStringLiteral("Alpha Plan"), QStringLiteral("Alpha Two")}));
}

// A list longer than several pieces of a search, written after the seed's notes: every third note is a kiwi,
// the others plums.
QList<NoteModel> longList(const QString& creator) {
    QList<NoteModel> notes;
    for (qsizetype i = 0; i < 3 * NoteScreenState::kSearchPieceNotes + 7; ++i) {
        NoteModel note = textNote(QStringLiteral("n%1").arg(i),
                                  (i % 3 == 0 ? QStringLiteral("Kiwi %1") : QStringLiteral("Plum %1")).arg(i),
                                  QStringLiteral("text"));
        note.creator = creator;
        note.createdAt = QDateTime(QDate(2026, 2, 1), QTime(0, 0)).addSecs(60 * i);
        notes.append(note);
    }
    return notes;
}

// The plums of `notes`, in their order.
QList<NoteModel> plumsOf(const QList<NoteModel>& notes) {
    QList<NoteModel> plums;
    for (const NoteModel& note : notes)
        if (note.title.startsWith(QStringLiteral("Plum"))) plums.append(note);
    return plums;
}

TEST_F(NoteSearchPanelTest, TheHitsOfALongListArriveAppendedInTheListsOrder) {
    seed();
    NoteScreen& s = openLoaded();
    NoteScreenState& state = s.state();
    const QList<NoteModel> notes = longList(me());
    ASSERT_TRUE(store(notes));
    const QList<NoteModel> plums = plumsOf(notes);
    ASSERT_GT(plums.size(), NoteScreenState::kSearchRowsPerEvent);

    // Each change of the hits keeps what was there and adds at most one event's worth to it; only the
    // last says it is complete.
    struct Step {
        qsizetype kept;
        qsizetype size;
        bool complete;
    };
    QList<Step> steps;
    QObject::connect(&state, &NoteScreenState::changed, &state, [&](NoteScreenState::Changes what) {
        if (what & NoteScreenState::Search)
            steps.append({state.searchResultsKept, state.searchResults.size(), state.searchComplete});
    });
    wait(state.searchAction(QStringLiteral("plum")));
    // The scan's pieces come from a pool thread: the action may return before the last has landed.
    ASSERT_TRUE(waitUntil([&] { return state.searchComplete; }));
    EXPECT_EQ(titlesOf(state.searchResults), titlesOf(plums));
    ASSERT_GE(steps.size(), 2);
    EXPECT_EQ(steps.first().kept, 0);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            EXPECT_EQ(steps[i].kept, steps[i - 1].size);
        }
        EXPECT_LE(steps[i].size - steps[i].kept, NoteScreenState::kSearchRowsPerEvent);
        EXPECT_EQ(steps[i].complete, i + 1 == steps.size());
    }
    EXPECT_EQ(steps.last().size, plums.size());
}

// While the GUI thread is busy, the scan's pieces pile up. They are taken in together, and their hits still
// reach the list a full event's worth at a time, across the pieces they came in, in the list's order.
TEST_F(NoteSearchPanelTest, HitsThatPiledUpWhileTheWindowWasBusyArriveAFullEventsWorthAtATime) {
    // An event's worth spans pieces.
    ASSERT_LT(NoteScreenState::kSearchPieceNotes, NoteScreenState::kSearchRowsPerEvent);
    seed();
    NoteScreenState& state = openLoaded().state();
    const QList<NoteModel> notes = longList(me());
    ASSERT_TRUE(store(notes));
    const QList<NoteModel> plums = plumsOf(notes);
    ASSERT_GT(plums.size(), NoteScreenState::kSearchRowsPerEvent);
    // The index of the new list, once nothing changes it any more, so that the search scans at once.
    settleBackend();
    wait(state.searchNotes(QStringLiteral("plum")));

    QList<qsizetype> added;
    QObject::connect(&state, &NoteScreenState::changed, &state, [&](NoteScreenState::Changes what) {
        if (what & NoteScreenState::Search)
            added.append(state.searchResults.size() - state.searchResultsKept);
    });
    auto searching = state.searchAction(QStringLiteral("plum"));
    // Busy, without running the event loop, until the scan has handed over every piece: none of them has
    // been taken in yet.
    ASSERT_TRUE(norv::backgroundPool().waitForDone(norv::test::kWaitTimeoutMs));
    ASSERT_TRUE(added.isEmpty());
    wait(searching);
    ASSERT_TRUE(waitUntil([&] { return state.searchComplete; }));

    EXPECT_EQ(titlesOf(state.searchResults), titlesOf(plums));
    ASSERT_GE(added.size(), 2);
    for (qsizetype i = 0; i + 1 < added.size(); ++i)
        EXPECT_EQ(added[i], NoteScreenState::kSearchRowsPerEvent) << i;
    EXPECT_EQ(std::accumulate(added.begin(), added.end(), qsizetype(0)), plums.size());
}

TEST_F(NoteSearchPanelTest, ALaterKeystrokeStopsTheScanOfAnEarlierOne) {
    seed();
    NoteScreen& s = openLoaded();
    clickSearchButton();
    NoteScreenState& state = s.state();
    ASSERT_TRUE(store(longList(me())));
    // The index of the new list first, so that both searches scan at once.
    wait(state.searchNotes(QStringLiteral("plum")));

    // No hit of the earlier query is ever shown once the later one is typed.
    bool kiwiShown = false;
    QObject::connect(&state, &NoteScreenState::changed, &state, [&](NoteScreenState::Changes what) {
        if (!(what & NoteScreenState::Search)) return;
        for (const NoteModel& note : state.searchResults)
            kiwiShown = kiwiShown || note.title.startsWith(QStringLiteral("Kiwi"));
    });
    panel()->field()->setText(QStringLiteral("kiwi"));
    panel()->field()->setText(QStringLiteral("plum"));
    ASSERT_TRUE(waitUntil([&] { return state.searchComplete && !state.searchResults.isEmpty(); }));
    settleBackend();
    EXPECT_FALSE(kiwiShown);
    EXPECT_EQ(state.searchResults.size(), 2 * NoteScreenState::kSearchPieceNotes + 4);
    EXPECT_EQ(mine().size(), state.searchResults.size());
    EXPECT_EQ(mine().first(), QStringLiteral("Plum 1"));
}

// A search whose scan is under way when the screen goes ends with it: nothing is left waiting for the scan.
TEST_F(NoteSearchPanelTest, ASearchUnderWayWhenTheScreenGoesEndsWithIt) {
    seed();
    NoteScreenState& state = openLoaded().state();
    // The index is ready, so the next search starts its scan at once.
    wait(state.searchNotes(QStringLiteral("alpha")));
    std::optional<QCoro::Task<void>> searching;
    {
        const norv::test::HeldPool held;
        searching.emplace(state.searchAction(QStringLiteral("alpha")));
        screen.reset();
    }
    wait(*searching);
}

}  // namespace
}  // namespace app::test
