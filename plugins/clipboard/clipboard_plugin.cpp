/*
 * Reads and writes the system clipboard for the application over one method channel. Each call is
 * answered before handle() returns, and nothing is kept between calls, so their order does not
 * matter. A text that is not a string or a format other than plain text is answered with an error,
 * while a clipboard without text is a success with no value.
 */
#include "plugins/clipboard/clipboard_plugin.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/channels/plugin_registrar.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"

namespace norv {
namespace {

constexpr auto kPlainText = QLatin1StringView("text/plain");

}  // namespace

void ClipboardPlugin::registerWith(PluginRegistrar* registrar) {
    registrar->addPlugin(std::make_unique<ClipboardPlugin>(registrar->messenger()));
}

ClipboardPlugin::ClipboardPlugin(BinaryMessenger* messenger, QObject* parent)
    : MethodCallPlugin(channel_names::kClipboard, messenger, parent) {}

void ClipboardPlugin::handle(const MethodCall& call, MethodResult result) {
    const QVariantMap arguments = call.arguments.toMap();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (call.method == QLatin1StringView("setData")) {
        const QVariant text = arguments.value(QStringLiteral("text"));
        // toString() would turn a number such as 5 into "5", so the type is checked first. A
        // missing text fails here too, and the clipboard keeps what it had.
        if (text.typeId() != QMetaType::QString) {
            result.error(QString::fromLatin1(error_codes::kInvalidArgument),
                         QStringLiteral("expected string text"));
            return;
        }
        clipboard->setText(text.toString());
        result.success();
        return;
    }
    if (call.method == QLatin1StringView("getData")) {
        if (arguments.value(QStringLiteral("format")).toString() != kPlainText) {
            result.error(QString::fromLatin1(error_codes::kUnsupportedFormat),
                         QStringLiteral("only text/plain is supported"));
            return;
        }
        const QMimeData* data = clipboard->mimeData();
        if (data && data->hasText())
            result.success(data->text());
        else
            result.success();
        return;
    }
    if (call.method == QLatin1StringView("hasStrings")) {
        const QMimeData* data = clipboard->mimeData();
        // Stricter than getData: where hasText() holds but the text is empty, getData answers the
        // empty string and this answers false.
        result.success(data && data->hasText() && !data->text().isEmpty());
        return;
    }
    result.notImplemented();
}

}  // namespace norv
