#include "app/features/notes/views/note_screen/search_note_widget.h"

#include <QAction>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/features/notes/views/profile_circle.h"
#include "app/features/users/models/user_profile_model.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/state/state.h"

namespace app {

namespace {

constexpr int kTop = 20;
constexpr double kLeftShare = 0.14;
constexpr int kLeftGap = 25;
constexpr double kWidthShare = 0.6;
constexpr double kHeightShare = 0.7;
constexpr int kSnippetLines = 2;
// Rows are made as they scroll into reach: a query matching ten thousand notes must not build ten
// thousand rows before the panel answers.
constexpr qsizetype kRowBatch = 20;
constexpr int kScrollReach = 200;

// A frame that reports a left-button tap released inside it.
class TapFrame : public QFrame {
public:
    TapFrame(const QString& name, std::function<void()> tapped, QWidget* parent)
        : QFrame(parent), tapped_(std::move(tapped)) {
        setObjectName(name);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tapped_();
    }

private:
    std::function<void()> tapped_;
};

// Text on at most two lines, the second cut with an ellipsis when the text goes on.
class SnippetText : public QWidget {
public:
    SnippetText(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
        setObjectName(QStringLiteral("sharedNoteSnippet"));
        // What is drawn may be cut; the whole snippet stays readable.
        setAccessibleName(text_);
        theme::setTextStyle(this, 13, false, theme::color::grey700);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    const QString& text() const { return text_; }
    QSize sizeHint() const override {
        const int lines = text_.isEmpty() ? 0 : kSnippetLines;
        return {100, lines * fontMetrics().lineSpacing()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics metrics = fontMetrics();
        QTextLayout layout(text_, font());
        layout.beginLayout();
        int y = 0;
        for (int line = 0; line < kSnippetLines; ++line) {
            QTextLine text = layout.createLine();
            if (!text.isValid()) break;
            text.setLineWidth(width());
            const bool last = line == kSnippetLines - 1;
            const QString piece =
                last ? metrics.elidedText(text_.mid(text.textStart()), Qt::ElideRight, width())
                     : text_.mid(text.textStart(), text.textLength());
            painter.drawText(QPoint(0, y + metrics.ascent()), piece);
            y += metrics.lineSpacing();
        }
        layout.endLayout();
    }

private:
    QString text_;
};

// Who wrote a shared note, with its creation day; a spinner while the profile loads.
QWidget* authorLine(const NoteModel& note, QWidget* parent) {
    auto* pages = new QStackedWidget(parent);
    pages->setObjectName(QStringLiteral("authorLine"));
    auto* spinner = new CustomLoadingIndicator(16, std::nullopt, pages);
    spinner->setObjectName(QStringLiteral("authorLoading"));
    auto* error = theme::styledLabel(QStringLiteral("Error loading user data"), QStringLiteral("authorError"),
                                     12, false, theme::color::red, pages);
    auto* line = new ProfileLine(theme::size::smallAvatarRadius, QStringLiteral("author"), pages);
    line->row()->addStretch();
    line->row()->addWidget(
        theme::styledLabel(note.createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")),
                           QStringLiteral("noteDate"), 12, false, theme::color::grey600, line));
    pages->addWidget(spinner);
    pages->addWidget(error);
    pages->addWidget(line);
    norv::watch(pages, usersProvider(note.creator),
                [pages, spinner, error, line](const norv::AsyncValue<UserProfileModel>& value) {
                    value.when(
                        [&](const UserProfileModel& profile) {
                            line->showProfile(profile);
                            pages->setCurrentWidget(line);
                        },
                        [&] { pages->setCurrentWidget(spinner); },
                        [&](const QString&) { pages->setCurrentWidget(error); });
                });
    return pages;
}

}  // namespace

// One tab's hits, or its empty text; rows are made in batches as the list scrolls.
class SearchResultPage : public QStackedWidget {
public:
    using RowMaker = std::function<QWidget*(const NoteModel&, QWidget* parent)>;

    SearchResultPage(const QString& name, const QString& emptyText, RowMaker makeRow, QWidget* parent)
        : QStackedWidget(parent), makeRow_(std::move(makeRow)) {
        setObjectName(name);
        auto* empty = theme::styledLabel(emptyText, name + QStringLiteral("Empty"), 14, false,
                                         theme::color::grey600, this);
        empty->setAlignment(Qt::AlignCenter);
        scroll_ = new QScrollArea(this);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        addWidget(empty);
        addWidget(scroll_);
        connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
        connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fill(); });
    }

    void showNotes(QList<NoteModel> notes) {
        notes_ = std::move(notes);
        made_ = 0;
        auto* rows = new QWidget;
        rows->setObjectName(objectName() + QStringLiteral("Rows"));
        column_ = new QVBoxLayout(rows);
        column_->setContentsMargins(8, 4, 8, 4);
        column_->setSpacing(0);
        column_->addStretch();
        scroll_->setWidget(rows);
        setCurrentIndex(notes_.isEmpty() ? 0 : 1);
        // The page of the other tab makes its rows when it is first shown.
        if (isVisible()) addRows();
    }

protected:
    void showEvent(QShowEvent* event) override {
        QStackedWidget::showEvent(event);
        if (made_ == 0) addRows();
    }

private:
    void addRows() {
        const qsizetype end = std::min(notes_.size(), made_ + kRowBatch);
        for (; made_ < end; ++made_)
            column_->insertWidget(column_->count() - 1, makeRow_(notes_[made_], scroll_->widget()));
    }
    // More rows once the end of those made comes within reach, or while they do not fill the page.
    void fill() {
        const QScrollBar* bar = scroll_->verticalScrollBar();
        if (made_ < notes_.size() && bar->value() >= bar->maximum() - kScrollReach) addRows();
    }

public:
    const QList<NoteModel>& notes() const { return notes_; }

private:
    RowMaker makeRow_;
    QScrollArea* scroll_;
    QVBoxLayout* column_ = nullptr;
    QList<NoteModel> notes_;
    qsizetype made_ = 0;
};

SearchNoteWidget::SearchNoteWidget(const QString& query, Actions actions, const QList<NoteModel>& results,
                                   QString currentUserId, QWidget* parent)
    : QFrame(parent), actions_(std::move(actions)), currentUserId_(std::move(currentUserId)) {
    setObjectName(QStringLiteral("searchNoteWidget"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#searchNoteWidget { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(theme::css(theme::color::white), theme::css(theme::color::grey300)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("searchField"));
    field_->setPlaceholderText(QStringLiteral("Search notes..."));
    field_->addAction(icons::search(theme::color::grey600), QLineEdit::LeadingPosition);
    QAction* clear = field_->addAction(icons::clear(theme::color::grey600), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("searchClearAction"));
    field_->setText(query);
    // Every change of the text searches, the clearing one included.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) { actions_.search(text); });
    connect(clear, &QAction::triggered, field_, &QLineEdit::clear);
    header->addWidget(field_, 1);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("searchCloseButton"));
    close_->setToolTip(QStringLiteral("Close"));
    close_->setIcon(icons::clear(theme::color::text));
    close_->setAutoRaise(true);
    connect(close_, &QToolButton::clicked, this, [this] { actions_.close(); });
    header->addWidget(close_);
    column->addLayout(header);

    // Opening a hit closes the panel, which then goes: nothing of this widget is touched after the two.
    const auto opener = [this](const NoteModel& note) {
        return [open = actions_.open, close = actions_.close, id = note.id.value_or(QString())] {
            open(id);
            close();
        };
    };
    mine_ = new SearchResultPage(
        QStringLiteral("myNotesPage"), QStringLiteral("No My Notes Found"),
        [opener](const NoteModel& note, QWidget* parent) -> QWidget* {
            auto* row = new TapFrame(QStringLiteral("myNoteRow"), opener(note), parent);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(8, 10, 8, 10);
            line->addWidget(theme::styledLabel(note.title, QStringLiteral("myNoteTitle"), 15, false,
                                               theme::color::text, row),
                            1);
            if (note.shared) {
                auto* mark = new QLabel(row);
                mark->setObjectName(QStringLiteral("sharedMark"));
                mark->setPixmap(icons::people(theme::color::blue).pixmap(20, 20));
                mark->setToolTip(QStringLiteral("Shared Note"));
                line->addWidget(mark);
            }
            return row;
        },
        this);
    shared_ = new SearchResultPage(
        QStringLiteral("sharedNotesPage"), QStringLiteral("No Shared Notes Found"),
        [opener](const NoteModel& note, QWidget* parent) -> QWidget* {
            auto* item = new TapFrame(QStringLiteral("sharedNoteItem"), opener(note), parent);
            auto* lines = new QVBoxLayout(item);
            lines->setContentsMargins(8, 10, 8, 0);
            lines->setSpacing(6);
            lines->addWidget(theme::styledLabel(note.title, QStringLiteral("sharedNoteTitle"), 17, true,
                                                theme::color::text, item));
            lines->addWidget(new SnippetText(snippetOf(extractPlainText(note.content)), item));
            lines->addWidget(authorLine(note, item));
            auto* divider = new QFrame(item);
            divider->setObjectName(QStringLiteral("sharedNoteDivider"));
            divider->setFrameShape(QFrame::HLine);
            divider->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::color::grey300)));
            lines->addWidget(divider);
            return item;
        },
        this);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("searchTabs"));
    tabs_->addTab(mine_, QStringLiteral("✅  My Notes"));
    tabs_->addTab(shared_, QStringLiteral("✅  Shared Notes"));
    column->addWidget(tabs_, 1);
    setResults(results);
}

void SearchNoteWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        actions_.close();
        return;
    }
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QFrame::keyPressEvent(event);
        return;
    }
    event->accept();
    const auto* page = static_cast<const SearchResultPage*>(tabs_->currentWidget());
    if (page->notes().size() != 1) return;
    // As a tap on the hit: the panel closes and goes, so nothing of it is touched after the two.
    const auto open = actions_.open;
    const auto close = actions_.close;
    open(page->notes().first().id.value_or(QString()));
    close();
}

void SearchNoteWidget::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // Typing goes into the search, never into the note behind the panel.
    field_->setFocus(Qt::OtherFocusReason);
}

void SearchNoteWidget::setResults(const QList<NoteModel>& results) {
    // Read without detaching: the state's list is shared, and a deep copy of ten thousand hits is felt.
    QList<NoteModel> mine, others;
    mine.reserve(results.size());
    others.reserve(results.size());
    for (const NoteModel& note : results) (note.creator == currentUserId_ ? mine : others).append(note);
    mine_->showNotes(std::move(mine));
    shared_->showNotes(std::move(others));
}

QRect SearchNoteWidget::placement(double slide, QSize window) {
    return QRect(qRound(slide + kLeftShare * window.width() + kLeftGap), kTop,
                 qRound(kWidthShare * window.width()), qRound(kHeightShare * window.height()));
}

void SearchNoteWidget::place(double slide) {
    setGeometry(placement(slide, window()->size()));
}

QString SearchNoteWidget::extractPlainText(const QJsonValue& content) {
    if (!content.isArray()) return {};
    QString text;
    for (const QJsonValue& operation : content.toArray()) {
        // One entry that is no operation map makes the whole content unreadable.
        if (!operation.isObject()) return {};
        const QJsonValue insert = operation.toObject().value(QStringLiteral("insert"));
        if (insert.isString()) text += insert.toString();
    }
    static const QRegularExpression lineFeeds(QStringLiteral("\n+"));
    return text.replace(lineFeeds, QStringLiteral(" ")).trimmed();
}

QString SearchNoteWidget::snippetOf(const QString& plainText) {
    if (plainText.size() <= kSnippetChars) return plainText;
    return plainText.left(kSnippetChars) + QStringLiteral("...");
}

void SearchNoteWidget::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

}  // namespace app
