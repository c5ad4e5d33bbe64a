/*
 * Builds the dialogs that show what a chat answer drew on: PDF chunks, web pages, notes and
 * drawings. A builder creates a SourceDialog, fills its body, opens it and returns without waiting
 * for it to close. Except for PDF chunks and the empty texts, the content is a list of Card
 * values: CardModel holds them, CardDelegate measures and paints them, and a click travels through
 * tapCard to the card's onTap. Measuring and painting share linesOf, so the reserved height and
 * the drawn lines agree only while both use the same width and fonts.
 */
#include "app/features/notes/views/note_chat/note_chat_dialogs.h"

#include <QAbstractListModel>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

#include "app/common/icons.h"
#include "app/common/services/url_launcher_service.h"
#include "app/common/theme.h"
#include "app/common/widgets/markdown_link_pill.h"
#include "app/common/widgets/plain_label.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/command/views/chat_input_widget.h"
#include "app/features/command/views/spaces/note_preview_dialog.h"
#include "app/features/notes/views/note_chat/note_chat_look.h"
#include "app/features/notes/views/note_chat/note_chat_panel.h"

namespace app {

namespace note_chat {

namespace {

const QColor kCardBackground{0xF5, 0xF5, 0xF5};

using look::pixelFont;

// `text` wrapped into `width`, at most `lines` lines, the last cut with an ellipsis; its line breaks kept
// when `keepLines`, read as spaces otherwise.
QStringList wrapped(const QString& text, const QFont& font, int width, int lines, bool keepLines = false) {
    // Wraps paragraph by paragraph through the plain mode below, handing each one only the lines
    // still free. With a limit of 6 and 4 lines used, the next paragraph gets 2. Blank lines are
    // skipped and use up none of the limit; paragraphs after the limit are dropped.
    if (keepLines) {
        QStringList out;
        for (const QString& paragraph : text.split(u'\n', Qt::SkipEmptyParts)) {
            if (out.size() >= lines) break;
            out += wrapped(paragraph, font, width, lines - int(out.size()));
        }
        return out;
    }
    QStringList out;
    const QFontMetrics metrics(font);
    QString rest = QString(text).replace(u'\n', u' ');
    while (!rest.isEmpty() && out.size() < lines) {
        // The last allowed line takes the whole remaining text and lets elidedText shorten it;
        // text that already fits passes through unchanged, so one branch serves both cases.
        if (out.size() + 1 == lines || metrics.horizontalAdvance(rest) <= width) {
            out.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // Starting at 1 means at least one character is consumed per round, so the loop ends even
        // when the width is smaller than a single character.
        qsizetype cut = 1;
        while (cut < rest.size() && metrics.horizontalAdvance(rest.left(cut + 1)) <= width) ++cut;
        // The search starts at the first character that did not fit, so a space right after a
        // fitting word counts as a break. If nine equal-width characters fit, "hello big world"
        // has its space at index 9 and yields "hello big". Without a space the word itself is
        // split at the width.
        const qsizetype space = rest.lastIndexOf(u' ', cut);
        if (space > 0) cut = space;
        out.append(rest.left(cut));
        // Trimming removes the space the line broke at; otherwise the next line would start
        // indented and lose width to it.
        rest = rest.mid(cut).trimmed();
    }
    return out;
}

// A flat, read-only model whose rows are the cards in list order. The delegate reads the full Card
// through card(), since the roles carry only the title.
class CardModel : public QAbstractListModel {
public:
    explicit CardModel(QList<Card> cards, QObject* parent)
        : QAbstractListModel(parent), cards_(std::move(cards)) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        // Only the invisible root has rows; a card reports no children, as a list model should.
        return parent.isValid() ? 0 : int(cards_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        return cards_.at(index.row()).title;
    }
    // The row is not checked here beyond the assertion in at(), so callers pass rows taken from an
    // index of this model.
    const Card& card(int row) const { return cards_.at(row); }

private:
    QList<Card> cards_;
};

constexpr int kCardPadding = 12;
constexpr int kCardGap = 12;

// A card's text after wrapping, one string per drawn line. The counts decide the row height and
// the strings are what gets painted.
struct CardLines {
    QStringList title, body, footer;
};

// Used for both measuring and painting, so any change to fonts, limits or insets here reaches
// both. The fonts must stay the ones paint() sets before drawing, or lines would be cut at the
// wrong place.
CardLines linesOf(const Card& card, int width) {
    // Text width left after both paddings and the 26 pixels of the icon column: a card 440 wide
    // leaves 440 - 24 - 26 = 390. The width w in paint() has to come to the same value.
    const int inner = width - 2 * kCardPadding - (card.heading ? 0 : 26);
    CardLines lines;
    if (card.heading) {
        lines.title = {card.title};
        return lines;
    }
    lines.title = wrapped(card.title, pixelFont(14, true), inner, 2);
    if (!card.body.isEmpty())
        lines.body = wrapped(card.body, pixelFont(13), inner, card.bodyLines, card.bodyKeepsLines);
    if (!card.footer.isEmpty()) lines.footer = {card.footer};
    return lines;
}

// Adds up the same steps paint() takes downwards, plus the space below the card. One title line,
// three body lines and a footer give 24 + 20 + 54 + 22 + 12 = 132. The 22 for the footer is its 4
// pixel offset and an 18 pixel line.
int heightOf(const Card& card, int width) {
    // Must come before the heading test: a gap is also marked as a heading, and would otherwise
    // always be 32 high.
    if (card.gapHeight > 0) return card.gapHeight;
    if (card.heading) return 32;
    const CardLines lines = linesOf(card, width);
    return 2 * kCardPadding + 20 * int(lines.title.size()) + 18 * int(lines.body.size()) +
           (lines.footer.isEmpty() ? 0 : 22) + kCardGap;
}

// Paints cards directly instead of creating widgets per row. It casts the index's model to
// CardModel unchecked, so it fits only a view set straight on a CardModel, with no proxy in
// between.
class CardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const CardModel*>(index.model());
        // The height depends on how the text wraps, so a width is needed even when the option
        // carries none yet; 440 stands in until then.
        const int width = option.rect.width() > 0 ? option.rect.width() : 440;
        return {width, heightOf(model->card(index.row()), width)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const Card& card = static_cast<const CardModel*>(index.model())->card(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Headings and gaps both end here. A gap has an empty title, so nothing visible is drawn.
        // This early return needs its own restore() to balance the save() above.
        if (card.heading) {
            painter->setPen(theme::color::black);
            painter->setFont(pixelFont(16, true));
            painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter, card.title);
            painter->restore();
            return;
        }
        // The row includes the space to the next card at its bottom; leaving it out of the box is
        // what separates the cards.
        const QRect box = option.rect.adjusted(0, 0, 0, -kCardGap);
        painter->setPen(theme::color::grey300);
        // Only a card with an action changes colour under the pointer, so drawings and other inert
        // cards do not look clickable.
        painter->setBrush((option.state & QStyle::State_MouseOver) && card.onTap ? theme::color::grey200
                                                                                 : kCardBackground);
        // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp
        // under antialiasing and inside the box.
        painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        const CardLines lines = linesOf(card, option.rect.width());
        // The 18 pixel icon sits one pixel down to be centred on the 20 pixel first title line.
        // The text column starts 26 pixels in, leaving 8 between icon and text.
        card.icon.paint(painter, QRect(box.left() + kCardPadding, box.top() + kCardPadding + 1, 18, 18));
        int x = box.left() + kCardPadding + 26, y = box.top() + kCardPadding;
        const int w = box.width() - 2 * kCardPadding - 26;
        painter->setPen(card.titleColor);
        painter->setFont(pixelFont(14, true));
        for (const QString& line : lines.title) {
            painter->drawText(QRect(x, y, w, 20), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += 20;
        }
        painter->setPen(theme::color::grey800);
        painter->setFont(pixelFont(13));
        for (const QString& line : lines.body) {
            painter->drawText(QRect(x, y, w, 18), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += 18;
        }
        if (!lines.footer.isEmpty()) {
            // These 4 pixels and the 18 pixel line below are the 22 that heightOf reserves for a
            // footer.
            y += 4;
            painter->setFont(pixelFont(12));
            int footerX = x;
            if (!card.footerMark.isEmpty()) {
                painter->setPen(card.footerMarkColor);
                painter->drawText(QRect(x, y, w, 18), Qt::AlignLeft | Qt::AlignVCenter, card.footerMark);
                // Measured with the footer font set just above, including a space, so the footer
                // text starts right behind the mark. The width passed to its drawText shrinks by
                // the same amount to stay inside the card.
                footerX += painter->fontMetrics().horizontalAdvance(card.footerMark + u' ');
            }
            painter->setPen(theme::color::grey600);
            painter->drawText(QRect(footerX, y, w - (footerX - x), 18), Qt::AlignLeft | Qt::AlignVCenter,
                              lines.footer.first());
        }
        painter->restore();
    }
};

}  // namespace

// Builds the fixed frame and leaves body_ as an empty, stretching layout for the caller to fill.
// The dialog is not shown until the caller opens it.
SourceDialog::SourceDialog(QWidget* parent, QSize size, const QIcon& icon, const QString& title)
    : QDialog(parent) {
    setObjectName(QStringLiteral("noteChatSourceDialog"));
    // The dialog deletes itself on closing, including through reject() from the close button. A
    // pointer kept beyond that dangles, which is why the card actions hold it in a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    setFixedSize(size);
    // The selector names this dialog's object name, so the background and radius do not spread to
    // child widgets.
    setStyleSheet(QStringLiteral("QDialog#noteChatSourceDialog { background: white; border-radius: 16px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    auto* header = new QHBoxLayout;
    auto* iconLabel = plainLabel(this);
    iconLabel->setPixmap(icon.pixmap(20, 20));
    header->addWidget(iconLabel);
    header->addSpacing(12);
    title_ = plainLabel(title, this);
    title_->setObjectName(QStringLiteral("noteChatSourceDialogTitle"));
    title_->setFont(pixelFont(18, true));
    title_->setStyleSheet(QStringLiteral("color: black"));
    header->addWidget(title_, 1);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("noteChatSourceDialogClose"));
    close_->setIcon(icons::clear(theme::color::grey600));
    close_->setAutoRaise(true);
    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close_);
    column->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #E0E0E0"));
    column->addWidget(divider);
    body_ = new QVBoxLayout;
    column->addLayout(body_, 1);
}

QString SourceDialog::title() const {
    return title_->text();
}

// Keeps the cards twice: the model's copy is painted, while cards_ answers taps. Both are
// addressed by row, so their order must stay the same. Since cards_ and list_ hold one set, call
// this once per dialog.
QListView* SourceDialog::addCards(QList<Card> cards) {
    cards_ = std::move(cards);
    auto* list = new QListView(this);
    list->setObjectName(QStringLiteral("noteChatSourceCards"));
    // The list is the parent of both model and delegate. The view does not take ownership through
    // its setters, so this parenting is what frees them with the dialog.
    list->setModel(new CardModel(cards_, list));
    list->setItemDelegate(new CardDelegate(list));
    list->setFrameShape(QFrame::NoFrame);
    list->setMouseTracking(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Lays the rows out again when the list changes width, since a new width can wrap the text
    // into a different number of lines.
    list->setResizeMode(QListView::Adjust);
    connect(list, &QListView::clicked, this, [this](const QModelIndex& index) { tapCard(index.row()); });
    body_->addWidget(list, 1);
    list_ = list;
    return list;
}

void SourceDialog::tapCard(int row) {
    // The method is public and can be called with a row from outside the view, so a row out of
    // range is ignored. Headings, gaps and inert cards have no action and do nothing.
    if (row < 0 || row >= cards_.size()) return;
    if (cards_[row].onTap) cards_[row].onTap();
}

// Takes the stretching place the card list would otherwise have, so the text is centred in the
// free space of the body.
QLabel* SourceDialog::addCentredText(const QString& text) {
    auto* label = plainLabel(text, this);
    label->setObjectName(QStringLiteral("noteChatSourceDialogEmpty"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: #757575"));
    body_->addWidget(label, 1);
    return label;
}

QString chunkNumberLabel(const QJsonObject& chunk, int position) {
    const QJsonValue index = chunk.value(QStringLiteral("chunk_index"));
    // An index of 0 reads as 1, and a fraction is cut off before adding: 2.7 gives 3. An index
    // that is missing or not a number, even a string of digits, falls back to the given position.
    const qint64 number = index.isDouble() ? qint64(index.toDouble()) + 1 : position;
    return QStringLiteral("청크 ") + QString::number(number);
}

// Besides strings, numbers and booleans are turned into text. Numbers use QString's default six
// significant digits, so 1234567 becomes "1.23457e+06". Null, arrays and objects give the empty
// text.
QString chunkContent(const QJsonObject& chunk) {
    const QJsonValue content = chunk.value(QStringLiteral("content"));
    if (content.isString()) return content.toString();
    if (content.isDouble()) return QString::number(content.toDouble());
    if (content.isBool()) return content.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

QString linkedNoteSubtitle(const QString& plainText) {
    // A text of exactly 200 stays as it is; one of 250 becomes 203 long with the dots. The card
    // then wraps the result into its own line limit, so less of it may be visible.
    return plainText.size() > 200 ? plainText.left(200) + QStringLiteral("...") : plainText;
}

}  // namespace note_chat

using note_chat::Card;
using note_chat::SourceDialog;

namespace look = note_chat::look;

// Uses real widgets instead of the painted card list, because the chunk text must be selectable
// and each chunk has its own copy button.
QWidget* NoteChatPanel::_showPdfChunksDialog(const QList<QJsonObject>& chunks) {
    auto* dialog = new SourceDialog(this, QSize(600, 700), icons::pdf(look::kOrange),
                                    QStringLiteral("PDF 청크 내용 (%1개)").arg(chunks.size()));
    auto* info = new QFrame(dialog);
    info->setObjectName(QStringLiteral("noteChatChunkInfo"));
    info->setStyleSheet(QStringLiteral(
        "QFrame#noteChatChunkInfo { background: rgba(255,152,0,25); border: 1px solid rgba(255,152,0,77); "
        "border-radius: 8px; }"));
    auto* infoColumn = new QVBoxLayout(info);
    auto* infoHeader = new QHBoxLayout;
    auto* infoIcon = plainLabel(info);
    infoIcon->setPixmap(icons::info(look::kOrange).pixmap(18, 18));
    infoHeader->addWidget(infoIcon);
    auto* infoTitle = plainLabel(QStringLiteral("청크 정보"), info);
    QFont bold = infoTitle->font();
    bold.setPixelSize(14);
    bold.setBold(true);
    infoTitle->setFont(bold);
    infoHeader->addWidget(infoTitle, 1);
    infoColumn->addLayout(infoHeader);
    auto* infoText =
        plainLabel(QStringLiteral("AI는 벡터 검색을 통해 질문과 가장 관련성이 높은 PDF 청크들을 찾아 답변을 "
                                  "생성했습니다. 아래는 사용된 청크들의 실제 내용입니다."),
                   info);
    infoText->setWordWrap(true);
    QFont small = infoText->font();
    small.setPixelSize(12);
    infoText->setFont(small);
    infoColumn->addWidget(infoText);
    dialog->body()->addWidget(info);
    dialog->body()->addSpacing(16);

    // At most a handful of chunks, each with selectable text.
    auto* scroll = new QScrollArea(dialog);
    // Lets the inner widget follow the width of the viewport, so the word-wrapped chunk texts
    // break at the visible edge.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* cards = new QWidget(scroll);
    auto* cardColumn = new QVBoxLayout(cards);
    cardColumn->setSpacing(12);
    // No current PDF, a missing name, an empty name and a value that is not a string all lead to
    // the same placeholder.
    const QString fileName =
        _currentPdf && !_currentPdf->value(QStringLiteral("file_name")).toString().isEmpty()
            ? _currentPdf->value(QStringLiteral("file_name")).toString()
            : QStringLiteral("PDF Document");
    QPointer<NoteChatPanel> self(this);
    for (int i = 0; i < chunks.size(); ++i) {
        const QString content = note_chat::chunkContent(chunks[i]);
        auto* card = new QFrame(cards);
        card->setObjectName(QStringLiteral("noteChatChunkCard"));
        auto* column = new QVBoxLayout(card);
        auto* row = new QHBoxLayout;
        auto* badge = plainLabel(note_chat::chunkNumberLabel(chunks[i], i + 1), card);
        badge->setObjectName(QStringLiteral("noteChatChunkBadge"));
        badge->setStyleSheet(
            QStringLiteral("background: #FF9800; color: white; border-radius: 4px; padding: 2px 6px;"));
        row->addWidget(badge);
        auto* pdfIcon = plainLabel(card);
        pdfIcon->setPixmap(icons::pdf(look::kOrange).pixmap(16, 16));
        row->addWidget(pdfIcon);
        auto* name = plainLabel(card);
        name->setObjectName(QStringLiteral("noteChatChunkFile"));
        // Cut to 380 pixels so a long name cannot push the copy button out of the row; the tooltip
        // carries the full name.
        name->setText(name->fontMetrics().elidedText(fileName, Qt::ElideRight, 380));
        name->setToolTip(plainToolTip(fileName));
        row->addWidget(name, 1);
        auto* copy = new QToolButton(card);
        copy->setObjectName(QStringLiteral("noteChatChunkCopy"));
        copy->setToolTip(QStringLiteral("내용 복사"));
        copy->setIcon(look::copy(theme::color::grey600));
        copy->setAutoRaise(true);
        // The content is captured by value, so copying does not depend on the caller's chunk list
        // still existing. With the dialog as context object, the connection ends when the dialog
        // is destroyed.
        QObject::connect(copy, &QToolButton::clicked, dialog, [dialog, content] {
            QGuiApplication::clipboard()->setText(content);
            showSnackBar(dialog, QStringLiteral("✅ 청크 내용이 클립보드에 복사되었습니다."),
                         theme::color::snackBar, std::chrono::seconds(2));
        });
        row->addWidget(copy);
        column->addLayout(row);
        column->addSpacing(12);
        auto* text = plainLabel(content, card);
        text->setObjectName(QStringLiteral("noteChatChunkContent"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setStyleSheet(
            QStringLiteral("background: white; border: 1px solid #E0E0E0; padding: 8px; font-size: 13px;"));
        column->addWidget(text);
        cardColumn->addWidget(card);
    }
    // Takes up the spare height below the last card, so a few short chunks stay at the top at
    // their natural size.
    cardColumn->addStretch();
    scroll->setWidget(cards);
    dialog->body()->addWidget(scroll, 1);
    // open() makes the dialog modal to its window and returns at once, so the returned pointer is
    // valid only until the user closes it.
    dialog->open();
    return dialog;
}

namespace note_chat {

SourceDialog* urlSourcesDialog(QWidget* parent, const ChatResponse& links) {
    auto* dialog = new SourceDialog(parent, QSize(500, 600), globeIcon(theme::color::green),
                                    QStringLiteral("Web Search Sources"));
    QList<Card> cards;
    QPointer<QWidget> self(parent);
    // Shared by both sections below. The address is copied into the action, because the UrlInfo
    // belongs to the caller's response and may be gone by the time of a tap.
    const auto urlCard = [self](const UrlInfo& url) {
        Card card;
        card.icon = look::externalLink(theme::color::blue);
        card.title = url.title.isEmpty() ? QStringLiteral("Untitled") : url.title;
        card.titleColor = theme::color::blue;
        card.body = url.snippet;
        card.footer = MarkdownLinkPill::extractDomain(url.url);
        const QString link = url.url;
        card.onTap = [self, link] {
            // Guards the parent widget, not the dialog, since the parent is what is handed to the
            // launcher.
            if (!self) return;
            auto launching = UrlLauncherService::launch(link, self);
            Q_UNUSED(launching);
        };
        return card;
    };
    if (!links.referencedUrls.isEmpty()) {
        cards.append(Card::headingRow(QStringLiteral("📝 Referenced URLs")));
        for (const UrlInfo& url : links.referencedUrls) cards.append(urlCard(url));
    }
    if (!links.searchResultUrls.isEmpty()) {
        // Space is added only when a section stands above, so search results alone start at the
        // top. An address found in both lists gets a card in each, and with both lists empty the
        // card list stays empty.
        if (!cards.isEmpty()) cards.append(Card::gap(24));
        cards.append(Card::headingRow(QStringLiteral("🔍 Search Results")));
        for (const UrlInfo& url : links.searchResultUrls) cards.append(urlCard(url));
    }
    dialog->addCards(cards);
    dialog->open();
    return dialog;
}

// Cards here have no body: with a one-line title, a row is 24 + 20 + 22 + 12 = 78 high. The like
// count is the footer, with the heart as its separately coloured mark.
SourceDialog* noteReferencesDialog(QWidget* parent, const ChatResponseWithNotes& notes,
                                   std::function<void(const NoteReference&, QWidget*)> openPreview) {
    auto* dialog = new SourceDialog(parent, QSize(500, 600), icons::note(theme::color::blue),
                                    QStringLiteral("Referenced Notes (%1)").arg(notes.notes.size()));
    QList<Card> cards;
    QPointer<SourceDialog> over(dialog);
    for (const NoteReference& note : notes.notes) {
        Card card;
        card.icon = icons::note(theme::color::blue);
        card.title = note.title;
        card.titleColor = theme::color::blue;
        card.footerMark = QStringLiteral("♥");
        card.footerMarkColor = theme::color::red;
        card.footer = QStringLiteral("%1 likes").arg(note.likesCount);
        // Each action owns a copy of the callback and the note, so both may go out of scope after
        // this call. An empty callback is accepted and leaves the tap without effect. The guarded
        // pointer also avoids handing a deleted dialog to the preview.
        card.onTap = [openPreview, over, note] {
            if (over && openPreview) openPreview(note, over);
        };
        cards.append(card);
    }
    dialog->addCards(cards);
    dialog->open();
    return dialog;
}

}  // namespace note_chat

QWidget* NoteChatPanel::_showUrlSourcesDialog(const ChatResponse& links) {
    return note_chat::urlSourcesDialog(this, links);
}

QWidget* NoteChatPanel::_showNoteReferencesDialog(const ChatResponseWithNotes& notes) {
    // Capturing the panel directly holds because the dialog is its child and is destroyed along
    // with it, so a tap cannot come after the panel is gone.
    return note_chat::noteReferencesDialog(
        this, notes, [this](const NoteReference& note, QWidget* over) { openNotePreview(note, over); });
}

// Shows the linked notes held by the panel at this moment. Cards copy what they need, so a later
// change to that list does not alter an open dialog.
QWidget* NoteChatPanel::_showLinkedNotesDialog() {
    auto* dialog = new SourceDialog(this, QSize(600, 600), look::book(look::kTeal),
                                    QStringLiteral("참조된 노트 (%1개)").arg(_linkedNotes.size()));
    if (_linkedNotes.isEmpty()) {
        dialog->addCentredText(QStringLiteral("참조된 노트가 없습니다."));
    } else {
        QList<Card> cards;
        QPointer<SourceDialog> over(dialog);
        for (const NoteModel& note : _linkedNotes) {
            Card card;
            card.icon = look::book(look::kTeal);
            card.title = note.title;
            card.titleColor = theme::color::black;
            // Note content that is not a list of maps gives an empty body, and the card then shows
            // just its title.
            card.body = note_chat::linkedNoteSubtitle(note_chat::plainTextOrEmpty(note.content));
            // The preview takes a NoteReference, as in the dialog of referenced notes, so the note
            // model is converted once here and kept by the action.
            const NoteReference reference = NoteReference::fromNoteModel(note);
            card.onTap = [this, over, reference] {
                if (over) openNotePreview(reference, over);
            };
            cards.append(card);
        }
        dialog->addCards(cards);
    }
    dialog->open();
    return dialog;
}

QWidget* NoteChatPanel::_showCanvasReferencesDialog() {
    auto* dialog = new SourceDialog(this, QSize(600, 600), look::diagram(theme::color::purple),
                                    QStringLiteral("참조된 다이어그램 (%1개)").arg(_linkedCanvases.size()));
    if (_linkedCanvases.isEmpty()) {
        dialog->addCentredText(QStringLiteral("참조된 다이어그램이 없습니다."));
    } else {
        QList<Card> cards;
        // Goes by index because titles and summaries lie in two containers matched by position.
        // Reordering one without the other would put a summary under the wrong drawing.
        for (qsizetype i = 0; i < _linkedCanvases.size(); ++i) {
            Card card;
            card.icon = look::diagram(theme::color::purple);
            card.title = _linkedCanvases[i].title;
            card.titleColor = theme::color::black;
            // Made on the pool when the links were read: a large drawing takes longer than a frame.
            card.body = linkedSummaries_.value(i);
            // A summary consists of several lines, so it gets twice the default limit and keeps
            // its breaks. With a one-line title and six body lines the row is 24 + 20 + 108 + 12 =
            // 164 high. No onTap is set, so these cards do not react to clicks or hovering.
            card.bodyLines = 6;
            card.bodyKeepsLines = true;
            cards.append(card);
        }
        dialog->addCards(cards);
    }
    dialog->open();
    return dialog;
}

// Common end of the taps on referenced and linked notes. The dialog that was tapped is passed on
// as the widget to open over, and it stays open itself.
void NoteChatPanel::openNotePreview(const NoteReference& note, QWidget* over) {
    // Without the note reads of the preview, the card stays inert.
    if (!services_.previewNotes) return;
    NotePreviewDialog::openOver(note, services_.previewNotes, over);
}

}  // namespace app
