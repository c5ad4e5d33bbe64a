// A to-do read from column values is the to-do read from the same row's JSON object, failures included.

#include "app/features/calendar/models/todo_model.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include "tests/support/qt_printers.h"

namespace app {
namespace {

using norv::backend::ColumnRows;

// The one-row column values of a JSON row, as the embedded backend gives them.
ColumnRows todoColumnsOf(const QJsonObject& row) {
    ColumnRows rows;
    // QJsonObject hands out its keys in sorted order, so the columns start with appointment_id,
    // however the row was written. Two rows with the same keys therefore give the same column
    // list, on which the two-row test below relies.
    for (auto it = row.begin(); it != row.end(); ++it) {
        rows.columns.append(it.key());
        // A JSON null matches none of the branches: its cell keeps the default kind and an empty
        // text.
        ColumnRows::Cell cell;
        const QJsonValue value = it.value();
        QByteArray text;
        if (value.isBool()) {
            cell.kind = ColumnRows::Kind::Bool;
            cell.flag = value.toBool();
        } else if (value.isDouble()) {
            // toInteger() answers 0 for a number that is not whole. 1.5 gives 0.0 == 1.5, which is
            // false, so the cell is a Real; 7 gives 7.0 == 7.0, so it is an Integer with the text
            // "7".
            const bool whole = double(value.toInteger()) == value.toDouble();
            cell.kind = whole ? ColumnRows::Kind::Integer : ColumnRows::Kind::Real;
            text = whole ? QByteArray::number(value.toInteger()) : QByteArray::number(value.toDouble());
        } else if (value.isString()) {
            cell.kind = ColumnRows::Kind::Text;
            text = value.toString().toUtf8();
        }
        // The begin is taken before the text is appended, so it points at the text's first byte.
        // Size counts UTF-8 bytes, not characters: "회의" takes 6. Flags and nulls add no bytes and
        // have size 0.
        cell.begin = quint32(rows.bytes.size());
        cell.size = quint32(text.size());
        rows.bytes.append(text);
        rows.cells.append(cell);
    }
    return rows;
}

// The complete row that most cases change in one column. Its content holds quotes, a line break
// and characters of several bytes; one time has microseconds and no zone, the other is in UTC.
QJsonObject todoRow() {
    return QJsonObject{{"id", "t1"},
                       {"project_id", "p1"},
                       {"content", "회의 \"준비\"\n😀"},
                       {"is_completed", true},
                       {"assignee_id", "u2"},
                       {"appointment_id", QJsonValue::Null},
                       {"created_at", "2026-03-29T02:30:00.123456"},
                       {"completed_at", "2026-04-01T10:00:00Z"}};
}

struct TodoCase {
    const char* name;
    QJsonObject row;
};

class TodoColumnsTest : public ::testing::TestWithParam<TodoCase> {};

// Neither reader is held to a fixed answer here: the JSON reader's result or failure is what the
// column reader has to match. Only ProjectFormatError counts as a refusal; another exception fails
// the test.
TEST_P(TodoColumnsTest, ReadsAsTheJsonRowReads) {
    const QJsonObject json = GetParam().row;
    const ColumnRows columns = todoColumnsOf(json);
    std::optional<TodoModel> fromJson, fromColumns;
    QString jsonFailure, columnsFailure;
    try {
        fromJson = TodoModel::fromJson(json);
    } catch (const ProjectFormatError& e) {
        jsonFailure = QString::fromUtf8(e.what());
    }
    try {
        fromColumns = TodoModel::fromColumns(columns, 0);
    } catch (const ProjectFormatError& e) {
        columnsFailure = QString::fromUtf8(e.what());
    }
    // Both texts stay empty when both reads succeed, so this line also holds for good rows.
    EXPECT_EQ(columnsFailure, jsonFailure);
    ASSERT_EQ(fromColumns.has_value(), fromJson.has_value());
    if (!fromJson) return;
    QJsonObject a = fromColumns->toJson(), b = fromJson->toJson();
    if (!json.contains("created_at") || json.value("created_at").isNull()) {
        // "Now", read twice.
        a.remove("created_at");
        b.remove("created_at");
    }
    EXPECT_EQ(a, b);
    // The part below a millisecond is compared on its own, also for rows whose creation time was
    // taken out above.
    EXPECT_EQ(fromColumns->createdAt.subMilliseconds(), fromJson->createdAt.subMilliseconds());
}

QJsonObject todoWith(const char* key, const QJsonValue& value) {
    QJsonObject changed = todoRow();
    changed.insert(QLatin1String(key), value);
    return changed;
}

// The column is absent altogether, name included, which is another input than a column holding
// null.
QJsonObject todoWithout(const char* key) {
    QJsonObject changed = todoRow();
    changed.remove(QLatin1String(key));
    return changed;
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, TodoColumnsTest,
    ::testing::Values(
        TodoCase{"every_value", todoRow()}, TodoCase{"open_without_times", todoWith("is_completed", false)},
        TodoCase{"nulls", QJsonObject{{"id", "t2"},
                                      {"project_id", "p1"},
                                      {"content", ""},
                                      {"is_completed", QJsonValue::Null},
                                      {"assignee_id", QJsonValue::Null},
                                      {"appointment_id", QJsonValue::Null},
                                      {"created_at", QJsonValue::Null},
                                      {"completed_at", QJsonValue::Null}}},
        TodoCase{"no_creation_time", todoWithout("created_at")},
        TodoCase{"no_flag", todoWithout("is_completed")}, TodoCase{"no_content", todoWithout("content")},
        TodoCase{"null_id", todoWith("id", QJsonValue::Null)}, TodoCase{"number_id", todoWith("id", 7)},
        TodoCase{"fraction_content", todoWith("content", 1.5)},
        TodoCase{"text_flag", todoWith("is_completed", "true")},
        TodoCase{"number_flag", todoWith("is_completed", 1)},
        TodoCase{"number_assignee", todoWith("assignee_id", 3)},
        TodoCase{"flag_assignee", todoWith("assignee_id", true)},
        TodoCase{"malformed_time", todoWith("created_at", "yesterday")},
        TodoCase{"number_time", todoWith("completed_at", 20260401)},
        TodoCase{"zoned_time", todoWith("created_at", "2026-01-01T09:00:00+09:00")},
        TodoCase{"spaced_time", todoWith("created_at", "2026-01-01 09:00:00.5")},
        TodoCase{"wide_digit_time", todoWith("created_at", "２０２６-01-01T09:00:00")},
        TodoCase{"long_fraction_time", todoWith("completed_at", "2026-01-01T09:00:00.1234567")}),
    [](const ::testing::TestParamInfo<TodoCase>& info) { return std::string(info.param.name); });

TEST(TodoColumnsRowTest, ReadsTheRowAskedFor) {
    ColumnRows rows = todoColumnsOf(todoRow());
    const ColumnRows second = todoColumnsOf(todoWith("id", "t9"));
    // Measured before the second row's bytes are added, as it is where they will start.
    const qsizetype offset = rows.bytes.size();
    rows.bytes.append(second.bytes);
    for (ColumnRows::Cell cell : second.cells) {
        // The second row's cells count from the start of their own bytes. If the first row has N
        // bytes, a cell that began at 0 now begins at N.
        cell.begin += quint32(offset);
        rows.cells.append(cell);
    }
    // The column names are not added again: sixteen cells over eight names make two rows.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(TodoModel::fromColumns(rows, 0).id, QStringLiteral("t1"));
    EXPECT_EQ(TodoModel::fromColumns(rows, 1).id, QStringLiteral("t9"));
}

}  // namespace
}  // namespace app
