#pragma once

#include <QList>
#include <QString>

namespace norv::backend {

// A column reference with an optional JSON path: `content->0->>insert` is column `content`, then
// element 0 (as JSON), then key `insert` read as text.
struct JsonPath {
    struct Step {
        QString key;
        bool isIndex = false;
        int index = 0;
        bool asText = false;  // reached through ->> (text) rather than -> (JSON)

        // Integer keys, also negative ones, address array elements.
        static Step fromKey(const QString& key, bool asText);
        bool operator==(const Step&) const = default;
    };

    QString column;
    QList<Step> steps;

    bool isPlain() const { return steps.isEmpty(); }
    // True when the last step is ->>: the value compares and returns as text.
    bool endsAsText() const { return !steps.isEmpty() && steps.last().asText; }
    // The key a selected path appears under when it has no alias: the last key, else the column.
    QString outputName() const;
    // The path written back in the select/filter grammar.
    QString toString() const;

    bool operator==(const JsonPath&) const = default;
};

// Splits `col->a->>b` into its column and steps. Integer keys (also negative) become indexes.
// Throws BackendError PGRST100 for an empty column or an empty step.
JsonPath parseColumnPath(const QString& text);

}  // namespace norv::backend
