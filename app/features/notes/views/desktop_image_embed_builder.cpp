/*
 * Turns an image embed of a note into a ResizableQuillImage, taking the source from the embed's
 * data and the size from its attributes.
 */
#include "app/features/notes/views/desktop_image_embed_builder.h"

#include <QJsonObject>
#include <QSizeF>
#include <utility>

#include "app/features/notes/models/note_content.h"
#include "app/features/notes/views/resizable_quill_image.h"
#include "platform/richtext/controller.h"

namespace app {

DesktopImageEmbedBuilder::DesktopImageEmbedBuilder(std::function<bool(const QString&)> mayReadLocalFile,
                                                   std::function<void()> onResized)
    : mayReadLocalFile_(std::move(mayReadLocalFile)), onResized_(std::move(onResized)) {}

QString DesktopImageEmbedBuilder::key() const {
    return QString::fromLatin1(note_content::kImage);
}

QWidget* DesktopImageEmbedBuilder::build(const norv::richtext::EmbedContext& context, QWidget* parent) {
    const QString source = context.embed.data.toString();
    const QSizeF size = note_content::imageSize(context.attributes.toJsonObject());
    // The order matters: a remote source does not consult the callback, and an empty callback is
    // tested before it is called, since calling an empty `std::function` throws. Without a
    // callback no local file is shown.
    const bool showLocalFile =
        !note_content::isRemoteImage(source) && mayReadLocalFile_ && mayReadLocalFile_(source);
    // A read-only view passes no controller, so the image has none through which to write a new
    // size into the document.
    return new ResizableQuillImage(source, context.readOnly ? nullptr : context.controller, size.width(),
                                   size.height(), showLocalFile, onResized_, parent);
}

QString DesktopImageEmbedBuilder::toPlainText(const norv::richtext::Embed&) const {
    return ResizableQuillImage::kPlainText;
}

}  // namespace app
