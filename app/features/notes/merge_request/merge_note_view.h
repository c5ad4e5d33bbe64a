#pragma once

#include <QJsonArray>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/common/widgets/resizable_quill_image.h"
#include "platform/richtext/view/embed_builder.h"

namespace norv::richtext {
class RichTextController;
class RichTextEditor;
}  // namespace norv::richtext

namespace app {

// The note picture without a controller: the picture fitted into width × height (that box fitted into the
// view), no handle. Only uploaded pictures are fetched, within `budget`; a local path names a file on the
// machine that stored it, so a placeholder stands in its place.
class NonResizableQuillImage : public ResizableQuillImage {
    Q_OBJECT
public:
    NonResizableQuillImage(const QString& source, double width, double height, QWidget* parent = nullptr,
                           std::shared_ptr<PictureBudget> budget = {});
};

// The embed renderers of the merge review panes. None of them reacts to taps.
namespace merge_request {

// "noteLink": the stored data as text (the JSON text with the note's id and title, or an older plain
// title), blue and underlined.
class SimpleTextEmbedBuilder : public norv::richtext::EmbedBuilder {
public:
    QString key() const override;
    QWidget* build(const norv::richtext::EmbedContext& context, QWidget* parent) override;
};

// "image": a NonResizableQuillImage of the "width" and "height" attributes' numbers, 300 × 200 without them;
// the pane's pictures share one budget.
class DesktopImageEmbedBuilder : public norv::richtext::EmbedBuilder {
public:
    static constexpr double kDefaultWidth = 300;
    static constexpr double kDefaultHeight = 200;
    DesktopImageEmbedBuilder();
    QString key() const override;
    QWidget* build(const norv::richtext::EmbedContext& context, QWidget* parent) override;

private:
    std::shared_ptr<PictureBudget> budget_;
};

// "canvasLink": the stored text unchanged, purple and underlined.
class CanvasLinkEmbedBuilder : public norv::richtext::EmbedBuilder {
public:
    QString key() const override;
    QWidget* build(const norv::richtext::EmbedContext& context, QWidget* parent) override;
};

// "pdfLink": the stored file name, red and underlined.
class PdfLinkEmbedBuilder : public norv::richtext::EmbedBuilder {
public:
    QString key() const override;
    QWidget* build(const norv::richtext::EmbedContext& context, QWidget* parent) override;
};

// The five renderers of a pane: the four above and the note editor's horizontal rule.
std::vector<std::shared_ptr<norv::richtext::EmbedBuilder>> mergeEmbedBuilders();

// A read-only rich-text view without toolbar over `controller`, with the renderers above and a thin grey
// border.
norv::richtext::RichTextEditor* mergeNoteView(norv::richtext::RichTextController* controller,
                                              QWidget* parent = nullptr);

}  // namespace merge_request

}  // namespace app
