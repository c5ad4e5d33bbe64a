/*
 * Keeps the bytes of each object in a file named by its id, in a folder per bucket, and everything
 * else about it in a row of an SQLite table. A request resolves its bucket first, then finds the
 * row and asks the bucket's rule for the operation, and only then touches bytes or rows;
 * publicObject() goes by the bucket's public flag instead. Writes run on connection_ inside one
 * transaction, while rules and listings run on rules_, a query-only connection that also has the
 * tables file attached. A rule therefore sees committed data, not the changes of the transaction
 * still open.
 */
#include "platform/backend/embedded/object_store.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>
#include <algorithm>

#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/content_type.h"
#include "platform/backend/embedded/select_compiler.h"
#include "platform/backend/embedded/sqlite_connection.h"
#include "platform/backend/embedded/storage_key.h"
#include "platform/backend/storage_error.h"
#include "platform/system/owner_only.h"

namespace norv::backend::embedded {

namespace {

// The order is a contract: readObject() reads these by position and the insert in upload()
// supplies its values in the same order. Change all three together.
const QString kColumns = QStringLiteral(
    "bucket_id, name, id, owner, content_type, cache_control, size, etag, created_at, updated_at, "
    "last_accessed_at");

// UTC text of fixed width, so comparing two times as strings, as sortEntries() does, also orders
// them in time.
QString now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// Leaves filePath unset, as the row does not hold it; find() fills it in, visibleUnder() does not.
StoredObject readObject(const SqliteStatement& row) {
    StoredObject object;
    object.bucket = row.value(0).toString();
    object.name = row.value(1).toString();
    object.id = row.value(2).toString();
    object.owner = row.value(3).toString();
    object.contentType = row.value(4).toString();
    object.cacheControl = row.value(5).toString();
    object.size = row.value(6).toLongLong();
    object.eTag = row.value(7).toString();
    object.createdAt = row.value(8).toString();
    object.updatedAt = row.value(9).toString();
    object.lastAccessedAt = row.value(10).toString();
    return object;
}

// A null `object` stands for a folder: it has a name only, and every other field is JSON null.
// sortEntries() tells folders by those nulls when it sorts by a time.
QJsonObject listEntry(const QString& name, const StoredObject* object) {
    QJsonObject entry;
    entry.insert(QStringLiteral("name"), name);
    entry.insert(QStringLiteral("id"), object ? QJsonValue(object->id) : QJsonValue());
    entry.insert(QStringLiteral("updated_at"), object ? QJsonValue(object->updatedAt) : QJsonValue());
    entry.insert(QStringLiteral("created_at"), object ? QJsonValue(object->createdAt) : QJsonValue());
    entry.insert(QStringLiteral("last_accessed_at"),
                 object ? QJsonValue(object->lastAccessedAt) : QJsonValue());
    entry.insert(QStringLiteral("metadata"), object ? QJsonValue(object->metadata()) : QJsonValue());
    return entry;
}

// Here the name is the full key, whereas list() passes listEntry() only the part below the listed
// folder.
QJsonObject removedRow(const StoredObject& object) {
    QJsonObject row = listEntry(object.name, &object);
    row.insert(QStringLiteral("bucket_id"), object.bucket);
    row.insert(QStringLiteral("owner"), textOrNull(object.owner));
    return row;
}

// Sorts as the hosted database does: folders carry no times, and nulls come last ascending, first descending.
void sortEntries(QList<QJsonObject>& entries, const SortBy& sortBy) {
    static const QStringList columns{QStringLiteral("name"), QStringLiteral("updated_at"),
                                     QStringLiteral("created_at"), QStringLiteral("last_accessed_at")};
    // An unknown column falls back to the name instead of failing the request.
    const QString column = columns.contains(sortBy.column) ? sortBy.column : QStringLiteral("name");
    const bool descending = sortBy.order.compare(QStringLiteral("desc"), Qt::CaseInsensitive) == 0;
    std::stable_sort(entries.begin(), entries.end(), [&](const QJsonObject& a, const QJsonObject& b) {
        const QJsonValue x = a.value(column), y = b.value(column);
        // With a folder as x and a file as y, ascending gives false (the folder goes after) and
        // descending gives true (it goes before).
        if (x.isNull() != y.isNull()) return descending ? x.isNull() : y.isNull();
        const int order = x.toString().compare(y.toString());
        if (order != 0) return descending ? order > 0 : order < 0;
        // Equal times, and two folders sorted by a time, are settled by name, ascending in either
        // direction.
        return a.value(QStringLiteral("name")).toString() < b.value(QStringLiteral("name")).toString();
    });
}

// Words that may follow a table's name in FROM or JOIN when the table has no alias.
bool isClauseWord(const QString& word) {
    static const QStringList words{QStringLiteral("WHERE"), QStringLiteral("ON"),    QStringLiteral("JOIN"),
                                   QStringLiteral("LEFT"),  QStringLiteral("INNER"), QStringLiteral("CROSS"),
                                   QStringLiteral("GROUP"), QStringLiteral("ORDER"), QStringLiteral("LIMIT"),
                                   QStringLiteral("UNION"), QStringLiteral("EXCEPT")};
    return words.contains(word, Qt::CaseInsensitive);
}

}  // namespace

QJsonObject StoredObject::metadata() const {
    QJsonObject metadata;
    metadata.insert(QStringLiteral("eTag"), eTag);
    metadata.insert(QStringLiteral("size"), size);
    metadata.insert(QStringLiteral("mimetype"), contentType);
    metadata.insert(QStringLiteral("cacheControl"), cacheControl);
    metadata.insert(QStringLiteral("lastModified"), updatedAt);
    metadata.insert(QStringLiteral("contentLength"), size);
    metadata.insert(QStringLiteral("httpStatusCode"), 200);
    return metadata;
}

namespace {

// `schema` goes into the SQL as it is: "main" for the store's own connection, "storage" for one
// that attached the file. IF NOT EXISTS lets either come first, and the primary key is what the ON
// CONFLICT clause in upload() relies on.
QString createObjectsSql(const QString& schema) {
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS %1.objects (bucket_id TEXT NOT NULL, name TEXT NOT NULL, id TEXT "
               "NOT "
               "NULL, owner TEXT, content_type TEXT, cache_control TEXT, size INTEGER NOT NULL, etag TEXT, "
               "created_at TEXT, updated_at TEXT, last_accessed_at TEXT, PRIMARY KEY (bucket_id, name))")
        .arg(schema);
}

const QString kObjectsFile = QStringLiteral("objects.sqlite3");

}  // namespace

// Gives another connection the objects table under the name `storage`. The folder is derived from
// the tables file, whereas the constructor is handed its own, so both reach the same database only
// when that one is `storage` beside the tables file.
void ObjectStore::attachObjects(SqliteConnection& connection, const QString& tablesFile) {
    const QString folder = QFileInfo(tablesFile).dir().filePath(QStringLiteral("storage"));
    if (!owner_only::makeFolder(folder))
        throw BackendError(QStringLiteral("cannot create %1").arg(folder), QStringLiteral("NORV001"), {}, {},
                           500);
    const QString objectsFile = QDir(folder).filePath(kObjectsFile);
    // Must come before ATTACH, which would otherwise create a missing file with SQLite's default
    // permissions.
    owner_only::touch(objectsFile);
    SqlParams params;
    connection.exec(QStringLiteral("ATTACH DATABASE %1 AS storage").arg(params.add(objectsFile)), params);
    // The journal mode is set per database file, hence the schema prefix. In WAL mode readers go
    // on while another connection writes.
    connection.exec(QStringLiteral("PRAGMA storage.journal_mode=WAL"));
    connection.exec(createObjectsSql(QStringLiteral("storage")));
}

ObjectStore::ObjectStore(const QString& storageFolder, const QString& schemaFolder, const QString& tablesFile)
    : folder_(storageFolder),
      buckets_(
          StorageBuckets::loadFile(QDir(schemaFolder).filePath(QStringLiteral("storage/buckets.json")))) {
    if (!owner_only::makeFolder(folder_))
        throw StorageError::internal(QStringLiteral("cannot create %1").arg(folder_));
    // Schema and SQLite problems arrive as BackendError and leave as StorageError, the type the
    // rest of the store throws.
    try {
        tables_ = SchemaCatalog::loadFolder(schemaFolder);
        const QString objectsFile = QDir(folder_).filePath(kObjectsFile);
        connection_ = std::make_unique<SqliteConnection>(objectsFile);
        // Needed before rules_ is used: that connection is query-only and could not create the
        // table itself.
        connection_->exec(createObjectsSql(QStringLiteral("main")));
        // Whichever of the engine and the storage comes first makes the database file, owner-only either way;
        // the engine makes its tables.
        owner_only::touch(tablesFile);
        // The objects file is the main database here and the tables file is attached, so one
        // statement can join objects with the declared tables.
        rules_ = std::make_unique<SqliteConnection>(objectsFile);
        SqlParams params;
        rules_->exec(QStringLiteral("ATTACH DATABASE %1 AS tables").arg(params.add(tablesFile)), params);
        // From here on, the SQL of a rule can read through this connection but change nothing.
        rules_->exec(QStringLiteral("PRAGMA query_only = 1"));
    } catch (const BackendError& error) {
        throw StorageError::internal(error.message);
    }
}

ObjectStore::~ObjectStore() = default;

template <typename Body>
auto ObjectStore::writing(Body body) {
    // IMMEDIATE takes the write lock before `body` reads, so what find() tells it still holds when
    // it writes. It stands outside the try, as a BEGIN that failed leaves nothing to roll back.
    // `body` must return a value and must not call writing() again.
    connection_->exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        auto result = body();
        connection_->exec(QStringLiteral("COMMIT"));
        return result;
    } catch (...) {
        connection_->exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

// Makes no access check: callers must ask allowed() or look at the bucket's public flag before
// they give anything away.
std::optional<StoredObject> ObjectStore::find(const QString& bucket, const QString& key) {
    SqlParams params;
    const QString sql = QStringLiteral("SELECT %1 FROM objects WHERE bucket_id = %2 AND name = %3")
                            .arg(kColumns, params.add(bucket), params.add(key));
    SqliteStatement row(*connection_, sql, params);
    if (!row.step()) return std::nullopt;
    StoredObject object = readObject(row);
    // The path is built from the id and not the key, so a key such as "a/b.png" makes no
    // subfolders.
    object.filePath = QDir(folder_).filePath(bucket + u'/' + object.id);
    return object;
}

// Gives the bucket's rule as an SQL expression about a row source called `objects`. Its values are
// added to `params`, so the statement that contains it must run with the same `params`.
QString ObjectStore::condition(const BucketDeclaration& bucket, const QString& operation, SqlParams& params,
                               const QString& userId) {
    const std::optional<QString> rule = bucket.rule(operation);
    // An operation without a rule is denied: "0" is false for every row.
    if (!rule) return QStringLiteral("0");
    // A declared table that the rule reads is read as the caller sees it, through the table's select rule,
    // as the hosted database applies row-level security inside a policy: "may read the space" is said once,
    // by the table.
    static const QRegularExpression tableRead(
        QStringLiteral(
            "\\b(?:FROM|JOIN)\\s+([A-Za-z_][A-Za-z0-9_]*)\\b(?=(?:\\s+([A-Za-z_][A-Za-z0-9_]*))?)"),
        QRegularExpression::CaseInsensitiveOption);
    SelectCompiler compiler(tables_, params, userId);
    QString sql;
    qsizetype copied = 0;
    // The word after the table is captured by lookahead and not consumed. In `FROM a JOIN b` the
    // first match sees JOIN as the next word, and the second match can still begin at it.
    for (auto it = tableRead.globalMatch(*rule); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const TableSchema* table = tables_.table(match.captured(1));
        // An undeclared name stays as written: `copied` does not move, so a later mid() carries
        // the text over.
        if (!table) continue;
        const QString next = match.captured(2);
        sql += rule->mid(copied, match.capturedStart(1) - copied) + compiler.source(*table);
        // The replaced name may still be used as a qualifier elsewhere in the rule. `FROM spaces
        // WHERE spaces.id = 1` therefore gets `AS` with the quoted table name, while `FROM spaces
        // s` keeps its own alias.
        if (next.isEmpty() || isClauseWord(next))
            sql += QStringLiteral(" AS ") + quoteIdentifier(table->name);
        copied = match.capturedEnd(1);
    }
    sql += rule->mid(copied);
    // Done after the tables are replaced, so that it reaches their select rules too. Without a
    // user the value is NULL, and `owner = NULL` is never true in SQL, so such a comparison
    // matches nothing.
    sql.replace(QStringLiteral("auth.uid()"),
                params.shared(QStringLiteral("uid"), userId.isEmpty() ? QVariant() : QVariant(userId)));
    // The parentheses keep an OR inside the rule from escaping the AND that visibleUnder() puts
    // before it.
    return u'(' + sql + u')';
}

// Tests the rule on a made-up row named `objects`, so an insert can be judged before its row
// exists. That row has only bucket_id, name and owner: a rule that reads another column of
// `objects` would fail here.
bool ObjectStore::allowed(const BucketDeclaration& bucket, const QString& operation, const QString& key,
                          const QString& owner, const QString& userId) {
    if (!bucket.rule(operation)) return false;
    SqlParams params;
    const QString sql =
        QStringLiteral(
            "SELECT EXISTS (SELECT 1 FROM (SELECT %1 AS bucket_id, %2 AS name, %3 AS owner) AS objects "
            "WHERE %4)")
            .arg(params.add(bucket.name), params.add(key),
                 params.add(owner.isEmpty() ? QVariant() : QVariant(owner)),
                 condition(bucket, operation, params, userId));
    return rules_->scalar(sql, params).toBool();
}

QJsonObject ObjectStore::upload(const QString& bucketName, const QString& key, const QByteArray& bytes,
                                const UploadHeaders& headers, const QString& userId) {
    // The bucket, key, size and type are checked before the transaction, so a request refused for
    // one of them never takes the write lock.
    const BucketDeclaration& bucket = buckets_.require(bucketName);
    StorageKey::check(key);
    if (bucket.fileSizeLimit && bytes.size() > *bucket.fileSizeLimit) throw StorageError::entityTooLarge();
    // The type is written into the head of every public response of the object: only a plain one is kept.
    const QString givenType =
        headers.contentType.isEmpty() ? QStringLiteral("application/octet-stream") : headers.contentType;
    const std::optional<ContentType> type = ContentType::parse(givenType);
    // The refused text is cut and then percent-encoded for the message: a line break in it shows
    // as %0A, while space, slash, semicolon and equals sign stay readable.
    if (!type)
        throw StorageError::invalidMimeType(
            QString::fromLatin1(QUrl::toPercentEncoding(givenType.left(ContentType::kMaxLength), " /;=")));
    if (!bucket.allowsType(type->essence)) throw StorageError::invalidMimeType(type->essence);
    const QString id = writing([&] {
        const std::optional<StoredObject> existing = find(bucket.name, key);
        if (existing) {
            if (!headers.upsert) throw StorageError::alreadyExists();
            // The update rule must hold for the row as it is and as it will be, with the caller as
            // owner. With `owner = auth.uid()`, u2 replacing an object of u1 passes the second
            // test but fails the first, which is what stops the takeover.
            if (!allowed(bucket, QStringLiteral("update"), key, existing->owner, userId) ||
                !allowed(bucket, QStringLiteral("update"), key, userId, userId))
                throw StorageError::accessDenied();
        } else if (!allowed(bucket, QStringLiteral("insert"), key, userId, userId)) {
            throw StorageError::accessDenied();
        }
        // A replaced object keeps its id, and with it its file path.
        const QString objectId = existing ? existing->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString bucketFolder = QDir(folder_).filePath(bucket.name);
        owner_only::makeFolder(bucketFolder);
        // QSaveFile writes to a temporary file and puts it in place on commit(), so a short write
        // leaves the earlier bytes as they were. The throw below then rolls the transaction back.
        QSaveFile file(QDir(bucketFolder).filePath(objectId));
        if (!owner_only::open(file, QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit())
            throw StorageError::internal(
                QStringLiteral("cannot store the object: %1").arg(file.errorString()));
        const QString time = now();
        SqlParams params;
        // The first arg() fills %1 to %9 and the second puts the same time into all three %10. On
        // a conflict, id and created_at are not in the SET list and keep their first values. The
        // etag is the MD5 of the bytes in hex, and its double quotes are part of the stored value.
        const QString sql =
            QStringLiteral(
                "INSERT INTO objects (%1) VALUES (%2, %3, %4, %5, %6, %7, %8, %9, %10, %10, %10) "
                "ON CONFLICT (bucket_id, name) DO UPDATE SET owner = excluded.owner, "
                "content_type = excluded.content_type, cache_control = excluded.cache_control, "
                "size = excluded.size, etag = excluded.etag, updated_at = excluded.updated_at, "
                "last_accessed_at = excluded.last_accessed_at")
                .arg(kColumns, params.add(bucket.name), params.add(key), params.add(objectId),
                     params.add(userId.isEmpty() ? QVariant() : QVariant(userId)), params.add(type->text),
                     params.add(headers.cacheControl.isEmpty() ? QStringLiteral("no-cache")
                                                               : headers.cacheControl),
                     params.add(bytes.size()),
                     params.add(u'"' +
                                QString::fromLatin1(
                                    QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()) +
                                u'"'))
                .arg(params.add(time));
        connection_->exec(sql, params);
        return objectId;
    });
    QJsonObject reply;
    reply.insert(QStringLiteral("Id"), id);
    // For the bucket "docs" and the key "a/b.png" this is "docs/a/b.png".
    reply.insert(QStringLiteral("Key"), bucket.name + u'/' + key);
    return reply;
}

QByteArray ObjectStore::download(const QString& bucketName, const QString& key, const QString& userId) {
    const BucketDeclaration& bucket = buckets_.require(bucketName);
    StorageKey::check(key);
    const std::optional<StoredObject> object = find(bucket.name, key);
    // A missing object and a forbidden one give the same error, so the answer does not reveal that
    // a hidden object exists.
    if (!object || !allowed(bucket, QStringLiteral("select"), key, object->owner, userId))
        throw StorageError::objectNotFound();
    QFile file(object->filePath);
    if (!file.open(QIODevice::ReadOnly)) throw StorageError::objectNotFound();
    return file.readAll();
}

QList<StoredObject> ObjectStore::visibleUnder(const BucketDeclaration& bucket, const QString& folder,
                                              const QString& userId) {
    SqlParams params;
    const QString prefix = params.add(folder);
    // Compares the prefix with substr() because LIKE would take % and _ in a folder name as
    // wildcards and ignore ASCII case. An empty folder compares '' with '' and so matches the
    // whole bucket.
    const QString sql =
        QStringLiteral(
            "SELECT %1 FROM objects WHERE bucket_id = %2 AND substr(name, 1, length(%3)) = %3 AND %4")
            .arg(kColumns, params.add(bucket.name), prefix,
                 condition(bucket, QStringLiteral("select"), params, userId));
    SqliteStatement rows(*rules_, sql, params);
    QList<StoredObject> objects;
    while (rows.step()) objects.append(readObject(rows));
    return objects;
}

QJsonArray ObjectStore::list(const QString& bucketName, const QString& prefix, const SearchOptions& options,
                             const QString& userId) {
    const BucketDeclaration& bucket = buckets_.require(bucketName);
    // Trailing slashes are reduced to one, so "a", "a/" and "a//" all list "a/", and "a" does not
    // match the key "ab.png".
    QString folder = prefix;
    while (folder.endsWith(u'/')) folder.chop(1);
    if (!folder.isEmpty()) folder += u'/';
    QList<QJsonObject> entries;
    QStringList folders;
    for (const StoredObject& object : visibleUnder(bucket, folder, userId)) {
        // Only one level is listed. Under "a/", the keys "a/x.png", "a/b/1" and "a/b/2" give the
        // file "x.png" and a single folder "b".
        const QString rest = object.name.mid(folder.size());
        const qsizetype slash = rest.indexOf(u'/');
        const QString name = slash < 0 ? rest : rest.left(slash);
        // The search matches the start of the name at this level, not of the full key; an empty
        // search matches everything.
        if (!name.startsWith(options.search, Qt::CaseInsensitive)) continue;
        if (slash < 0) {
            entries.append(listEntry(name, &object));
        } else if (!folders.contains(name)) {
            folders.append(name);
            entries.append(listEntry(name, nullptr));
        }
    }
    sortEntries(entries, options.sortBy);
    // Paging comes after grouping and sorting, since folders exist only as parts of keys and are
    // not rows to count. A limit of 0 becomes 1, a negative offset starts at 0, and an offset past
    // the end gives an empty page.
    const int limit = std::clamp(options.limit, 1, kMaxListLimit);
    QJsonArray page;
    for (qsizetype i = std::max(0, options.offset); i < entries.size() && page.size() < limit; ++i)
        page.append(entries[i]);
    return page;
}

QJsonArray ObjectStore::remove(const QString& bucketName, const QStringList& keys, const QString& userId) {
    const BucketDeclaration& bucket = buckets_.require(bucketName);
    const QList<StoredObject> removed = writing([&] {
        QList<StoredObject> objects;
        for (const QString& key : keys) {
            const std::optional<StoredObject> object = find(bucket.name, key);
            // Keys that are missing or forbidden are skipped without an error, and the caller
            // learns from the returned rows what went. A key given twice is reported once, as the
            // second find() no longer sees its row.
            if (!object || !allowed(bucket, QStringLiteral("delete"), key, object->owner, userId)) continue;
            SqlParams params;
            connection_->exec(QStringLiteral("DELETE FROM objects WHERE bucket_id = %1 AND name = %2")
                                  .arg(params.add(bucket.name), params.add(key)),
                              params);
            objects.append(*object);
        }
        return objects;
    });
    QJsonArray rows;
    for (const StoredObject& object : removed) {
        // Files go only after the commit: had the transaction rolled back, the restored rows would
        // still need them.
        QFile::remove(object.filePath);
        rows.append(removedRow(object));
    }
    return rows;
}

StoredObject ObjectStore::publicObject(const QString& bucketName, const QString& key) {
    // find() is used instead of require() so that an unknown bucket and a private one give the
    // same answer.
    const BucketDeclaration* bucket = buckets_.find(bucketName);
    if (!bucket || !bucket->isPublic) throw StorageError::objectNotFound();
    StorageKey::check(key);
    std::optional<StoredObject> object = find(bucket->name, key);
    if (!object) throw StorageError::objectNotFound();
    // Stored before the bucket limited its types, or by an older version that took any text.
    const std::optional<ContentType> type = ContentType::parse(object->contentType);
    // The object is still returned, only without a type; the stored row keeps its text, as this is
    // a copy.
    if (!type || !bucket->allowsType(type->essence)) object->contentType.clear();
    return *object;
}

}  // namespace norv::backend::embedded
