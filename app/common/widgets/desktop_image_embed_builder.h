#pragma once

#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/common/widgets/resizable_quill_image.h"
#include "platform/richtext/view/embed_builder.h"

namespace app {

// Draws an editor's "image" embeds as ResizableQuillImage views resized by `rules`, sized from the embed's
// attributes ("width"/"height", else the "style" text, else 300 × 200) unless a `startSize` is given,
// which every view starts at whatever the embed carries. The document's pictures share one budget.
class DesktopImageEmbedBuilder : public norv::richtext::EmbedBuilder {
public:
    // `mayReadLocalFile`: whether a local path may be read for showing (only images inserted on this
    // machine; others show a placeholder). `onResized`: runs after a resize wrote its size (a save).
    DesktopImageEmbedBuilder(std::function<bool(const QString& path)> mayReadLocalFile,
                             std::function<void()> onResized,
                             ImageResizeRules rules = ImageResizeRules::note(),
                             std::optional<QSizeF> startSize = std::nullopt);

    QString key() const override;
    QWidget* build(const norv::richtext::EmbedContext& context, QWidget* parent) override;
    QString toPlainText(const norv::richtext::Embed& embed) const override;

private:
    std::function<bool(const QString&)> mayReadLocalFile_;
    std::function<void()> onResized_;
    ImageResizeRules rules_;
    std::optional<QSizeF> startSize_;
    std::shared_ptr<PictureBudget> budget_;
};

}  // namespace app
