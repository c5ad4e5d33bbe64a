#pragma once

#include <QMargins>
#include <QMimeData>
#include <QPoint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/richtext/view/checkbox_builder.h"
#include "platform/richtext/view/embed_builder.h"
#include "platform/richtext/view/text_style.h"

namespace norv::richtext {

class RichTextController;

// What a tap on a link in an editable editor does.
enum class LinkMenuAction { Launch, Copy, Remove, None };

// A space shortcut: when space is pressed with a collapsed selection and the first piece of the
// caret's line is text equal to `trigger`, `handler` runs; the first handler that gives true takes
// the space (it is not typed).
struct SpaceShortcut {
    QString trigger;
    std::function<bool(RichTextController& controller)> handler;
};

struct EditorSettings {
    QMargins padding{0, 0, 0, 0};
    DefaultStyles styles = DefaultStyles::standard();
    StyleRule styleRule;  // may be empty
    // Looked up by embed type; an embed without a builder is drawn as a small grey box.
    std::vector<std::shared_ptr<EmbedBuilder>> embedBuilders;
    // Draws the boxes of checklist lines; empty: the editor draws its own.
    std::shared_ptr<CheckboxBuilder> checkboxBuilder;

    // Opens a link; empty: the URL launcher (web and mail links only).
    std::function<void(const QString& url)> launchUrl;
    // Asked what to do when a link is tapped in an editable editor; empty: launch it.
    std::function<LinkMenuAction(const QString& url)> linkActionPicker;
    // For a run with attribute (key, value) and the run's text: a tap action that replaces the
    // editor's own link handling, or none.
    std::function<std::function<void()>(const QString& key, const QJsonValue& value, const QString& text)>
        linkRecognizer;
    // Sees drops on the text area first; gives true when it took the drop.
    std::function<bool(const QMimeData& data, const QPoint& position)> dropHandler;
    // Whether drags carrying files are accepted (for dropHandler).
    bool acceptFileDrops = false;

    std::vector<SpaceShortcut> spaceShortcuts;

    bool enableInteractiveSelection = true;
    bool scrollable = true;
    // Hint shown while the document is empty.
    QString placeholder;
};

}  // namespace norv::richtext
