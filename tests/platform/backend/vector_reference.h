#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace norv::test {

// One stored vector as a test wrote it: its key, the group searches filter on, its float components.
struct VectorRow {
    QString key;
    QString group;
    std::vector<float> values;
};

// The plain reading of a cosine search: every row of the groups scored in double precision from its
// float components against the query as float components (the dot product over the square root of the
// product of the squared norms, kept in [-1, 1]), best first, ties by key; rows (or a query) without
// direction never match.
inline std::vector<std::pair<QString, double>> bruteForceMatches(const QList<VectorRow>& rows,
                                                                 const QSet<QString>& groups,
                                                                 const std::vector<double>& rawQuery,
                                                                 double threshold, qint64 count) {
    std::vector<double> query;
    double queryNormSquared = 0;
    for (double v : rawQuery) {
        query.push_back(double(float(v)));
        queryNormSquared += query.back() * query.back();
    }
    std::vector<std::pair<QString, double>> out;
    for (const VectorRow& row : rows) {
        if (!groups.contains(row.group)) continue;
        double dot = 0, norm = 0;
        for (size_t i = 0; i < query.size(); ++i) {
            dot += double(row.values[i]) * query[i];
            norm += double(row.values[i]) * double(row.values[i]);
        }
        if (norm == 0 || queryNormSquared == 0) continue;
        const double similarity = std::clamp(dot / std::sqrt(norm * queryNormSquared), -1.0, 1.0);
        if (similarity >= threshold) out.emplace_back(row.key, similarity);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    if (count >= 0 && out.size() > size_t(count)) out.resize(size_t(count));
    return out;
}

}  // namespace norv::test
