#pragma once

#include <QHash>
#include <QString>

namespace norv {

// Cosine similarity of two texts' word-frequency vectors, from 0 to 1, rounded to two decimals.
//
// A word is a maximal run of letters, digits or marks (any script: Hangul syllables and jamo count as
// letters), lower-cased; everything else (blanks, punctuation, symbols) separates words. Texts that
// hold no word score 0 against anything, even against themselves; equal texts with a word score 1.
class TextSimilarity {
public:
    double similarity(const QString& a, const QString& b) const;

    // The word counts the similarity compares; exposed so callers can see how a text was read.
    static QHash<QString, int> wordCounts(const QString& text);
};

}  // namespace norv
