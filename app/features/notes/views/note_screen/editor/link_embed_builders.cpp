/*
 * Builds the widgets that stand in the editor's text for embeds: tappable titles for notes,
 * canvases and PDF files, and a thin line for a rule. A builder's key names the kind of embed it
 * serves, and build makes a fresh view from the embed's data. Note and canvas titles are resolved
 * at that moment through getter functions, so a renamed target shows once its view is built again;
 * a PDF shows its file name without a lookup. Tap handlers are copied into the closures, which do
 * not reach back into the builder.
 */
#include "app/features/notes/views/note_screen/editor/link_embed_builders.h"

#include <QMouseEvent>
#include <QPainter>
#include <utility>

#include "app/common/theme.h"
#include "app/features/notes/models/note_content.h"
#include "app/features/notes/views/note_screen/editor/note_links.h"

namespace app {

namespace {

// The rule's room: the line and its two margins; it takes the text's width.
class RuleView : public QWidget {
public:
    using QWidget::QWidget;

    // 12 pixels above, 1 for the line and 12 below give a height of 25. The width of 1 is nominal,
    // as painting uses the width the view really gets.
    QSize sizeHint() const override { return QSize(1, 2 * HorizontalRuleEmbedBuilder::kMargin + 1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, HorizontalRuleEmbedBuilder::kMargin, width(), 1),
                         HorizontalRuleEmbedBuilder::kColor);
    }
};

// Each view hands on what it was built with: the tap reads no list again.
std::function<void()> tapWith(const LinkTapHandler& onTap, const QString& text) {
    // Without a handler or an id the result is an empty function, so onTap is not called with an
    // empty id.
    if (!onTap || text.isEmpty()) return {};
    return [onTap, text] { onTap(text); };
}

}  // namespace

NoteLinkEmbedBuilder::NoteLinkEmbedBuilder(LinkTapHandler onTap, std::function<QList<NoteModel>()> ownNotes,
                                           std::function<QList<NoteModel>()> accessibleNotes)
    : onTap_(std::move(onTap)),
      ownNotes_(std::move(ownNotes)),
      accessibleNotes_(std::move(accessibleNotes)) {}

QString NoteLinkEmbedBuilder::key() const {
    return QString::fromLatin1(note_content::kNoteLink);
}

QWidget* NoteLinkEmbedBuilder::build(const norv::richtext::EmbedContext& context, QWidget* parent) {
    // An unset getter counts as an empty list, because calling an empty std::function throws
    // std::bad_function_call.
    const ResolvedLink link =
        resolveNoteLink(context.embed.data, ownNotes_ ? ownNotes_() : QList<NoteModel>(),
                        accessibleNotes_ ? accessibleNotes_() : QList<NoteModel>());
    return new LinkEmbedView(link.title, theme::color::blue, tapWith(onTap_, link.id), parent);
}

CanvasLinkEmbedBuilder::CanvasLinkEmbedBuilder(LinkTapHandler onTap,
                                               std::function<QList<CanvasModel>()> ownCanvases,
                                               std::function<QList<CanvasModel>()> accessibleCanvases)
    : onTap_(std::move(onTap)),
      ownCanvases_(std::move(ownCanvases)),
      accessibleCanvases_(std::move(accessibleCanvases)) {}

QString CanvasLinkEmbedBuilder::key() const {
    return QString::fromLatin1(note_content::kCanvasLink);
}

QWidget* CanvasLinkEmbedBuilder::build(const norv::richtext::EmbedContext& context, QWidget* parent) {
    const ResolvedLink link =
        resolveCanvasLink(context.embed.data, ownCanvases_ ? ownCanvases_() : QList<CanvasModel>(),
                          accessibleCanvases_ ? accessibleCanvases_() : QList<CanvasModel>());
    return new LinkEmbedView(link.title, theme::color::purple, tapWith(onTap_, link.id), parent);
}

PdfLinkEmbedBuilder::PdfLinkEmbedBuilder(LinkTapHandler onTap) : onTap_(std::move(onTap)) {}

QString PdfLinkEmbedBuilder::key() const {
    return QString::fromLatin1(note_content::kPdfLink);
}

QWidget* PdfLinkEmbedBuilder::build(const norv::richtext::EmbedContext& context, QWidget* parent) {
    const QString fileName = note_content::pdfFileName(context.embed.data);
    // Even an empty name is handed on: the tap then reports the PDF as not found.
    LinkTapHandler onTap = onTap_;
    // tapWith is not used here, since it drops the handler for an empty text. The local copy of
    // the handler keeps the closure independent of this builder's lifetime.
    return new LinkEmbedView(
        fileName, theme::color::red,
        onTap ? std::function<void()>([onTap, fileName] { onTap(fileName); }) : std::function<void()>(),
        parent);
}

QString HorizontalRuleEmbedBuilder::key() const {
    return QString::fromLatin1(note_content::kHorizontalRule);
}

QWidget* HorizontalRuleEmbedBuilder::build(const norv::richtext::EmbedContext&, QWidget* parent) {
    auto* rule = new RuleView(parent);
    rule->setObjectName(QStringLiteral("horizontalRule"));
    return rule;
}

}  // namespace app
