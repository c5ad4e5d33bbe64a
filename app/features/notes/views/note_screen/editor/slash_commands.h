#pragma once

#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "platform/richtext/attribute.h"
#include "platform/richtext/view/editor_settings.h"

namespace app {

// What a slash-menu row's icon shows.
enum class SlashIcon { Heading, Image, WebPage, Link, BulletList, NumberedList, CheckBox, Quote, Code };

struct SlashCommand {
    SlashIcon icon;
    const char* title;
    const char* command;
};

// The slash menu's rows, top to bottom.
inline constexpr std::array<SlashCommand, 11> kSlashCommands{{
    {SlashIcon::Heading, "Heading 1", "h1"},
    {SlashIcon::Heading, "Heading 2", "h2"},
    {SlashIcon::Heading, "Heading 3", "h3"},
    {SlashIcon::Image, "Insert Image", "image"},
    {SlashIcon::WebPage, "Insert Web Link", "link"},
    {SlashIcon::Link, "Link Note (@)", "notelink"},
    {SlashIcon::BulletList, "Bullet List", "bullet"},
    {SlashIcon::NumberedList, "Numbered List", "numbered"},
    {SlashIcon::CheckBox, "Checkbox", "checkbox"},
    {SlashIcon::Quote, "Quote", "quote"},
    {SlashIcon::Code, "Code Block", "code"},
}};

// The line attribute a block command gives its line; none for action commands and unknown texts.
std::optional<norv::richtext::Attribute> slashBlockAttribute(const QString& command);
// The grey hint a block command leaves where the user is to write; empty when it has none.
QString slashPlaceholderText(const QString& command);

// Where the slash menu stands over the note column for an anchor `offset`: 380 above it when `above`,
// else 10 below, 150 left of it, kept inside the window less the menu's room.
QPoint slashMenuPosition(QPointF offset, bool above, QSize window);

// The note editor's Markdown-like prefixes: "#" to "#####", "-", ">", "[]", three back-quotes, "*", "**",
// "1." and "---", each turning its line into a block (or setting the style typed next) when space follows.
std::vector<norv::richtext::SpaceShortcut> noteSpaceShortcuts();

}  // namespace app
