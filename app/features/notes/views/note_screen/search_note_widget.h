#pragma once

#include <QFrame>
#include <QJsonValue>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>

#include "app/features/notes/models/note_model.h"

class QKeyEvent;
class QLineEdit;
class QListView;
class QShowEvent;
class QMouseEvent;
class QTabWidget;
class QToolButton;

namespace app {

class SearchResultPage;

// The floating search panel of the note screen: a search field, two tabs splitting the hits into the
// user's own notes and other users' shared notes, and a tap on a hit opens it. The screen makes the panel
// when the search opens and drops it when it closes, so a reopened panel starts on its first tab; the
// query and the hits live in the screen's state; they arrive in pieces, and the tabs list them in views that
// paint only the rows in sight. Shown, it holds the keyboard in its field: Enter opens the shown tab's hit
// when it is the only one of the query, Escape closes the panel.
class SearchNoteWidget : public QFrame {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const QString& query)> search;
        std::function<void(const QString& noteId)> open;
        std::function<void()> close;
    };

    SearchNoteWidget(const QString& query, Actions actions, const QList<NoteModel>& results,
                     QString currentUserId, QWidget* parent);

    // The hits as the state holds them now. Those past the first `kept` are new: the panel appends them
    // when it was given the first `kept` last time, and shows all afresh otherwise (`kept` 0 replaces).
    // `complete` when they are every hit of the query.
    void setResults(const QList<NoteModel>& results, qsizetype kept = 0, bool complete = true);
    // Places the panel over its parent for the slide offset `slide`, sized from the window.
    void place(double slide);
    // 60 % × 70 % of the window, the top 20 below the screen's top, the left edge at
    // slide + 0.14 × the window's width + 25.
    static QRect placement(double slide, QSize window);

    // The text pieces of a list of operation maps joined, runs of line feeds as one blank, trimmed;
    // anything else gives the empty text.
    static QString extractPlainText(const QJsonValue& content);
    // The plain text cut to its first 80 characters and "..." when longer.
    static QString snippetOf(const QString& plainText);

    QLineEdit* field() const { return field_; }
    QTabWidget* tabs() const { return tabs_; }
    QToolButton* closeButton() const { return close_; }
    // The lists of the two tabs; their models are SearchHitModels.
    QListView* myNotesList() const;
    QListView* sharedNotesList() const;

    // The tip of the mark on an own shared note, and what a shared note shows when its author's profile
    // cannot be read.
    static QString sharedMarkTip();
    static QString authorErrorText();

    static constexpr int kSnippetChars = 80;

protected:
    // Taps on the panel are its own: they never reach the screen, which would close it.
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Actions actions_;
    QString currentUserId_;
    QLineEdit* field_;
    QToolButton* close_;
    QTabWidget* tabs_;
    SearchResultPage* mine_;
    SearchResultPage* shared_;
    // How many hits the panel was given last, and whether they were all of the query's.
    qsizetype given_ = 0;
    bool complete_ = true;
};

}  // namespace app
