#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "platform/backend/embedded/sqlite_connection.h"

namespace norv::backend::embedded {

// The vectors of one table's vector column, in memory for exact cosine search: per dimension count one
// contiguous float32 matrix of unit vectors (normalised once, when a row is read), with each row's key
// and group (the column searches filter on). Kept in step with the table through the change log that the
// schema's triggers write (`_vector_log`), so that writes of any connection, also of other processes on
// the same data folder, are seen at the next sync. Used on the engine's thread only.
class VectorIndex {
public:
    VectorIndex(QString table, QString keyColumn, QString groupColumn, QString vectorColumn);
    ~VectorIndex();
    VectorIndex(const VectorIndex&) = delete;
    VectorIndex& operator=(const VectorIndex&) = delete;

    // Brings the copy in line with what the open transaction of `connection` sees.
    void sync(SqliteConnection& connection);

    struct Match {
        qint64 rowid = 0;
        QString key;
        double similarity = 0;
    };
    struct Search {
        std::vector<double> query;
        QSet<QString> groups;  // rows of these groups only
        double threshold = 0;  // similarity at least this
        qint64 count = -1;     // at most this many (negative: no limit)
        int threads = 0;       // 0: as many as pay off
    };
    // Rows by cosine similarity, best first, ties by key ascending: the same rows, order and similarities
    // as computing every candidate's similarity in double precision from its stored components. The float
    // scan only narrows the candidates; the ones that can reach the result are scored again exactly.
    // Throws 22000 when a candidate row has another dimension count than the query.
    std::vector<Match> search(SqliteConnection& connection, const Search& search);

    qsizetype size() const;
    // The matrix of `dimensions`-long rows (for measuring scans): row i starts at data + i * stride.
    struct View {
        const float* data = nullptr;
        std::size_t rows = 0;
        std::size_t stride = 0;
    };
    View view(int dimensions) const;

    // Entries of `_vector_log` kept for connections that have not read them yet.
    static constexpr qint64 kLogKept = 500000;

private:
    struct Block;
    struct Place {
        int dimensions = 0;
        std::size_t slot = 0;
    };
    void reload(SqliteConnection& connection);
    void readRows(SqliteConnection& connection, const QString& where, const SqlParams& params,
                  QSet<qint64>* seen);
    void put(qint64 rowid, const QString& key, const QString& group, const void* blob, int bytes);
    void remove(qint64 rowid);
    int groupId(const QString& group);

    QString table_;
    QString keyColumn_;
    QString groupColumn_;
    QString vectorColumn_;
    std::map<int, std::unique_ptr<Block>> blocks_;
    QHash<qint64, Place> places_;
    QHash<QString, int> groupIds_;
    qint64 logPosition_ = -1;  // last `_vector_log` entry read; -1 before the first load
};

}  // namespace norv::backend::embedded
