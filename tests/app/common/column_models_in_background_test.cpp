/*
 * Checks that columnModelsInBackground turns a query's column values into models piece by piece,
 * against the engine the fixture runs. Folders are written through the fixture's transport, read
 * back with a chosen number of rows per piece, and flattened again by namesOf so that order and
 * piece sizes can be compared with what was written. The reader function can throw on purpose,
 * which lets a test follow a failure from one row out to the waiting caller.
 */
#include "app/common/column_models_in_background.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <stdexcept>

#include "tests/platform/backend/engine_fixture.h"
#include "tests/support/await_task.h"

namespace app {
namespace {

using norv::backend::ColumnRows;

// A folder's name, read from its column values; a name that says so fails to read.
struct FolderName {
    QString name;

    static FolderName fromColumns(const ColumnRows& rows, qsizetype row) {
        // The column is found by name for each row, so its place in the result does not matter.
        const qsizetype column = rows.columns.indexOf(QStringLiteral("name"));
        const QByteArrayView text = rows.text(rows.cell(row, column));
        const QString name = QString::fromUtf8(text.data(), text.size());
        if (name.startsWith(QStringLiteral("unreadable"))) throw std::runtime_error("name: unreadable");
        return FolderName{name};
    }
};

class ColumnModelsInBackgroundTest : public norv::test::EngineTest {
protected:
    void addFolders(const QStringList& names) {
        QJsonArray folders;
        for (const QString& name : names)
            folders.append(QJsonObject{{"name", name}, {"owner_id", transport->userId()}});
        run(insertQuery(QStringLiteral("folders"), folders));
    }

    std::optional<std::vector<QList<FolderName>>> read(const QString& table, qsizetype rowsPerPiece) {
        return norv::test::wait(columnModelsInBackground<FolderName>(*transport, selectQuery(table),
                                                                     &FolderName::fromColumns, rowsPerPiece));
    }
};

QStringList namesOf(const std::vector<QList<FolderName>>& pieces, QList<qsizetype>* sizes) {
    QStringList names;
    for (const QList<FolderName>& piece : pieces) {
        sizes->append(piece.size());
        for (const FolderName& folder : piece) names.append(folder.name);
    }
    return names;
}

TEST_F(ColumnModelsInBackgroundTest, GivesEachPiecesModelsInTheOrderOfTheRows) {
    QStringList written;
    for (int i = 0; i < 50; ++i) written.append(QStringLiteral("folder %1").arg(i));
    addFolders(written);

    // One row per piece, an uneven split, exactly one full piece, and a piece larger than the
    // table.
    for (const qsizetype rowsPerPiece : {1, 7, 50, 1000}) {
        SCOPED_TRACE(rowsPerPiece);
        const auto pieces = read(QStringLiteral("folders"), rowsPerPiece);
        ASSERT_TRUE(pieces);
        QList<qsizetype> sizes;
        EXPECT_EQ(namesOf(*pieces, &sizes), written);
        // Full pieces, then the rest.
        for (qsizetype i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], rowsPerPiece);
        // Division rounded up: 50 rows by 7 gives 56 / 7 = 8 pieces, seven full ones and one of a
        // single row.
        EXPECT_EQ(sizes.size(), (50 + rowsPerPiece - 1) / rowsPerPiece);
    }
}

TEST_F(ColumnModelsInBackgroundTest, ThrowsARowsFailureOnceEveryPieceIsRead) {
    // At two rows per piece the bad names fall into the first and the third piece, with a readable
    // piece between them.
    addFolders({QStringLiteral("a"), QStringLiteral("unreadable b"), QStringLiteral("c"), QStringLiteral("d"),
                QStringLiteral("unreadable e")});
    EXPECT_THROW(read(QStringLiteral("folders"), 2), std::runtime_error);
    // The backend goes on answering.
    EXPECT_EQ(rows(selectQuery(QStringLiteral("folders"))).size(), 5);
}

TEST_F(ColumnModelsInBackgroundTest, GivesNoneForAQueryLeftToExecute) {
    // Notes hold JSON and array columns.
    EXPECT_FALSE(read(QStringLiteral("notes"), 4));
}

}  // namespace
}  // namespace app
