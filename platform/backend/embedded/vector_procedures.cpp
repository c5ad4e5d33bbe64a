/*
 * Registers four procedures on the embedded transport: two similarity searches over chunk tables
 * and two deletions reserved to a space's owner. A search checks its parameters, asks the context
 * which parent rows the caller may read, puts their ids into the search as groups, syncs the index
 * and searches it, then reads the matched rows by rowid. That last read is direct SQL on the
 * connection and not a query through the context, so the groups are what ties the matches to the
 * caller's rights. A deletion checks ownership first and then runs delete queries through the
 * context.
 */
#include "platform/backend/embedded/vector_procedures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <functional>
#include <memory>

#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/embedded/procedure_context.h"
#include "platform/backend/embedded/vector_index.h"
#include "platform/backend/embedded/vector_value.h"

namespace norv::backend {

using embedded::VectorIndex;

namespace {

// One index per searched chunk table. The third column named is the parent id, and it must hold
// the same ids that matchChunks puts into the search's groups.
struct Indexes {
    VectorIndex spaceChunks{QStringLiteral("space_documents"), QStringLiteral("id"),
                            QStringLiteral("space_id"), QStringLiteral("embedding")};
    VectorIndex pdfChunks{QStringLiteral("pdf_vectors"), QStringLiteral("id"), QStringLiteral("pdf_id"),
                          QStringLiteral("embedding")};
};

// Every refused parameter ends here, so callers can rely on it not returning and go on without an
// else branch.
[[noreturn]] void badParameter(const QString& function, const QString& message) {
    throw BackendError(QStringLiteral("%1: %2").arg(function, message), QStringLiteral("22023"), {}, {}, 400);
}

// The value is copied into the caller's slot because params.value() returns a temporary. The
// returned reference points at that slot and is good only as long as the slot is. A missing key
// and an explicit null are refused alike.
const QJsonValue& required(const QString& function, const QJsonObject& params, const QString& name,
                           QJsonValue& slot) {
    slot = params.value(name);
    if (slot.isUndefined() || slot.isNull())
        badParameter(function, QStringLiteral("%1 is required").arg(name));
    return slot;
}

// Accepts a JSON number or its text, so 0.5 and " 0.5 " both give 0.5. A boolean, list or object
// has an empty toString(), which fails the conversion and is refused like any other text that is
// not a number.
double number(const QString& function, const QJsonObject& params, const QString& name) {
    QJsonValue value;
    required(function, params, name, value);
    bool ok = value.isDouble();
    const double result = ok ? value.toDouble() : value.toString().trimmed().toDouble(&ok);
    if (!ok) badParameter(function, QStringLiteral("%1 must be a number").arg(name));
    return result;
}

// Reads the parameters both searches share. The embedding and the threshold are required. An
// absent or null match_count leaves the count at the default of VectorIndex::Search.
VectorIndex::Search searchOf(const QString& function, const QJsonObject& params) {
    VectorIndex::Search search;
    QJsonValue embedding;
    search.query = embedded::vector_value::components(
        required(function, params, QStringLiteral("query_embedding"), embedding));
    search.threshold = number(function, params, QStringLiteral("match_threshold"));
    const QJsonValue count = params.value(QStringLiteral("match_count"));
    if (!count.isUndefined() && !count.isNull()) {
        const double n = number(function, params, QStringLiteral("match_count"));
        // The cast drops the fraction, so 2.5 becomes 2 and no longer equals the input, while 3.0
        // passes as 3.
        if (n != double(qint64(n)))
            badParameter(function, QStringLiteral("match_count must be a whole number"));
        if (n < 0) badParameter(function, QStringLiteral("match_count must not be negative"));
        search.count = qint64(n);
    }
    return search;
}

// Ids (as text) of the rows of `table` the caller may read, among `ids` when they are given.
QHash<QString, QJsonObject> readable(ProcedureContext& context, const QString& table, const QString& columns,
                                     const QJsonValue& ids, const QString& function, const QString& name) {
    Query query;
    query.table = table;
    query.columns = columns;
    // Without ids no filter is added, and every row the caller may read comes back.
    if (!ids.isUndefined() && !ids.isNull()) {
        FilterNode filter;
        filter.column = QStringLiteral("id");
        filter.op = QStringLiteral("in");
        // A list becomes an "in" filter and a single string an "eq" filter. One entry that is not
        // a string refuses the whole call instead of being skipped.
        if (ids.isArray()) {
            for (const QJsonValue& id : ids.toArray()) {
                if (!id.isString()) badParameter(function, QStringLiteral("%1 must hold ids").arg(name));
                filter.values.append(id.toString());
            }
        } else if (ids.isString()) {
            filter.op = QStringLiteral("eq");
            filter.value = ids.toString();
        } else {
            badParameter(function, QStringLiteral("%1 must hold ids").arg(name));
        }
        // An empty list names no parent, so the answer is empty without a query. It must not fall
        // through to the unfiltered case, which would mean all readable parents.
        if (filter.op == QLatin1String("in") && filter.values.isEmpty()) return {};
        query.filters.append(filter);
    }
    QHash<QString, QJsonObject> rows;
    // Rows are keyed by their id, so the requested columns must include it.
    for (const QJsonValue& row : context.execute(query).data.toArray())
        rows.insert(row.toObject().value(QStringLiteral("id")).toString(), row.toObject());
    return rows;
}

// The matched rows' columns, in the order of the matches.
QJsonArray matchRows(ProcedureContext& context, const QString& table, const QStringList& columns,
                     const std::vector<VectorIndex::Match>& matches,
                     const std::function<void(QJsonObject&)>& complete) {
    // The rowids travel as one JSON text, such as [7,3], which json_each unpacks in the statement.
    // The SQL therefore has a single parameter for them however many matches there are.
    QJsonArray rowids;
    for (const VectorIndex::Match& match : matches) rowids.append(match.rowid);
    embedded::SqlParams params;
    const QString list = params.add(QString::fromUtf8(QJsonDocument(rowids).toJson(QJsonDocument::Compact)));
    QStringList members;
    // Column names become part of the SQL text, once as a quoted key and once as an identifier.
    // The key is not escaped, so names must come from constants like those of ChunkSearch and not
    // from a caller.
    for (const QString& column : columns)
        members.append(QStringLiteral("'%1', %2").arg(column, embedded::quoteIdentifier(column)));
    embedded::SqliteStatement statement(
        context.connection(),
        QStringLiteral(
            "SELECT rowid, json_object(%1) FROM %2 WHERE rowid IN (SELECT value FROM json_each(%3))")
            .arg(members.join(QStringLiteral(", ")), embedded::quoteIdentifier(table), list),
        params);
    // An IN condition promises no row order. Rows are collected by rowid first, and the loop over
    // the matches then restores the ranking.
    QHash<qint64, QJsonObject> byRowid;
    while (statement.step()) byRowid.insert(statement.value(0).toLongLong(), statement.jsonObject(1));
    QJsonArray out;
    for (const VectorIndex::Match& match : matches) {
        QJsonObject row = byRowid.value(match.rowid);
        // metadata is stored as JSON text; json_object gives it back as a string.
        const QJsonValue metadata = row.value(QStringLiteral("metadata"));
        // QJsonDocument holds only a list or an object at the top, so the text is wrapped in
        // brackets and the first item taken out again: 5 is parsed as [5] and gives 5. Text that
        // does not parse yields an undefined value, and inserting that removes the key.
        if (metadata.isString())
            row.insert(QStringLiteral("metadata"),
                       QJsonDocument::fromJson(QByteArray("[") + metadata.toString().toUtf8() + "]")
                           .array()
                           .first());
        row.insert(QStringLiteral("similarity"), match.similarity);
        // Runs once the selected columns and the similarity are in place, so the callback can look
        // up further values from them.
        complete(row);
        out.append(row);
    }
    return out;
}

// One search procedure: chunks of `chunkTable` whose parent row (of `parentTable`, named by `groupColumn`)
// the caller may read, among the parents the parameter `filterParam` names.
struct ChunkSearch {
    QString function;
    QString parentTable;
    // Serves both as the key looked up in the parameters and as the name shown in error messages.
    QString filterParam;
    // Must also be listed in columns when titleKey is set, since the title is looked up by this
    // value in the finished row.
    QString groupColumn;
    QString chunkTable;
    QStringList columns;
    // The parent's title, given as this key of each row when not empty.
    QString titleKey;
    // A pointer to a member and not to an index, because these descriptions are constants and the
    // Indexes object is made only at registration.
    VectorIndex Indexes::*index;
};

// Parameters are checked before the first query, so a malformed call does no database work. The
// parents are read once and used twice: their ids limit the search, and their titles complete the
// rows.
QJsonValue matchChunks(const ChunkSearch& kind, Indexes& indexes, ProcedureContext& context,
                       const QJsonObject& params) {
    VectorIndex::Search search = searchOf(kind.function, params);
    const QHash<QString, QJsonObject> parents =
        readable(context, kind.parentTable,
                 kind.titleKey.isEmpty() ? QStringLiteral("id") : QStringLiteral("id,title"),
                 params.value(kind.filterParam), kind.function, kind.filterParam);
    // When the caller can read none of the parents, nothing is inserted here.
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) search.groups.insert(it.key());
    VectorIndex& index = indexes.*kind.index;
    // The sync comes before the search and uses the same connection, as does the read of the
    // matched rows afterwards.
    index.sync(context.connection());
    const auto matches = index.search(context.connection(), search);
    // The callback holds references to locals of this function, which is fine because matchRows
    // calls it only before returning.
    return matchRows(context, kind.chunkTable, kind.columns, matches, [&](QJsonObject& row) {
        if (!kind.titleKey.isEmpty())
            row.insert(kind.titleKey,
                       parents.value(row.value(kind.groupColumn).toString()).value(QStringLiteral("title")));
    });
}

// Has a title key, so the parents are read with "id,title". The space_id column is needed in the
// rows for that lookup.
const ChunkSearch kSpaceSearch{QStringLiteral("match_space_documents"),
                               QStringLiteral("spaces"),
                               QStringLiteral("space_ids"),
                               QStringLiteral("space_id"),
                               QStringLiteral("space_documents"),
                               {QStringLiteral("id"), QStringLiteral("space_id"), QStringLiteral("file_id"),
                                QStringLiteral("content"), QStringLiteral("metadata")},
                               QStringLiteral("space_title"),
                               &Indexes::spaceChunks};

// The empty title key means that only parent ids are read and no title is added. There is no
// metadata column either, so that conversion in matchRows does nothing for these rows.
const ChunkSearch kPdfSearch{QStringLiteral("match_pdf_documents"),
                             QStringLiteral("pdf_documents"),
                             QStringLiteral("pdf_id_filter"),
                             QStringLiteral("pdf_id"),
                             QStringLiteral("pdf_vectors"),
                             {QStringLiteral("id"), QStringLiteral("pdf_id"), QStringLiteral("chunk_index"),
                              QStringLiteral("content")},
                             QString(),
                             &Indexes::pdfChunks};

// Builds a query with a single equality condition. For a delete this condition is what confines
// the removal, and a caller may append further ones, as deleteSpaceFile does.
Query whereEquals(const QString& table, Operation operation, const QString& column, const QString& value) {
    Query query;
    query.table = table;
    query.operation = operation;
    FilterNode filter;
    filter.column = column;
    filter.op = QStringLiteral("eq");
    filter.value = value;
    query.filters.append(filter);
    return query;
}

// Throws unless the caller owns the space: 42501 with `refusal` for anyone else, P0002 when there is none.
// As the hosted functions check: a space the caller cannot read is not found, whoever asks.
void requireSpaceOwner(ProcedureContext& context, const QString& spaceId, const QString& refusal) {
    Query owner = whereEquals(QStringLiteral("spaces"), Operation::Select, QStringLiteral("id"), spaceId);
    owner.columns = QStringLiteral("owner_id");
    const QJsonArray found = context.execute(owner).data.toArray();
    if (found.isEmpty())
        throw BackendError(QStringLiteral("space %1 not found").arg(spaceId), QStringLiteral("P0002"), {}, {},
                           404);
    // Must come before the comparison below: a null owner_id reads as an empty string and would
    // otherwise equal the empty id of a caller who is not signed in.
    if (context.userId().isEmpty()) throw BackendError(refusal, QStringLiteral("42501"), {}, {}, 401);
    if (found.first().toObject().value(QStringLiteral("owner_id")).toString() != context.userId())
        throw BackendError(refusal, QStringLiteral("42501"), {}, {}, 403);
}

// Checks the caller itself: the row rules alone would let a non-owner's call succeed having removed nothing.
QJsonValue deleteSpaceComplete(ProcedureContext& context, const QJsonObject& params) {
    const QString function = QStringLiteral("delete_space_complete");
    QJsonValue idValue;
    required(function, params, QStringLiteral("space_id_param"), idValue);
    if (!idValue.isString()) badParameter(function, QStringLiteral("space_id_param must be a space id"));
    const QString spaceId = idValue.toString();
    // Has to precede the first delete, since it throws and the deletes below do not look at
    // ownership themselves.
    requireSpaceOwner(context, spaceId, QStringLiteral("only the owner of a space can delete it"));
    // Rows that name the space go first and the space itself last, so no step leaves rows pointing
    // at a space already removed.
    for (const QString& table :
         {QStringLiteral("space_documents"), QStringLiteral("space_files"), QStringLiteral("space_members")})
        context.execute(whereEquals(table, Operation::Delete, QStringLiteral("space_id"), spaceId));
    context.execute(whereEquals(QStringLiteral("spaces"), Operation::Delete, QStringLiteral("id"), spaceId));
    return QJsonValue::Null;
}

// One stored source of a space: its chunks and its row in the call's one transaction, by the space's
// owner only, so that a refused or failed call leaves both.
QJsonValue deleteSpaceFile(ProcedureContext& context, const QJsonObject& params) {
    const QString function = QStringLiteral("delete_space_file");
    QJsonValue spaceValue;
    QJsonValue fileValue;
    // Both parameters are checked before any query runs, so a bad file id is reported before
    // ownership is looked at.
    required(function, params, QStringLiteral("space_id_param"), spaceValue);
    required(function, params, QStringLiteral("file_id_param"), fileValue);
    if (!spaceValue.isString()) badParameter(function, QStringLiteral("space_id_param must be a space id"));
    if (!fileValue.isString()) badParameter(function, QStringLiteral("file_id_param must be a file id"));
    const QString spaceId = spaceValue.toString();
    requireSpaceOwner(context, spaceId, QStringLiteral("only the owner of a space can delete its files"));
    // Both conditions are needed. Ownership was shown for this space only, so a file id that
    // belongs to another space must match nothing here.
    for (const QString& table : {QStringLiteral("space_documents"), QStringLiteral("space_files")}) {
        Query removal = whereEquals(table, Operation::Delete, QStringLiteral("space_id"), spaceId);
        FilterNode file;
        file.column = QStringLiteral("file_id");
        file.op = QStringLiteral("eq");
        file.value = fileValue.toString();
        removal.filters.append(file);
        context.execute(removal);
    }
    return QJsonValue::Null;
}

}  // namespace

void registerVectorProcedures(EmbeddedTransport& transport) {
    // Used on the transport's worker only, one procedure at a time.
    auto indexes = std::make_shared<Indexes>();
    // Each handler holds its own shared pointer to the one Indexes object, which keeps it alive
    // after this function returns. The kind pointers refer to constants of this file, so they stay
    // valid as well.
    for (const ChunkSearch* kind : {&kSpaceSearch, &kPdfSearch})
        transport.registerProcedure(kind->function,
                                    [indexes, kind](ProcedureContext& context, const QJsonObject& params) {
                                        return matchChunks(*kind, *indexes, context, params);
                                    });
    transport.registerProcedure(QStringLiteral("delete_space_complete"), deleteSpaceComplete);
    transport.registerProcedure(QStringLiteral("delete_space_file"), deleteSpaceFile);
}

}  // namespace norv::backend
