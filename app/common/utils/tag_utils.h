#pragma once

#include <QJsonArray>
#include <QList>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>

namespace app {

// One hashtag found in text: [start, end) in UTF-16 code units, and the tag body after the "#".
struct TagMatch {
    qsizetype start = 0;
    qsizetype end = 0;
    QString body;

    bool operator==(const TagMatch&) const = default;
};

// The ten tag colours (ARGB), in palette order.
extern const std::array<QRgb, 10> kTagPalette;

// "#" + the tag's letters, digits, Hangul syllables, "_" and "-", lower-cased; empty when none is left.
QString normalizeTag(const QString& text);
// Every "#tag" that starts the text or follows whitespace, left to right.
QList<TagMatch> findTagMatches(const QString& text);
// The normalised tags of a note's text operations, in order of first appearance, without duplicates.
QStringList extractTagsFromDelta(const QJsonArray& operations);
// A stable palette colour for a tag; depends only on its normal form.
QRgb colorForTag(const QString& tag);

}  // namespace app
