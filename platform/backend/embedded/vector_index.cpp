/*
 * Answers cosine searches over one table's vector column from a copy in memory, and goes back to
 * the table only to score the finalists exactly. Changed rows are found through `_vector_log`,
 * read again by rowid and written as unit vectors into a matrix for their dimension count, so that
 * a plain dot product approximates their cosine. A search scans one matrix, on several threads
 * when it is big, prunes with a margin for float error, then ranks the survivors by double
 * precision scores. Search does not sync by itself: it sees the rows of the last sync, so a caller
 * syncs first, in the same transaction.
 */
#include "platform/backend/embedded/vector_index.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/vector_scan.h"

namespace norv::backend::embedded {

namespace {

// 2 MiB, the unit in which big matrices are aligned and advised.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Rows start on cache-line boundaries, so that the kernels' loads never straddle two lines. A big matrix
// asks for huge pages: taking in 100,000 vectors otherwise costs 150,000 page faults, which some virtual
// machines make slower than reading the rows.
template <typename T>
struct AlignedAllocator {
    using value_type = T;
    AlignedAllocator() = default;
    // Containers rebind an allocator to other element types; there is no state to carry over.
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U>&) {}
    // Derived from the size alone, because an aligned delete must name the alignment that its new
    // was given. `deallocate` gets the same `n` as `allocate` and so arrives at the same answer.
    // From 4 MiB on, blocks start on a huge page boundary.
    static std::size_t alignment(std::size_t bytes) {
        return bytes >= 2 * kHugePage ? kHugePage : vector_scan::kAlignment;
    }
    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        void* p = ::operator new(bytes, std::align_val_t(alignment(bytes)));
#ifdef MADV_HUGEPAGE
        // The length is rounded down to whole huge pages: of 5 MiB, the first 4 MiB are advised.
        // This is a hint only, so its result is ignored and ordinary pages serve as well.
        if (bytes >= 2 * kHugePage) ::madvise(p, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) {
        ::operator delete(p, std::align_val_t(alignment(n * sizeof(T))));
    }
    // With no state, memory taken by one instance can be freed by another, which lets vectors move
    // their buffers.
    bool operator==(const AlignedAllocator&) const {
        return true;
    }
};

// A row that passed the float scan: its approximate score and its slot in the scanned block. The
// slot holds only while the block is unchanged, which is the case within one search.
struct Candidate {
    float score = 0;
    std::uint32_t slot = 0;
};

// Rowids as a JSON array such as [3,7], so that a list of any length is one bound parameter read
// by `json_each`, instead of one parameter per id.
QString rowidList(const std::vector<qint64>& rowids) {
    QJsonArray ids;
    for (qint64 id : rowids) ids.append(id);
    return QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact));
}

// The exact similarity: double sums in component order, as a plain reading of the stored values gives.
// One square root of the product of the squared norms: a copy of the query has dot == norm ==
// queryNormSquared, and sqrt(x * x) is x exactly, so it scores exactly 1 (an opposite row exactly -1). The
// clamp keeps rounding from leaving [-1, 1], as the hosted database's distance does.
double exactCosine(const float* row, const std::vector<double>& query, double queryNormSquared) {
    double dot = 0, norm = 0;
    for (std::size_t i = 0; i < query.size(); ++i) {
        dot += double(row[i]) * query[i];
        norm += double(row[i]) * double(row[i]);
    }
    // A zero vector has no angle. NaN fails every comparison, so the threshold test in `search`
    // drops the row.
    if (norm == 0) return std::numeric_limits<double>::quiet_NaN();
    return std::clamp(dot / std::sqrt(norm * queryNormSquared), -1.0, 1.0);
}

// Keeps the candidates whose score can still reach the `keep` best: every one within `slack` of the
// keep-th best score and not below `floor`.
void prune(std::vector<Candidate>& candidates, std::size_t keep, float floor, float slack, float& cutoff) {
    // Example: scores 0.9, 0.8, 0.7 and 0.6 with keep 2 and slack 0.05 give a cutoff of 0.75, and
    // the last two go. With `keep` or fewer candidates there is no keep-th score, and only the
    // floor applies. The candidates are left in no particular order.
    if (candidates.size() > keep && keep > 0) {
        std::nth_element(candidates.begin(), candidates.begin() + std::ptrdiff_t(keep - 1), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
        // The cutoff only rises: the keep-th best score seen so far cannot get worse as more rows
        // are scanned.
        cutoff = std::max(cutoff, candidates[keep - 1].score - slack);
    }
    cutoff = std::max(cutoff, floor);
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [cutoff](const Candidate& c) { return c.score < cutoff; }),
                     candidates.end());
}

}  // namespace

// All rows of one dimension count, as parallel arrays indexed by slot: `rowids`, `groups` and
// `keys` have one entry per row, and `data` has `stride` floats per row. Every change must touch
// all four together. Slots are dense, and a row's slot changes when `remove` fills a hole with it.
struct VectorIndex::Block {
    int dimensions = 0;
    // Floats from one row to the next: the dimension count padded for the scan kernels. The floats
    // past `dimensions` stay zero, so they add nothing to a dot product over the full stride.
    std::size_t stride = 0;
    std::vector<float, AlignedAllocator<float>> data;
    std::vector<qint64> rowids;
    std::vector<int> groups;  // -1: never matches (a zero vector has no direction)
    std::vector<QString> keys;

    std::size_t rows() const { return rowids.size(); }
    float* row(std::size_t slot) { return data.data() + slot * stride; }
    const float* row(std::size_t slot) const { return data.data() + slot * stride; }
};

VectorIndex::VectorIndex(QString table, QString keyColumn, QString groupColumn, QString vectorColumn)
    : table_(std::move(table)),
      keyColumn_(std::move(keyColumn)),
      groupColumn_(std::move(groupColumn)),
      vectorColumn_(std::move(vectorColumn)) {}

VectorIndex::~VectorIndex() = default;

// Includes zero vectors, which are held but never match.
qsizetype VectorIndex::size() const {
    return places_.size();
}

// The pointer lasts only until the next change to the index, since inserts may move the matrix. An
// unknown dimension count gives an empty view.
VectorIndex::View VectorIndex::view(int dimensions) const {
    const auto found = blocks_.find(dimensions);
    if (found == blocks_.end()) return {};
    return View{found->second->data.data(), found->second->rows(), found->second->stride};
}

// Numbers groups densely from 0 in order of first sight, so that `search` can test a row's group
// with an array lookup instead of a string comparison. Ids stay assigned until `reload` clears
// them, even when a group has no rows left.
int VectorIndex::groupId(const QString& group) {
    const auto found = groupIds_.constFind(group);
    if (found != groupIds_.cend()) return *found;
    const int id = int(groupIds_.size());
    groupIds_.insert(group, id);
    return id;
}

// Inserts or overwrites one row; repeating it with the same input changes nothing. A null or empty
// blob, or a length that is not a whole number of floats (10 bytes, say), takes the row out of the
// index.
void VectorIndex::put(qint64 rowid, const QString& key, const QString& group, const void* blob, int bytes) {
    const int dimensions = bytes / int(sizeof(float));
    if (dimensions <= 0 || bytes % int(sizeof(float)) != 0) {
        remove(rowid);
        return;
    }
    auto place = places_.find(rowid);
    // A row lives in exactly one block, so a new length means leaving the old block before joining
    // another.
    if (place != places_.end() && place->dimensions != dimensions) {
        remove(rowid);
        place = places_.end();
    }
    auto& block = blocks_[dimensions];
    if (!block) {
        block = std::make_unique<Block>();
        block->dimensions = dimensions;
        block->stride = vector_scan::paddedLength(std::size_t(dimensions));
    }
    std::size_t slot;
    if (place != places_.end()) {
        slot = place->slot;
    } else {
        slot = block->rows();
        block->rowids.push_back(rowid);
        block->groups.push_back(-1);
        block->keys.emplace_back();
        // Adds a whole stride of zeros, which also sets the padding that the copy below does not
        // reach.
        block->data.resize(block->data.size() + block->stride, 0.0f);
        places_.insert(rowid, Place{dimensions, slot});
    }
    float* row = block->row(slot);
    std::memcpy(row, blob, std::size_t(bytes));
    double norm = 0;
    for (int i = 0; i < dimensions; ++i) norm += double(row[i]) * double(row[i]);
    norm = std::sqrt(norm);
    // Scales to length 1: (3, 4) has norm 5 and becomes (0.6, 0.8). A zero vector is left as it
    // is, and its group of -1 keeps it out of scans.
    if (norm > 0)
        for (int i = 0; i < dimensions; ++i) row[i] = float(double(row[i]) / norm);
    block->groups[slot] = norm > 0 ? groupId(group) : -1;
    block->keys[slot] = key;
}

// Does nothing for a rowid that is not held, so callers need not check first.
void VectorIndex::remove(qint64 rowid) {
    const auto place = places_.constFind(rowid);
    if (place == places_.cend()) return;
    Block& block = *blocks_.at(place->dimensions);
    const std::size_t slot = place->slot;
    const std::size_t last = block.rows() - 1;
    // The slot and the block are taken from the entry before this line, as erasing it ends its
    // validity.
    places_.erase(place);
    // The last row moves into the hole, so the matrix stays one contiguous run.
    if (slot != last) {
        std::memcpy(block.row(slot), block.row(last), block.stride * sizeof(float));
        block.rowids[slot] = block.rowids[last];
        block.groups[slot] = block.groups[last];
        block.keys[slot] = std::move(block.keys[last]);
        // The moved row must be found at its new slot. Removing slot 1 of four rows moves slot 3
        // to slot 1, and the entry of that row changes from 3 to 1.
        places_[block.rowids[slot]].slot = slot;
    }
    block.rowids.pop_back();
    block.groups.pop_back();
    block.keys.pop_back();
    block.data.resize(block.data.size() - block.stride);
}

// Puts every row that `where` selects into the index. `where` goes into the statement as SQL text,
// so values belong in `params`. When `seen` is given it collects the rowids found, which tells
// `sync` which of the requested rows no longer exist.
void VectorIndex::readRows(SqliteConnection& connection, const QString& where, const SqlParams& params,
                           QSet<qint64>* seen) {
    SqliteStatement rows(connection,
                         QStringLiteral("SELECT rowid, %1, %2, %3 FROM %4 WHERE %5")
                             .arg(quoteIdentifier(keyColumn_), quoteIdentifier(groupColumn_),
                                  quoteIdentifier(vectorColumn_), quoteIdentifier(table_), where),
                         params);
    while (rows.step()) {
        const qint64 rowid = rows.value(0).toLongLong();
        const auto [blob, bytes] = rows.blob(3);
        put(rowid, rows.value(1).toString(), rows.value(2).toString(), blob, blob ? bytes : 0);
        if (seen) seen->insert(rowid);
    }
}

void VectorIndex::reload(SqliteConnection& connection) {
    blocks_.clear();
    places_.clear();
    groupIds_.clear();
    // Taken before the rows are read: a change that lands in between is then read again at the
    // next sync rather than missed. An empty log gives 0, which also ends the "never loaded" state
    // of -1.
    logPosition_ =
        connection.scalar(QStringLiteral("SELECT coalesce(max(id), 0) FROM _vector_log")).toLongLong();
    // Room for every row up front and a quarter more, in the block of the first row's length (tables hold
    // one length in practice): the matrix of a big table is not copied while it grows by the usual inserts.
    SqliteStatement sizes(connection,
                          QStringLiteral("SELECT (SELECT length(%1) / 4 FROM %2 LIMIT 1), count(*) FROM %2")
                              .arg(quoteIdentifier(vectorColumn_), quoteIdentifier(table_)));
    if (sizes.step()) {
        const int dimensions = sizes.value(0).toInt();
        auto block = std::make_unique<Block>();
        block->dimensions = dimensions;
        block->stride = vector_scan::paddedLength(std::size_t(dimensions));
        const std::size_t count = std::size_t(sizes.value(1).toLongLong());
        // 100,000 rows reserve room for 100,000 + 25,000 + 4,096 = 129,096.
        const std::size_t rows = count + count / 4 + 4096;
        block->data.reserve(rows * block->stride);
        block->rowids.reserve(rows);
        block->groups.reserve(rows);
        block->keys.reserve(rows);
        // An empty table has no first row, so its length reads as 0 and no block is stored.
        if (dimensions > 0) blocks_[dimensions] = std::move(block);
    }
    readRows(connection, QStringLiteral("1"), {}, nullptr);
}

void VectorIndex::sync(SqliteConnection& connection) {
    if (logPosition_ < 0) {
        reload(connection);
        return;
    }
    // Two subqueries: SQLite answers min() or max() alone from the key, both at once only by a scan.
    SqliteStatement bounds(connection,
                           QStringLiteral("SELECT (SELECT min(id) FROM _vector_log), (SELECT max(id) "
                                          "FROM _vector_log)"));
    bounds.step();
    const QVariant first = bounds.value(0);
    const qint64 last = bounds.value(1).toLongLong();
    if (first.isNull() || last == logPosition_) return;
    // Entries we never read were trimmed, or the log started over: read everything again.
    if (last < logPosition_ || first.toLongLong() > logPosition_ + 1) {
        reload(connection);
        return;
    }
    SqlParams params;
    const QString name = params.add(table_);
    const QString after = params.add(logPosition_);
    SqliteStatement changed(
        connection,
        QStringLiteral("SELECT DISTINCT row FROM _vector_log WHERE \"table\" = %1 AND id > %2")
            .arg(name, after),
        params);
    std::vector<qint64> rowids;
    while (changed.step()) rowids.push_back(changed.value(0).toLongLong());
    if (!rowids.empty()) {
        SqlParams read;
        const QString list = read.add(rowidList(rowids));
        QSet<qint64> seen;
        readRows(connection, QStringLiteral("rowid IN (SELECT value FROM json_each(%1))").arg(list), read,
                 &seen);
        // A logged row that the query did not return has been deleted from the table.
        for (qint64 rowid : rowids)
            if (!seen.contains(rowid)) remove(rowid);
    }
    // Moved forward only after the rows are applied. If reading throws, the next sync takes the
    // same entries again, which is harmless because `put` and `remove` can be repeated.
    logPosition_ = last;
    // With a last id of 600,000, ids up to 100,000 are deleted and the newest 500,000 stay. The
    // test avoids a write when nothing is old enough.
    if (first.toLongLong() <= last - kLogKept) {
        SqlParams trim;
        connection.exec(
            QStringLiteral("DELETE FROM _vector_log WHERE id <= %1").arg(trim.add(last - kLogKept)), trim);
    }
}

std::vector<VectorIndex::Match> VectorIndex::search(SqliteConnection& connection, const Search& search) {
    const int dimensions = int(search.query.size());
    std::vector<char> allowed(std::size_t(groupIds_.size()), 0);
    bool any = false;
    for (const QString& group : search.groups) {
        const auto found = groupIds_.constFind(group);
        if (found != groupIds_.cend()) allowed[std::size_t(*found)] = 1, any = true;
    }
    // Groups without an id have never been indexed, so nothing can match. This comes before the
    // dimension check: such a search returns empty instead of throwing.
    if (!any || search.count == 0) return {};
    for (const auto& [size, other] : blocks_) {
        if (size == dimensions) continue;
        // One row of a searched group with another length fails the whole search, even if other
        // rows would fit. Zero vectors carry -1 and do not count.
        for (int group : other->groups)
            if (group >= 0 && allowed[std::size_t(group)])
                throw BackendError(
                    QStringLiteral("different vector dimensions %1 and %2").arg(size).arg(dimensions),
                    QStringLiteral("22000"), {}, {}, 400);
    }
    const auto found = blocks_.find(dimensions);
    if (found == blocks_.end() || found->second->rows() == 0) return {};
    const Block& block = *found->second;

    // The query as the hosted column type holds it: float32 components.
    std::vector<double> query(search.query.size());
    double queryNormSquared = 0;
    for (std::size_t i = 0; i < query.size(); ++i) {
        query[i] = double(float(search.query[i]));
        queryNormSquared += query[i] * query[i];
    }
    if (queryNormSquared == 0) return {};  // no direction, no similarity
    const double queryNorm = std::sqrt(queryNormSquared);
    // Padded and aligned like a row, since the dot product runs over the full stride of both.
    std::vector<float, AlignedAllocator<float>> unit(block.stride, 0.0f);
    for (std::size_t i = 0; i < query.size(); ++i) unit[i] = float(query[i] / queryNorm);

    // No limit becomes the largest size, which no candidate count exceeds, so later steps need no
    // special case.
    const std::size_t keep =
        search.count < 0 ? std::numeric_limits<std::size_t>::max() : std::size_t(search.count);
    // Two float scores are compared, and each may be off by the error bound, hence twice the
    // bound. The floor compares one score with a given threshold, so it needs the bound once.
    const float slack = float(2 * vector_scan::dotErrorBound(block.stride));
    const float floor = float(search.threshold - vector_scan::dotErrorBound(block.stride));
    const std::size_t rows = block.rows();
    int threads = search.threads;
    if (threads <= 0) {
        // A thread pays off for a few megabytes of rows.
        const std::size_t work = rows * block.stride;
        // One thread per 2^21 floats, or 8 MiB of rows, up to the number of hardware threads.
        // `hardware_concurrency` may return 0, which counts as 1.
        threads = int(std::clamp<std::size_t>(work / (std::size_t(1) << 21), 1,
                                              std::max(1u, std::thread::hardware_concurrency())));
    }
    // No more threads than rows, so each part has at least one row. The count stays above zero
    // because an empty block has already returned.
    threads = int(std::min<std::size_t>(std::size_t(threads), rows));
    // Pruning waits until the list is well past `keep`, so that its cost spreads over many rows:
    // keep 10 prunes at 4,096 candidates, keep 2,000 at 8,000. Above 2^20 the scan does not prune,
    // which also keeps `4 * keep` from overflowing.
    const std::size_t pruneAt = keep > (std::size_t(1) << 20) ? std::numeric_limits<std::size_t>::max()
                                                              : std::max<std::size_t>(4 * keep, 4096);
    std::vector<std::vector<Candidate>> parts(static_cast<std::size_t>(threads));
    // Scans one contiguous share of the rows: 10 rows on 3 threads split into 0-2, 3-5 and 6-9.
    // Threads share the block read-only and each writes only its own entry of `parts`, so no lock
    // is needed.
    auto scan = [&](std::size_t part) {
        const std::size_t begin = rows * part / std::size_t(threads);
        const std::size_t end = rows * (part + 1) / std::size_t(threads);
        std::vector<Candidate>& out = parts[part];
        float cutoff = floor;
        for (std::size_t slot = begin; slot < end; ++slot) {
            const int group = block.groups[slot];
            if (group < 0 || !allowed[std::size_t(group)]) continue;
            const float score = vector_scan::dot(block.row(slot), unit.data(), block.stride);
            if (score < cutoff) continue;
            out.push_back(Candidate{score, std::uint32_t(slot)});
            if (out.size() >= pruneAt) prune(out, keep, floor, slack, cutoff);
        }
    };
    if (threads == 1) {
        scan(0);
    } else {
        std::vector<std::thread> workers;
        workers.reserve(std::size_t(threads - 1));
        for (int part = 1; part < threads; ++part) workers.emplace_back(scan, std::size_t(part));
        // The calling thread takes part 0 itself, and the joins must finish before `parts` is
        // read.
        scan(0);
        for (std::thread& worker : workers) worker.join();
    }
    std::vector<Candidate> candidates;
    for (std::vector<Candidate>& part : parts) candidates.insert(candidates.end(), part.begin(), part.end());
    float cutoff = floor;
    // Each part kept the rows that could be among its own best; this cuts them down to those that
    // can be among the best overall.
    prune(candidates, keep, floor, slack, cutoff);
    if (candidates.empty()) return {};

    // Exact scores from the stored components of the few rows that can still make the result.
    std::vector<qint64> rowids;
    rowids.reserve(candidates.size());
    // SQLite returns the rows in its own order, so the way back to a row's key goes through its
    // rowid.
    QHash<qint64, std::size_t> slotOf;
    for (const Candidate& c : candidates) {
        rowids.push_back(block.rowids[c.slot]);
        slotOf.insert(block.rowids[c.slot], c.slot);
    }
    SqlParams params;
    const QString list = params.add(rowidList(rowids));
    SqliteStatement stored(connection,
                           QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid IN (SELECT value "
                                          "FROM json_each(%3))")
                               .arg(quoteIdentifier(vectorColumn_), quoteIdentifier(table_), list),
                           params);
    std::vector<Match> matches;
    std::vector<float> components(static_cast<std::size_t>(dimensions));
    while (stored.step()) {
        const auto [blob, bytes] = stored.blob(1);
        if (!blob || bytes != dimensions * int(sizeof(float))) continue;
        std::memcpy(components.data(), blob, std::size_t(bytes));
        const double similarity = exactCosine(components.data(), query, queryNormSquared);
        // Written as a negation so that a NaN similarity is dropped too.
        if (!(similarity >= search.threshold)) continue;
        const qint64 rowid = stored.value(0).toLongLong();
        matches.push_back(Match{rowid, block.keys[slotOf.value(rowid)], similarity});
    }
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        if (a.similarity != b.similarity) return a.similarity > b.similarity;
        return a.key < b.key;
    });
    // The slack lets more than `keep` rows through to exact scoring; the surplus is cut only now
    // that the order is exact.
    if (matches.size() > keep) matches.resize(keep);
    return matches;
}

}  // namespace norv::backend::embedded
