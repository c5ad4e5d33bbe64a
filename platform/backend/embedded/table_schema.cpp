/*
 * Reads JSON table declarations into TableSchema values and stops with a BackendError at the first
 * bad one. parseTable() checks what one declaration shows alone, such as names, types and the
 * columns its keys and indexes mention. loadFolder() then works across tables: it collects them
 * all, fills views from their base tables, and last checks references and counters, an order
 * needed because a declaration may name a table read later. Rule and default expressions are kept
 * as text and are not parsed as SQL.
 */
#include "platform/backend/embedded/table_schema.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/backend/backend_error.h"

namespace norv::backend::embedded {

namespace {

// Built on the first call and kept from then on, so iterators into it stay valid. Names match
// exactly: "int4" is known, while "INT4" and "integer" are not.
const QHash<QString, ColumnType>& typeNames() {
    static const QHash<QString, ColumnType> names = {
        {QStringLiteral("uuid"), ColumnType::Uuid},
        {QStringLiteral("text"), ColumnType::Text},
        {QStringLiteral("int4"), ColumnType::Int4},
        {QStringLiteral("int8"), ColumnType::Int8},
        {QStringLiteral("float8"), ColumnType::Float8},
        {QStringLiteral("bool"), ColumnType::Bool},
        {QStringLiteral("jsonb"), ColumnType::Jsonb},
        {QStringLiteral("json"), ColumnType::Json},
        {QStringLiteral("timestamptz"), ColumnType::Timestamptz},
        {QStringLiteral("timestamp"), ColumnType::Timestamp},
        {QStringLiteral("date"), ColumnType::Date},
        {QStringLiteral("text[]"), ColumnType::TextArray},
        {QStringLiteral("uuid[]"), ColumnType::UuidArray},
        {QStringLiteral("int8[]"), ColumnType::Int8Array},
        {QStringLiteral("vector"), ColumnType::Vector},
    };
    return names;
}

// Never returns, so the code after a call can rely on the check having passed. The status is 500
// because the schema is at fault, not a request.
[[noreturn]] void malformedTable(const QString& source, const QString& what) {
    throw BackendError(QStringLiteral("malformed table declaration %1: %2").arg(source, what),
                       QStringLiteral("NORV001"), {}, {}, 500);
}

// Accepts 1 to 63 ASCII letters, digits and underscores, not starting with a digit or an
// underscore: "post_2" passes, "2post" and "_post" do not. The code point test is needed because
// isLetterOrNumber() also accepts letters of other scripts.
bool isIdentifier(const QString& name) {
    if (name.isEmpty() || name.size() > 63 || name.startsWith(u'_')) return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_') return false;
    return !name[0].isDigit();
}

// A missing key or a value that is not a string reads as an empty name and so fails the same
// check.
QString requireName(const QJsonObject& object, const char* key, const QString& source) {
    const QString name = object.value(QLatin1String(key)).toString();
    if (!isIdentifier(name))
        malformedTable(source, QStringLiteral("\"%1\" is not a valid name: %2").arg(key, name));
    return name;
}

// `unique` and `indexes` hold lists of column names; names are checked against the columns later.
QList<QStringList> columnGroups(const QJsonObject& object, const QString& key, const QString& source) {
    // A missing list yields no groups, which is allowed, but a group without names is refused. An
    // entry that is not a string becomes an empty name and fails the column lookup in
    // parseTable(), as no parsed column has an empty name.
    QList<QStringList> groups;
    for (const QJsonValue& group : object.value(key).toArray()) {
        QStringList names;
        for (const QJsonValue& name : group.toArray()) names.append(name.toString());
        if (names.isEmpty()) malformedTable(source, QStringLiteral("empty column group in \"%1\"").arg(key));
        groups.append(names);
    }
    return groups;
}

}  // namespace

bool ColumnSchema::isJson() const {
    return type == ColumnType::Json || type == ColumnType::Jsonb;
}

bool ColumnSchema::isArray() const {
    return type == ColumnType::TextArray || type == ColumnType::UuidArray || type == ColumnType::Int8Array;
}

// Both JSON types report "json", and a declared "int8" reports "bigint". The return after the
// switch serves only a value outside the enumeration.
QString ColumnSchema::sqlTypeName() const {
    switch (type) {
        case ColumnType::Uuid:
            return QStringLiteral("uuid");
        case ColumnType::Text:
            return QStringLiteral("text");
        case ColumnType::Int4:
            return QStringLiteral("integer");
        case ColumnType::Int8:
            return QStringLiteral("bigint");
        case ColumnType::Float8:
            return QStringLiteral("double precision");
        case ColumnType::Bool:
            return QStringLiteral("boolean");
        case ColumnType::Jsonb:
        case ColumnType::Json:
            return QStringLiteral("json");
        case ColumnType::Timestamptz:
            return QStringLiteral("timestamp with time zone");
        case ColumnType::Timestamp:
            return QStringLiteral("timestamp");
        case ColumnType::Date:
            return QStringLiteral("date");
        case ColumnType::TextArray:
            return QStringLiteral("text[]");
        case ColumnType::UuidArray:
            return QStringLiteral("uuid[]");
        case ColumnType::Int8Array:
            return QStringLiteral("bigint[]");
        case ColumnType::Vector:
            return QStringLiteral("vector");
    }
    return QStringLiteral("text");
}

// The pointer leads into `columns` and lasts only until that list changes or the schema goes away.
// Null means there is no such column.
const ColumnSchema* TableSchema::column(const QString& name) const {
    for (const ColumnSchema& c : columns)
        if (c.name == name) return &c;
    return nullptr;
}

QList<ForeignKey> TableSchema::foreignKeys() const {
    QList<ForeignKey> keys;
    for (const ColumnSchema& c : columns)
        if (c.references) keys.append(*c.references);
    return keys;
}

std::optional<QString> TableSchema::rule(const QString& operation) const {
    auto it = rules.constFind(operation);
    if (it == rules.constEnd()) return std::nullopt;
    return *it;
}

// Table "posts" with columns board_id and created_at gives "posts_board_id_created_at_idx", so the
// column order is part of the name.
QString TableSchema::indexName(const QStringList& columns) const {
    return name + u'_' + columns.join(u'_') + QStringLiteral("_idx");
}

// `source` only names the declaration in error messages. Columns are read before keys, groups and
// limits because those checks look names up through table.column(). Keys of the JSON object that
// are not read here are ignored.
TableSchema SchemaCatalog::parseTable(const QJsonValue& declaration, const QString& source) {
    if (!declaration.isObject()) malformedTable(source, QStringLiteral("not a JSON object"));
    const QJsonObject object = declaration.toObject();
    TableSchema table;
    table.name = requireName(object, "name", source);
    // A view returns before the rest is read, so columns, keys or rules in its own declaration
    // have no effect.
    if (object.contains(QStringLiteral("view"))) {
        // Columns, key and rules come from the base table once every declaration is read.
        const QJsonObject view = object.value(QStringLiteral("view")).toObject();
        table.viewOf = requireName(view, "from", source);
        table.viewWhere = view.value(QStringLiteral("where")).toString();
        if (table.viewWhere.trimmed().isEmpty())
            malformedTable(source, QStringLiteral("a view needs \"where\""));
        return table;
    }
    const QJsonArray columns = object.value(QStringLiteral("columns")).toArray();
    if (columns.isEmpty()) malformedTable(source, QStringLiteral("no columns"));
    for (const QJsonValue& value : columns) {
        const QJsonObject c = value.toObject();
        ColumnSchema column;
        column.name = requireName(c, "name", source);
        if (table.column(column.name))
            malformedTable(source, QStringLiteral("column %1 declared twice").arg(column.name));
        const QString type = c.value(QStringLiteral("type")).toString();
        auto typeIt = typeNames().constFind(type);
        if (typeIt == typeNames().constEnd())
            malformedTable(source, QStringLiteral("unknown type \"%1\" of column %2").arg(type, column.name));
        column.type = *typeIt;
        column.nullable = c.value(QStringLiteral("nullable")).toBool(true);
        column.isPrivate = c.value(QStringLiteral("private")).toBool(false);
        if (c.contains(QStringLiteral("read"))) {
            const QString rule = c.value(QStringLiteral("read")).toString();
            if (rule.trimmed().isEmpty() || column.isPrivate)
                malformedTable(source, QStringLiteral("bad read rule of %1").arg(column.name));
            column.readRule = rule;
        }
        if (c.contains(QStringLiteral("default"))) {
            const QJsonValue d = c.value(QStringLiteral("default"));
            // Only a JSON string is taken, so a default of 0 has to be written as "0".
            if (!d.isString())
                malformedTable(source, QStringLiteral("default of %1 must be text").arg(column.name));
            const QString expr = d.toString().trimmed();
            // The whole text is searched, so "::" inside a quoted literal is refused too.
            if (expr.contains(QStringLiteral("::")))
                malformedTable(source,
                               QStringLiteral("casts are not allowed in defaults (%1); use default_json")
                                   .arg(column.name));
            column.defaultExpr = expr;
        }
        // Any JSON value is kept, null included, so an explicit null default differs from having
        // no default.
        if (c.contains(QStringLiteral("default_json")))
            column.defaultJson = c.value(QStringLiteral("default_json"));
        if (c.contains(QStringLiteral("fill_existing"))) {
            const QString fill = c.value(QStringLiteral("fill_existing")).toString();
            if (fill.trimmed().isEmpty())
                malformedTable(source, QStringLiteral("bad fill_existing of %1").arg(column.name));
            column.fillExisting = fill;
        }
        if (c.contains(QStringLiteral("references"))) {
            const QJsonObject r = c.value(QStringLiteral("references")).toObject();
            ForeignKey key;
            key.column = column.name;
            // Only the form of the two names is checked here. The target may be this very table or
            // one from a file read later, so loadFolder() looks it up.
            key.table = requireName(r, "table", source);
            key.referencedColumn = requireName(r, "column", source);
            // A missing "on_delete" means "no action". Lower-casing comes before the check, so
            // "CASCADE" is stored as "cascade".
            key.onDelete =
                r.value(QStringLiteral("on_delete")).toString(QStringLiteral("no action")).toLower();
            static const QStringList actions = {QStringLiteral("cascade"), QStringLiteral("set null"),
                                                QStringLiteral("restrict"), QStringLiteral("no action")};
            if (!actions.contains(key.onDelete))
                malformedTable(source, QStringLiteral("unknown on_delete \"%1\"").arg(key.onDelete));
            // Column author_id of table posts gives "posts_author_id_fkey".
            key.name = table.name + u'_' + column.name + QStringLiteral("_fkey");
            column.references = key;
        }
        if (c.contains(QStringLiteral("counter"))) {
            const QJsonObject r = c.value(QStringLiteral("counter")).toObject();
            column.counter = CounterSpec{requireName(r, "table", source), requireName(r, "column", source)};
        }
        table.columns.append(column);
    }
    for (const QJsonValue& key : object.value(QStringLiteral("primary_key")).toArray())
        table.primaryKey.append(key.toString());
    if (table.primaryKey.isEmpty()) malformedTable(source, QStringLiteral("no primary_key"));
    table.unique = columnGroups(object, QStringLiteral("unique"), source);
    table.indexes = columnGroups(object, QStringLiteral("indexes"), source);
    // Names from the key, the groups and the owner column are gathered so that one loop checks
    // them all. The owner column is optional and joins only when it is set.
    QStringList mentioned = table.primaryKey;
    for (const QStringList& group : table.unique) mentioned += group;
    for (const QStringList& group : table.indexes) mentioned += group;
    table.ownerColumn = object.value(QStringLiteral("owner_column")).toString();
    if (!table.ownerColumn.isEmpty()) mentioned.append(table.ownerColumn);
    for (const QString& name : mentioned)
        if (!table.column(name)) malformedTable(source, QStringLiteral("unknown column %1").arg(name));
    const QJsonObject rules = object.value(QStringLiteral("rules")).toObject();
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        static const QStringList operations = {QStringLiteral("select"), QStringLiteral("insert"),
                                               QStringLiteral("update"), QStringLiteral("delete")};
        // An unknown operation must fail here. If "selct" were kept, "select" would have no rule
        // and would count as denied without any message.
        if (!operations.contains(it.key()) || !it.value().isString())
            malformedTable(source, QStringLiteral("bad rule \"%1\"").arg(it.key()));
        table.rules.insert(it.key(), it.value().toString());
    }
    for (const QJsonValue& value : object.value(QStringLiteral("update_columns")).toArray()) {
        const QJsonObject limit = value.toObject();
        ChangeLimit change;
        // The condition is required, but a missing or empty "columns" list is accepted and allows
        // every column, so leaving it out widens the limit.
        change.when = limit.value(QStringLiteral("when")).toString();
        if (change.when.trimmed().isEmpty())
            malformedTable(source, QStringLiteral("update_columns needs \"when\""));
        for (const QJsonValue& column : limit.value(QStringLiteral("columns")).toArray()) {
            if (!table.column(column.toString()))
                malformedTable(source, QStringLiteral("unknown column %1").arg(column.toString()));
            change.columns.append(column.toString());
        }
        table.updateLimits.append(change);
    }
    if (object.contains(QStringLiteral("anonymous_author"))) {
        const QJsonObject hidden = object.value(QStringLiteral("anonymous_author")).toObject();
        // `when` and `column` belong to this table and are looked up below; `table` and `key`
        // belong to another one and get only the name check.
        AnonymousAuthor author{requireName(hidden, "when", source), requireName(hidden, "column", source),
                               requireName(hidden, "table", source), requireName(hidden, "key", source)};
        if (!table.column(author.when) || !table.column(author.column))
            malformedTable(source, QStringLiteral("unknown column in anonymous_author"));
        table.anonymousAuthor = author;
    }
    return table;
}

// Returns a complete catalog or throws, so a partly read one never reaches the caller. An existing
// folder without a *.json file gives an empty catalog.
SchemaCatalog SchemaCatalog::loadFolder(const QString& folder) {
    QDir dir(folder);
    if (!dir.exists())
        throw BackendError(QStringLiteral("schema folder %1 does not exist").arg(folder),
                           QStringLiteral("NORV001"), {}, {}, 500);
    SchemaCatalog catalog;
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) malformedTable(name, file.errorString());
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError) malformedTable(name, error.errorString());
        // A document with an array at its top gives an empty object here, so it fails on the
        // missing name.
        TableSchema table = parseTable(document.object(), name);
        if (catalog.table(table.name))
            malformedTable(name, QStringLiteral("table %1 declared twice").arg(table.name));
        catalog.add(std::move(table));
    }
    // This loop adds no tables, so `base` stays valid while the view is filled. A view of a view
    // is refused, since the inner one might not have its columns yet.
    for (TableSchema& view : catalog.tables_) {
        if (!view.isView()) continue;
        const TableSchema* base = catalog.table(view.viewOf);
        if (!base || base->isView())
            malformedTable(view.name, QStringLiteral("view of an unknown table %1").arg(view.viewOf));
        view.primaryKey = base->primaryKey;
        view.ownerColumn = base->ownerColumn;
        // Each column is copied by value, so dropping the counter leaves the one in the base table
        // in place.
        for (ColumnSchema column : base->columns) {
            column.counter.reset();
            view.columns.append(column);
        }
        // The base table's select rule applies inside the view's source; the view adds its condition.
        view.rules.insert(QStringLiteral("select"), QStringLiteral("1"));
    }
    // All tables are known by now, so references to earlier tables, later ones and the table
    // itself resolve alike. The columns copied into views are checked again as well.
    for (const TableSchema& table : catalog.tables()) {
        for (const ColumnSchema& column : table.columns) {
            if (column.references) {
                const TableSchema* target = catalog.table(column.references->table);
                if (!target || !target->column(column.references->referencedColumn))
                    malformedTable(table.name,
                                   QStringLiteral("column %1 references an unknown column").arg(column.name));
            }
            if (column.counter) {
                const TableSchema* counted = catalog.table(column.counter->table);
                // A counter also needs a one-column primary key in its own table; a table keyed by
                // two columns fails here with the same message.
                if (!counted || !counted->column(column.counter->column) || table.primaryKey.size() != 1)
                    malformedTable(table.name,
                                   QStringLiteral("counter %1 counts an unknown column").arg(column.name));
            }
        }
    }
    return catalog;
}

// Makes no check for duplicates: a second table of the same name would stay hidden behind the
// first in table(). Adding may move the list's storage, so pointers and references from table() or
// require() must not be kept across a call.
void SchemaCatalog::add(TableSchema table) {
    tables_.append(std::move(table));
}

const TableSchema* SchemaCatalog::table(const QString& name) const {
    for (const TableSchema& t : tables_)
        if (t.name == name) return &t;
    return nullptr;
}

// The status is 404, not the 500 of a malformed declaration, as here the requested name is at
// fault.
const TableSchema& SchemaCatalog::require(const QString& name) const {
    if (const TableSchema* t = table(name)) return *t;
    throw BackendError(QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(name),
                       QStringLiteral("PGRST205"), {}, {}, 404);
}

}  // namespace norv::backend::embedded
