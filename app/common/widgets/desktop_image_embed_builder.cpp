/*
 * Turns the image embeds of a rich-text document into resizable picture views, settling the
 * starting size and whether a local source may be read. The views it builds get the same resize
 * rules, callback and picture budget; the budget is created once with the builder and shared by
 * pointer.
 */
#include "app/common/widgets/desktop_image_embed_builder.h"

#include <QJsonObject>
#include <utility>

#include "app/common/models/image_embed.h"
#include "app/common/widgets/view_picture.h"
#include "platform/richtext/controller.h"

namespace app {

DesktopImageEmbedBuilder::DesktopImageEmbedBuilder(std::function<bool(const QString&)> mayReadLocalFile,
                                                   std::function<void()> onResized, ImageResizeRules rules,
                                                   std::optional<QSizeF> startSize)
    : mayReadLocalFile_(std::move(mayReadLocalFile)),
      onResized_(std::move(onResized)),
      rules_(rules),
      startSize_(startSize),
      budget_(std::make_shared<PictureBudget>()) {}

QString DesktopImageEmbedBuilder::key() const {
    return QString::fromLatin1(image_embed::kImage);
}

QWidget* DesktopImageEmbedBuilder::build(const norv::richtext::EmbedContext& context, QWidget* parent) {
    const QString source = context.embed.data.toString();
    const QSizeF size = startSize_.value_or(image_embed::imageSize(context.attributes.toJsonObject()));
    // The order of the tests matters: the callback is asked only about sources that are not
    // remote, and an empty callback, which would throw if called, counts as a refusal.
    const bool showLocalFile =
        !image_embed::isRemoteImage(source) && mayReadLocalFile_ && mayReadLocalFile_(source);
    return new ResizableQuillImage(source, context.readOnly ? nullptr : context.controller, size.width(),
                                   size.height(), showLocalFile, onResized_, rules_, parent, budget_);
}

QString DesktopImageEmbedBuilder::toPlainText(const norv::richtext::Embed&) const {
    return ResizableQuillImage::kPlainText;
}

}  // namespace app
