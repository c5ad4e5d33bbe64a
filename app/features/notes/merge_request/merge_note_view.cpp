/*
 * Draws the embeds of a merge review pane and assembles the pane's editor. mergeNoteView passes a
 * fresh set of builders to the editor; a builder's key names the embed type it draws, and its
 * build turns the stored data into a widget. The three link types share one text view and differ
 * in text, colour and size, while pictures get a view of their own.
 */
#include "app/features/notes/merge_request/merge_note_view.h"

#include <QFont>

#include "app/common/models/image_embed.h"
#include "app/common/note_viewer_readers.h"
#include "app/common/widgets/view_picture.h"
#include "app/features/notes/models/note_content.h"
#include "app/features/notes/views/note_screen/editor/link_embed_builders.h"
#include "platform/richtext/view/rich_text_editor.h"

namespace app {

NonResizableQuillImage::NonResizableQuillImage(const QString& source, double width, double height,
                                               QWidget* parent, std::shared_ptr<PictureBudget> budget)
    : ResizableQuillImage(source, nullptr, width, height, false, {}, ImageResizeRules::note(), parent,
                          std::move(budget)) {
    setObjectName(QStringLiteral("nonResizableQuillImage"));
}

namespace merge_request {

namespace {

// A link's stored text, drawn as the note editor draws its links but without a tap or a pointing hand.
QWidget* mergeStoredTextView(const QString& text, const QColor& color, int pixelSize, QWidget* parent) {
    // The empty argument stands where the link's tap handler would go. The arrow cursor is set
    // after construction so that it replaces whatever the view chose for itself.
    auto* view = new LinkEmbedView(text, color, {}, parent);
    view->setCursor(Qt::ArrowCursor);
    // A size of 0 keeps the view's own font size; otherwise the font is copied and changed in its
    // size alone.
    if (pixelSize > 0) {
        QFont font = view->font();
        font.setPixelSize(pixelSize);
        view->setFont(font);
    }
    return view;
}

// Only a JSON number counts: a width stored as the text "400" gives the fallback.
double mergeNumberOr(const QJsonValue& value, double fallback) {
    return value.isDouble() ? value.toDouble() : fallback;
}

}  // namespace

QString SimpleTextEmbedBuilder::key() const {
    return QString::fromLatin1(note_content::kNoteLink);
}

QWidget* SimpleTextEmbedBuilder::build(const norv::richtext::EmbedContext& context, QWidget* parent) {
    return mergeStoredTextView(embedDataText(context.embed.data), QColor(0x21, 0x96, 0xF3), 15, parent);
}

// The budget lives as long as the builder or a picture that still holds it. As mergeEmbedBuilders
// makes a new builder per call, two panes do not draw on the same budget.
DesktopImageEmbedBuilder::DesktopImageEmbedBuilder() : budget_(std::make_shared<PictureBudget>()) {}

QString DesktopImageEmbedBuilder::key() const {
    return QString::fromLatin1(note_content::kImage);
}

QWidget* DesktopImageEmbedBuilder::build(const norv::richtext::EmbedContext& context, QWidget* parent) {
    // Width and height fall back separately, so a picture with width 500 and no height gets a box
    // of 500 × 200.
    const double width = mergeNumberOr(context.attributes.value(QStringLiteral("width")), kDefaultWidth);
    const double height = mergeNumberOr(context.attributes.value(QStringLiteral("height")), kDefaultHeight);
    return new NonResizableQuillImage(context.embed.data.toString(), width, height, parent, budget_);
}

QString CanvasLinkEmbedBuilder::key() const {
    return QString::fromLatin1(note_content::kCanvasLink);
}

QWidget* CanvasLinkEmbedBuilder::build(const norv::richtext::EmbedContext& context, QWidget* parent) {
    return mergeStoredTextView(embedDataText(context.embed.data), QColor(0x9C, 0x27, 0xB0), 0, parent);
}

QString PdfLinkEmbedBuilder::key() const {
    return QString::fromLatin1(note_content::kPdfLink);
}

QWidget* PdfLinkEmbedBuilder::build(const norv::richtext::EmbedContext& context, QWidget* parent) {
    // Unlike the other two links, the text is not the plain embed data but the file name that
    // pdfFileName takes from it.
    return mergeStoredTextView(note_content::pdfFileName(context.embed.data), QColor(0xF4, 0x43, 0x36), 0,
                               parent);
}

std::vector<std::shared_ptr<norv::richtext::EmbedBuilder>> mergeEmbedBuilders() {
    return {std::make_shared<SimpleTextEmbedBuilder>(), std::make_shared<DesktopImageEmbedBuilder>(),
            std::make_shared<CanvasLinkEmbedBuilder>(), std::make_shared<PdfLinkEmbedBuilder>(),
            std::make_shared<HorizontalRuleEmbedBuilder>()};
}

norv::richtext::RichTextEditor* mergeNoteView(norv::richtext::RichTextController* controller,
                                              QWidget* parent) {
    norv::richtext::EditorSettings settings;
    settings.padding = QMargins(12, 12, 12, 12);
    settings.embedBuilders = mergeEmbedBuilders();
    auto* view = new norv::richtext::RichTextEditor(controller, std::move(settings), parent);
    // In a Qt style sheet a type selector writes "--" for the "::" of a namespace. The selector
    // must follow the class if it is renamed or moved, or the border disappears without an error.
    view->setStyleSheet(QStringLiteral("norv--richtext--RichTextEditor { border: 1px solid #E0E0E0; }"));
    return view;
}

}  // namespace merge_request

}  // namespace app
