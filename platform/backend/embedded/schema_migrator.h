#pragma once

#include "platform/backend/embedded/sqlite_connection.h"
#include "platform/backend/embedded/table_schema.h"

namespace norv::backend::embedded {

// Brings the SQLite file in line with the declarations without losing data: missing tables are
// created, missing columns added, and the triggers that keep counter columns rebuilt.
class SchemaMigrator {
public:
    static void migrate(SqliteConnection& connection, const SchemaCatalog& catalog);

    // The SQL DEFAULT clause of a column, empty when it has none.
    static QString defaultClause(const ColumnSchema& column);
};

}  // namespace norv::backend::embedded
