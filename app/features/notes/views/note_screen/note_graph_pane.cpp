/*
 * Gathers the notes for a relation graph and shows them in a pane that moves from a loading page
 * to an error, empty or graph page. getRelatedNotes() builds the list as a task; the pane receives
 * such a task in its constructor, shows the spinner and lets load() wait for it. Canvases, PDF
 * rows and the tap handler are kept as members until then, because the graph is created only once
 * notes have arrived.
 */
#include "app/features/notes/views/note_screen/note_graph_pane.h"

#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <utility>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/features/notes/models/note_relation_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/note_screen_support.h"
#include "platform/state/errors.h"

namespace app {

namespace {

constexpr int kIconSide = 48;

// `parent` may be null: centredPage() takes over the labels it is given.
QLabel* iconLabel(const QIcon& icon, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(icon.pixmap(kIconSide, kIconSide));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel* centredText(const QString& text, const QString& name, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    theme::setTextStyle(label, 14, false, color);
    return label;
}

// The stretches above and below share the spare height, which holds the items in the middle. Each
// item becomes a child of the page and is destroyed with it.
QWidget* centredPage(const QString& name, QWidget* parent, std::initializer_list<QWidget*> items) {
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    auto* column = new QVBoxLayout(page);
    column->addStretch();
    for (QWidget* item : items) {
        item->setParent(page);
        column->addWidget(item);
    }
    column->addStretch();
    return page;
}

}  // namespace

// The parameters are taken by value, so the repository and the open note stay alive while the
// coroutine is suspended. Example: own notes A and B, relations A to C, C to D and B to A,
// accessible notes A, C and D. C touches A and is linked, C to D touches no own note and is
// skipped, and B to A adds nothing. The result is A, B, C; if D is the open note, it is appended.
QCoro::Task<QList<NoteModel>> getRelatedNotes(std::shared_ptr<NoteRepository> repo, QString userId,
                                              std::optional<NoteModel> openNote) {
    auto ownFetch = repo->fetchMyNotes(userId);
    QList<NoteModel> own = co_await ownFetch;
    auto accessibleFetch = repo->fetchAllAccessibleNotes(userId);
    const QList<NoteModel> accessible = co_await accessibleFetch;
    QSet<QString> ownIds;
    // Own notes without an id cannot be matched against relations but stay in the result.
    for (const NoteModel& note : own)
        if (note.id) ownIds.insert(*note.id);
    QSet<QString> linked;
    // One read of all the user's relations, whatever the number of notes; only those touching an own note
    // count, as a read per note would have found them.
    if (!ownIds.isEmpty()) {
        auto relationsFetch = repo->getUserRelations(userId);
        const QList<NoteRelationModel> relations = co_await relationsFetch;
        for (const NoteRelationModel& relation : relations) {
            if (!ownIds.contains(relation.source) && !ownIds.contains(relation.target)) continue;
            // Only the end that is not an own note is recorded; a relation between two own notes
            // adds neither.
            if (!ownIds.contains(relation.source)) linked.insert(relation.source);
            if (!ownIds.contains(relation.target)) linked.insert(relation.target);
        }
    }
    QList<NoteModel> result = own;
    QSet<QString> included = ownIds;
    // Linked ids count only if the note is among the accessible ones, so a relation to a note the
    // user cannot read adds nothing. `included` also keeps a note listed twice from being added
    // twice.
    for (const NoteModel& note : accessible) {
        if (!note.id || !linked.contains(*note.id) || included.contains(*note.id)) continue;
        included.insert(*note.id);
        result.append(note);
    }
    // The open note joins even without a relation. One with no id yet cannot be compared and is
    // appended in any case.
    if (openNote && (!openNote->id || !included.contains(*openNote->id))) result.append(*openNote);
    co_return result;
}

NoteGraphPane::NoteGraphPane(QCoro::Task<QList<NoteModel>> related, QList<CanvasModel> canvases,
                             QList<QJsonObject> pdfRows, GraphViewScreen::NodeTap onNodeTap, QWidget* parent)
    : QWidget(parent),
      canvases_(std::move(canvases)),
      pdfRows_(std::move(pdfRows)),
      onNodeTap_(std::move(onNodeTap)),
      pages_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("noteGraphStates"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);

    auto* spinner = new CustomLoadingIndicator(theme::size::loadingIndicator);
    spinner->setObjectName(QStringLiteral("graphLoading"));
    // showPage() uses the value of Page as the index in this stack, so these three pages must be
    // added in the order of that enum.
    pages_->addWidget(centredPage(QStringLiteral("graphLoadingPage"), pages_, {spinner}));
    // Kept as a member because its text is known only when loading fails; the other pages' texts
    // are fixed.
    error_ = centredText(QString(), QStringLiteral("graphError"), theme::color::red, nullptr);
    pages_->addWidget(centredPage(QStringLiteral("graphErrorPage"), pages_,
                                  {iconLabel(icons::error(theme::color::red), nullptr), error_}));
    pages_->addWidget(
        centredPage(QStringLiteral("graphEmptyPage"), pages_,
                    {iconLabel(icons::tree(theme::color::grey500), nullptr),
                     centredText(QStringLiteral("노트 관계를 시각화할 데이터가 없습니다."),
                                 QStringLiteral("graphEmptyTitle"), theme::color::grey600, nullptr),
                     centredText(QStringLiteral("새로운 노트를 작성하거나 노트 간 관계를 만들어보세요."),
                                 QStringLiteral("graphEmptyHint"), theme::color::grey500, nullptr)}));
    // Before load(): a task that is already finished lets load() run straight through, and the
    // spinner would then cover its result.
    showPage(Page::Loading);
    load(std::move(related));
}

NoteGraphPane::~NoteGraphPane() = default;

void NoteGraphPane::showPage(Page page) {
    page_ = page;
    if (page == Page::Graph) {
        // The graph is chosen by widget, not by index, so graph_ must be set and in the stack
        // before this page is asked for.
        pages_->setCurrentWidget(graph_);
    } else {
        pages_->setCurrentIndex(static_cast<int>(page));
    }
}

QCoro::Task<void> NoteGraphPane::load(QCoro::Task<QList<NoteModel>> related) {
    // The pane can be closed while the notes are on their way; each path after the wait asks this
    // pointer before touching a member.
    const QPointer<NoteGraphPane> self(this);
    QList<NoteModel> notes;
    try {
        notes = co_await std::move(related);
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        if (!self) co_return;
        error_->setText(QStringLiteral("데이터를 불러오는 중 오류가 발생했습니다:\n") + error);
        showPage(Page::Error);
        co_return;
    }
    if (!self) co_return;
    if (notes.isEmpty()) {
        showPage(Page::Empty);
        co_return;
    }
    // Created here, not in the constructor, because it takes the finished list of notes. It joins
    // the stack before showPage() makes it current.
    graph_ = new GraphViewScreen(notes, canvases_, pdfRows_, onNodeTap_, pages_);
    pages_->addWidget(graph_);
    showPage(Page::Graph);
}

}  // namespace app
