/*
 * Each public coroutine builds its requests on client_, awaits them inside a try block, and turns
 * the answered JSON into models or a bool. An exception raised on the way, even a refusal thrown
 * here, is stored by the catch, and control falls out of the block to fail, which prints it and
 * throws it again with a prefix. The successful paths leave by co_return, so fail is reached only
 * with a stored failure. The object holds no state between calls besides the client, so everything
 * a method needs comes in through its arguments.
 */
#include "app/features/automation/repo/custom_script_repository.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <exception>
#include <utility>

#include "app/common/backend_time.h"
#include "app/common/console.h"
#include "app/common/row_reader.h"
#include "platform/state/errors.h"

namespace app {

namespace {

const QString kScripts = QStringLiteral("custom_scripts");
const QString kCells = QStringLiteral("custom_script_cells");
const QString kLikes = QStringLiteral("custom_script_likes");
const QString kUsage = QStringLiteral("custom_script_usage");
// Names the columns of the embedded cells for the list read, so one request brings the scripts and
// their cells together.
const QString kCellColumns =
    QStringLiteral("id, script_id, cell_order, code_content, cell_type, created_at, updated_at");

// Prints the line and throws the message, each followed by the failure's text.
[[noreturn]] void fail(const QString& line, const QString& message, const std::exception_ptr& failure) {
    // Printing comes before the throw because nothing after the throw runs. The noreturn mark
    // matters to the callers: they end with this call and have no co_return behind it.
    printFailure(line, failure);
    throw norv::MessageError(message + norv::describeError(failure));
}

// The user's only when the row says so; a missing row fails the single read.
QCoro::Task<void> requireOwner(const norv::backend::BackendClient& client, QString scriptId, QString userId,
                               QString refusal) {
    // The client comes by reference, so it must outlive the awaited check; the strings come by
    // value and live in the coroutine's own frame. Only the owner column is read, and single()
    // makes the read fail unless exactly one row matches.
    auto reading = client.from(kScripts)
                       .select(QStringLiteral("user_id"))
                       .eq(QStringLiteral("id"), scriptId)
                       .single()
                       .execute();
    const QJsonValue row = co_await reading;
    // A row whose user_id is null or not a string reads as an empty string, so a caller with a
    // non-empty id is refused. The refusal becomes the tail of the caller's own message, as in
    // "Failed to delete custom script: You can only delete your own scripts".
    if (row.toObject().value(QStringLiteral("user_id")).toString() != userId)
        throw norv::MessageError(refusal);
}

// The position in the list becomes cell_order, counted from 0: codes {"a", "b"} give "a" order 0
// and "b" order 1. The list read sorts by this column, so the numbering here is what brings the
// cells back in the order they were given. All rows share one time stamp.
QJsonArray cellRows(const QString& scriptId, const QStringList& codes, const QString& now) {
    QJsonArray rows;
    for (qsizetype i = 0; i < codes.size(); ++i)
        rows.append(QJsonObject{{QStringLiteral("script_id"), scriptId},
                                {QStringLiteral("cell_order"), qint64(i)},
                                {QStringLiteral("code_content"), codes.at(i)},
                                {QStringLiteral("cell_type"), QStringLiteral("python")},
                                {QStringLiteral("created_at"), now},
                                {QStringLiteral("updated_at"), now}});
    return rows;
}

}  // namespace

CustomScriptRepository::CustomScriptRepository(norv::backend::BackendClient client)
    : client_(std::move(client)) {}

// Two reads are joined in memory: the scripts with their embedded cells, then the ids of the
// scripts this user likes. If either read fails the whole call fails, so a list is never answered
// without its like flags.
QCoro::Task<QList<CustomScriptModel>> CustomScriptRepository::getAllAccessibleScripts(QString userId) {
    std::exception_ptr failure;
    try {
        // For user u1 the filter reads "user_id.eq.u1,and(is_public.eq.true,user_id.neq.u1)": own
        // scripts whether public or not, plus the public ones of others. The second order call
        // names the cells table, so it sorts the cells inside each script and leaves the order of
        // the scripts alone.
        auto reading =
            client_.from(kScripts)
                .select(QStringLiteral("*, custom_script_cells(") + kCellColumns + QLatin1Char(')'))
                .orFilter(QStringLiteral("user_id.eq.") + userId +
                          QStringLiteral(",and(is_public.eq.true,user_id.neq.") + userId + QLatin1Char(')'))
                .order(QStringLiteral("created_at"), {.ascending = false})
                .order(QStringLiteral("cell_order"), {.referencedTable = kCells})
                .execute();
        const QJsonArray rows = (co_await reading).toArray();
        // One read of all the user's likes instead of one per script.
        auto readingLikes = client_.from(kLikes)
                                .select(QStringLiteral("script_id"))
                                .eq(QStringLiteral("user_id"), userId)
                                .execute();
        // A set makes the test for each script a hash lookup and swallows duplicate like rows.
        QSet<QString> liked;
        for (const QJsonValue& like : (co_await readingLikes).toArray())
            liked.insert(like.toObject().value(QStringLiteral("script_id")).toString());
        QList<CustomScriptModel> scripts;
        scripts.reserve(rows.size());
        for (const QJsonValue& value : rows) {
            // The row is copied so that the flag can be added before fromJson parses it along with
            // the stored columns. With likes {s1} and rows s1 and s2, s1 gets true and s2 false.
            // Rows keep the backend's order.
            QJsonObject row = value.toObject();
            row.insert(QStringLiteral("is_liked_by_current_user"),
                       liked.contains(row.value(QStringLiteral("id")).toString()));
            scripts.append(CustomScriptModel::fromJson(row));
        }
        co_return scripts;
    } catch (...) {
        failure = std::current_exception();
    }
    fail(QStringLiteral("Error fetching accessible scripts: "),
         QStringLiteral("Failed to fetch accessible scripts: "), failure);
}

// The script row must go in first, because its cells refer to it by the id the backend answers.
QCoro::Task<CustomScriptModel> CustomScriptRepository::saveCustomScript(QStringList cellCodes,
                                                                        std::optional<QString> description,
                                                                        bool isPublic, QString name,
                                                                        QString shareLevel, QString userId) {
    std::exception_ptr failure;
    try {
        // One clock reading serves the script row, the cell rows and the returned model; separate
        // readings could differ.
        const QDateTime now = localNow();
        const QString stamp = formatBackendTime(now);
        auto inserting = client_.from(kScripts)
                             .insert(QJsonObject{{QStringLiteral("user_id"), userId},
                                                 {QStringLiteral("name"), name},
                                                 {QStringLiteral("description"), orNull(description)},
                                                 {QStringLiteral("is_public"), isPublic},
                                                 {QStringLiteral("share_level"), shareLevel},
                                                 {QStringLiteral("created_at"), stamp},
                                                 {QStringLiteral("updated_at"), stamp}})
                             .select()
                             .single()
                             .execute();
        // select() and single() make the insert answer the new row as one object; only its id is
        // used.
        const QJsonObject row = (co_await inserting).toObject();
        const QJsonValue id = row.value(QStringLiteral("id"));
        // A missing or non-string id would turn into an empty string below and the cells would
        // point at no script, so the call stops before they are sent.
        if (!id.isString()) throw norv::MessageError(QStringLiteral("the inserted row has no id"));
        // Apart from the id, these fields repeat the arguments and are not read back. Fields not
        // set here, such as the counts, keep the model's defaults.
        CustomScriptModel script;
        script.id = id.toString();
        script.userId = userId;
        script.name = name;
        script.description = description;
        script.isPublic = isPublic;
        script.shareLevel = shareLevel;
        script.createdAt = now;
        script.updatedAt = now;
        // An empty list sends no second request and leaves script.cells as the model starts it.
        // Otherwise the cells are built from the answered rows, so they carry what the backend
        // stored.
        if (!cellCodes.isEmpty()) {
            auto insertingCells =
                client_.from(kCells).insert(cellRows(script.id, cellCodes, stamp)).select().execute();
            script.cells = rowsToModels<CustomScriptCellModel>((co_await insertingCells).toArray());
        }
        co_return script;
    } catch (...) {
        failure = std::current_exception();
    }
    fail(QStringLiteral("Error saving custom script: "), QStringLiteral("Failed to save custom script: "),
         failure);
}

// userId only fills the returned model. It isn't among the procedure's parameters, so the owner
// check can't depend on it.
QCoro::Task<CustomScriptModel> CustomScriptRepository::updateCustomScript(
    QStringList cellCodes, std::optional<QString> description, bool isPublic, QString name, QString scriptId,
    QString shareLevel, QString userId) {
    std::exception_ptr failure;
    try {
        const QDateTime now = localNow();
        // One backend operation: the procedure checks the owner and replaces row and cells in one
        // transaction, so a refusal or a failure leaves the old ones.
        auto updating =
            client_
                .rpc(QStringLiteral("update_custom_script"),
                     QJsonObject{{QStringLiteral("script_id_param"), scriptId},
                                 {QStringLiteral("name_param"), name},
                                 {QStringLiteral("description_param"), orNull(description)},
                                 {QStringLiteral("is_public_param"), isPublic},
                                 {QStringLiteral("share_level_param"), shareLevel},
                                 {QStringLiteral("cells_param"), QJsonArray::fromStringList(cellCodes)},
                                 {QStringLiteral("now_param"), formatBackendTime(now)}})
                .execute();
        // The answer is needed for just two things the arguments can't supply, the creation time
        // and the stored cells. The reader is set up to raise its complaints as
        // CustomScriptFormatError, which the catch below rewords like any other failure.
        const QJsonObject row = (co_await updating).toObject();
        const RowReader reader(row, "custom_scripts", throwAs<CustomScriptFormatError>);
        CustomScriptModel script;
        script.id = scriptId;
        script.userId = userId;
        script.name = name;
        script.description = description;
        script.isPublic = isPublic;
        script.shareLevel = shareLevel;
        script.createdAt = reader.time("created_at");
        // The same moment that went out as now_param, so model and request agree.
        script.updatedAt = now;
        for (const QJsonValue& cell : reader.list("custom_script_cells"))
            script.cells.append(CustomScriptCellModel::fromJson(cell.toObject()));
        co_return script;
    } catch (...) {
        failure = std::current_exception();
    }
    fail(QStringLiteral("Error updating custom script: "), QStringLiteral("Failed to update custom script: "),
         failure);
}

// The result is true or an exception, never false, so callers learn of a refusal only by catching.
QCoro::Task<bool> CustomScriptRepository::deleteCustomScript(QString scriptId, QString userId) {
    std::exception_ptr failure;
    try {
        auto checking =
            requireOwner(client_, scriptId, userId, QStringLiteral("You can only delete your own scripts"));
        // The check has to finish before the delete is built, because the delete filters by id
        // alone and doesn't look at the owner.
        co_await checking;
        // Cells, likes and usage go with the row through their cascading keys.
        auto deleting = client_.from(kScripts).remove().eq(QStringLiteral("id"), scriptId).execute();
        co_await deleting;
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    fail(QStringLiteral("Error deleting custom script: "), QStringLiteral("Failed to delete custom script: "),
         failure);
}

// The answer follows the branch taken: an existing like is removed and gives false, a missing one
// is inserted and gives true. Two successful calls in a row therefore end where they began.
QCoro::Task<bool> CustomScriptRepository::toggleScriptLike(QString scriptId, QString userId) {
    std::exception_ptr failure;
    try {
        // One row is enough to show that a like exists, hence the limit.
        auto looking = client_.from(kLikes)
                           .select(QStringLiteral("id"))
                           .eq(QStringLiteral("script_id"), scriptId)
                           .eq(QStringLiteral("user_id"), userId)
                           .limit(1)
                           .execute();
        if (!(co_await looking).toArray().isEmpty()) {
            // Removes by script and user instead of by the id just read, so duplicate likes of the
            // same pair would go together.
            auto removing = client_.from(kLikes)
                                .remove()
                                .eq(QStringLiteral("script_id"), scriptId)
                                .eq(QStringLiteral("user_id"), userId)
                                .execute();
            co_await removing;
            co_return false;
        }
        auto inserting = client_.from(kLikes)
                             .insert(QJsonObject{{QStringLiteral("script_id"), scriptId},
                                                 {QStringLiteral("user_id"), userId}})
                             .execute();
        co_await inserting;
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    fail(QStringLiteral("Error toggling script like: "), QStringLiteral("Failed to toggle script like: "),
         failure);
}

// Each call adds a row without looking for an earlier one, so repeated uses are recorded
// separately. A failure is thrown here too; a caller for whom the record is optional must catch
// it.
QCoro::Task<void> CustomScriptRepository::recordScriptUsage(QString scriptId, QString userId) {
    std::exception_ptr failure;
    try {
        auto inserting =
            client_.from(kUsage)
                .insert(QJsonObject{{QStringLiteral("script_id"), scriptId},
                                    {QStringLiteral("user_id"), userId},
                                    {QStringLiteral("action_type"), QStringLiteral("add_to_scenario")}})
                .execute();
        co_await inserting;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    fail(QStringLiteral("Error recording script usage: "), QStringLiteral("Failed to record script usage: "),
         failure);
}

// The factory ignores its Ref, so the repository depends on no other provider.
const norv::Provider<std::shared_ptr<CustomScriptRepository>> customScriptRepositoryProvider{
    [](norv::Ref&) {
        return std::make_shared<CustomScriptRepository>(norv::backend::BackendClient::instance());
    },
    {.name = "customScriptRepositoryProvider"}};

}  // namespace app
