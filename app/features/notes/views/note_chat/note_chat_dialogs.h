#pragma once

#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>

#include "app/common/models/chat_response_with_notes.h"
#include "app/common/services/chat_stream_types.h"

class QLabel;
class QListView;
class QToolButton;
class QVBoxLayout;

namespace app::note_chat {

// One card of a source dialog's list: an icon, a title of at most two lines, a body, a footer line; or a
// section heading, or a gap between sections.
struct Card {
    bool heading = false;
    int gapHeight = 0;
    QIcon icon;
    QString title;
    QColor titleColor;
    QString body;
    int bodyLines = 3;
    // The body's own line breaks stay (a summary of several lines); otherwise they read as spaces.
    bool bodyKeepsLines = false;
    QString footer;
    // Drawn before the footer in its own colour (a heart before a like count).
    QString footerMark;
    QColor footerMarkColor;
    std::function<void()> onTap;

    static Card headingRow(QString title) {
        Card card;
        card.heading = true;
        card.title = std::move(title);
        return card;
    }
    static Card gap(int height) {
        Card card;
        card.heading = true;
        card.gapHeight = height;
        return card;
    }
};

// The white frame of the note panel's source dialogs: a coloured icon, the title, a close button, a
// divider, then the body; deleted once closed.
class SourceDialog : public QDialog {
    Q_OBJECT
public:
    SourceDialog(QWidget* parent, QSize size, const QIcon& icon, const QString& title);

    QString title() const;
    QVBoxLayout* body() const { return body_; }
    QToolButton* closeButton() const { return close_; }
    // The cards as a painted list; a tap runs the card's action.
    QListView* addCards(QList<Card> cards);
    QListView* cardList() const { return list_; }
    const QList<Card>& cards() const { return cards_; }
    void tapCard(int row);
    QLabel* addCentredText(const QString& text);

private:
    QLabel* title_;
    QToolButton* close_;
    QVBoxLayout* body_;
    QListView* list_ = nullptr;
    QList<Card> cards_;
};

// The sources of a web answer: its referenced URLs and its search results, one card each; a tap opens
// the page. Open once returned.
SourceDialog* urlSourcesDialog(QWidget* parent, const ChatResponse& links);
// The notes a note answer drew on; a tap hands the note and the dialog to `openPreview`.
SourceDialog* noteReferencesDialog(QWidget* parent, const ChatResponseWithNotes& notes,
                                   std::function<void(const NoteReference&, QWidget*)> openPreview);

// "청크 " and the chunk's number: its "chunk_index" + 1, or its position (from 1) without one.
QString chunkNumberLabel(const QJsonObject& chunk, int position);
// The chunk's "content" as text; empty when missing.
QString chunkContent(const QJsonObject& chunk);
// A linked note's plain text cut to 200 characters, "..." added when longer.
QString linkedNoteSubtitle(const QString& plainText);

}  // namespace app::note_chat
