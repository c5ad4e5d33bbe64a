/*
 * Reads and changes shared automation templates, their likes and their use records through the
 * backend client. The three list queries differ in filter and order, then share list(), which runs
 * the query and folds the embedded like rows into one flag per template. Changes need a signed-in
 * user, checked before the first request. Failures leave as a MessageError with a prefix naming
 * the operation, except in recordTemplateUsage, which only prints them.
 */
#include "app/features/automation/repo/automation_template_repo.h"

#include <QJsonArray>
#include <QJsonObject>
#include <exception>
#include <utility>

#include "app/common/console.h"
#include "platform/state/errors.h"

namespace app {

namespace {

const QString kTemplates = QStringLiteral("automation_templates");
const QString kLikes = QStringLiteral("automation_template_likes");
const QString kUsage = QStringLiteral("automation_template_usage");
// Every column, and the signed-in user's like (the embed is filtered to that user).
const QString kListColumns = QStringLiteral("*, automation_template_likes!left(user_id)");

// Marked noreturn because the coroutines below end with this call: they reach it only after
// catching a failure, and have no value to return at that point.
[[noreturn]] void fail(const QString& prefix, const std::exception_ptr& failure) {
    throw norv::MessageError(prefix + norv::describeError(failure));
}

QString namePattern(const QString& search) {
    return QLatin1Char('%') + search + QLatin1Char('%');
}

}  // namespace

AutomationTemplateRepo::AutomationTemplateRepo(norv::backend::BackendClient client)
    : client_(std::move(client)) {}

// A session with an empty user id counts as signed out, so callers have a single case to test.
std::optional<QString> AutomationTemplateRepo::userId() const {
    const auto session = client_.auth().currentSession();
    if (!session || session->userId().isEmpty()) return std::nullopt;
    return session->userId();
}

QString AutomationTemplateRepo::requireUser() const {
    const std::optional<QString> id = userId();
    if (!id) throw norv::MessageError(QStringLiteral("User not authenticated"));
    return *id;
}

// Runs a prepared list query and builds the models in the order of the rows. It does not catch, so
// a failed request or a malformed row reaches the calling query, which adds its prefix; one bad
// row fails the whole list.
QCoro::Task<QList<AutomationTemplateModel>> AutomationTemplateRepo::list(norv::backend::FilterBuilder query) {
    const std::optional<QString> user = userId();
    // Narrows the embedded likes, not the templates: with the left join, a template this user has
    // not liked still comes back, with an empty list of likes. Signed out, the filter is left off
    // and every flag stays false.
    if (user) query.eq(kLikes + QStringLiteral(".user_id"), *user);
    auto reading = query.execute();
    const QJsonArray rows = (co_await reading).toArray();
    QList<AutomationTemplateModel> templates;
    templates.reserve(rows.size());
    for (const QJsonValue& value : rows) {
        QJsonObject row = value.toObject();
        bool liked = false;
        if (user)
            for (const QJsonValue& like : row.value(kLikes).toArray())
                liked = liked || like.toObject().value(QStringLiteral("user_id")).toString() == *user;
        // The embed is replaced by the plain flag, so fromJson sees the template's columns and
        // "is_liked_by_current_user" but no nested like rows.
        row.remove(kLikes);
        row.insert(QStringLiteral("is_liked_by_current_user"), liked);
        templates.append(AutomationTemplateModel::fromJson(row));
    }
    co_return templates;
}

// The search text is a by-value parameter, so it lives in the coroutine's frame across the wait.
// An empty search means no name filter. There is no offset: the result is the user's newest
// templates, at most kPageSize of them.
QCoro::Task<QList<AutomationTemplateModel>> AutomationTemplateRepo::getMyTemplates(
    std::optional<QString> searchQuery) {
    std::exception_ptr failure;
    try {
        const QString user = requireUser();
        auto query = client_.from(kTemplates).select(kListColumns).eq(QStringLiteral("created_by"), user);
        if (searchQuery && !searchQuery->isEmpty())
            query.ilike(QStringLiteral("name"), namePattern(*searchQuery));
        query.order(QStringLiteral("created_at"), {.ascending = false}).range(0, kPageSize - 1);
        auto reading = list(query);
        co_return co_await reading;
    } catch (...) {
        failure = std::current_exception();
    }
    fail(QStringLiteral("Failed to fetch my templates: "), failure);
}

// Works signed out as well, since it never calls requireUser; the liked flags are then false.
QCoro::Task<QList<AutomationTemplateModel>> AutomationTemplateRepo::getPublicTemplates(
    qint64 offset, std::optional<QString> searchQuery) {
    std::exception_ptr failure;
    try {
        auto query = client_.from(kTemplates).select(kListColumns).eq(QStringLiteral("is_public"), true);
        if (searchQuery && !searchQuery->isEmpty())
            query.ilike(QStringLiteral("name"), namePattern(*searchQuery));
        // Both ends of the range are included, hence the - 1: if kPageSize were 20, offset 40
        // would ask for rows 40 to 59, and the next page would start at 60.
        query.order(QStringLiteral("created_at"), {.ascending = false}).range(offset, offset + kPageSize - 1);
        auto reading = list(query);
        co_return co_await reading;
    } catch (...) {
        failure = std::current_exception();
    }
    fail(QStringLiteral("Failed to fetch public templates: "), failure);
}

// Ties in likes are broken by age: of two templates with 5 likes each, the newer comes first. The
// limit of 10 applies after both sorts.
QCoro::Task<QList<AutomationTemplateModel>> AutomationTemplateRepo::getPopularTemplates() {
    std::exception_ptr failure;
    try {
        auto query = client_.from(kTemplates)
                         .select(kListColumns)
                         .eq(QStringLiteral("is_public"), true)
                         .order(QStringLiteral("likes_count"), {.ascending = false})
                         .order(QStringLiteral("created_at"), {.ascending = false})
                         .limit(10);
        auto reading = list(query);
        co_return co_await reading;
    } catch (...) {
        failure = std::current_exception();
    }
    fail(QStringLiteral("Failed to fetch popular templates: "), failure);
}

// Gives nullopt when no row has the id, and fails when the row exists but canView refuses the
// user. Signed out, canView is false even for a public template, so an existing one is refused.
// The refusal is thrown inside the try and so gets the same prefix as a failed request.
QCoro::Task<std::optional<AutomationTemplateModel>> AutomationTemplateRepo::getTemplate(QString templateId) {
    std::exception_ptr failure;
    try {
        auto reading =
            client_.from(kTemplates).select().eq(QStringLiteral("id"), templateId).maybeSingle().execute();
        const QJsonValue row = co_await reading;
        if (!row.isObject()) co_return std::nullopt;
        AutomationTemplateModel model = AutomationTemplateModel::fromJson(row.toObject());
        if (!model.canView(userId()))
            throw norv::MessageError(QStringLiteral("Access denied to this template"));
        co_return model;
    } catch (...) {
        failure = std::current_exception();
    }
    fail(QStringLiteral("Failed to fetch template: "), failure);
}

QCoro::Task<AutomationTemplateModel> AutomationTemplateRepo::createTemplate(AutomationTemplateModel model) {
    std::exception_ptr failure;
    try {
        const QString user = requireUser();
        QJsonObject row = model.toJson();
        // A new template carries an empty id, which must not be sent as the row's key; the model
        // returned below takes its id from the stored row.
        row.remove(QStringLiteral("id"));
        // Counted by the backend from the like and use rows.
        row.remove(QStringLiteral("likes_count"));
        row.remove(QStringLiteral("usage_count"));
        // Overwrites whatever creator the model carried, so the row belongs to the signed-in user.
        row.insert(QStringLiteral("created_by"), user);
        auto inserting = client_.from(kTemplates).insert(row).select().single().execute();
        co_return AutomationTemplateModel::fromJson((co_await inserting).toObject());
    } catch (...) {
        failure = std::current_exception();
    }
    fail(QStringLiteral("Failed to create template: "), failure);
}

// Loads the template first, so a missing one and one made by somebody else give different
// messages. Being allowed to view is not enough: another user's public template passes getTemplate
// but stops at the creator check, before any delete is sent.
QCoro::Task<void> AutomationTemplateRepo::deleteTemplate(QString templateId) {
    std::exception_ptr failure;
    try {
        const QString user = requireUser();
        auto fetching = getTemplate(templateId);
        const std::optional<AutomationTemplateModel> found = co_await fetching;
        if (!found) throw norv::MessageError(QStringLiteral("Template not found"));
        if (found->createdBy != user)
            throw norv::MessageError(QStringLiteral("Permission denied to delete this template"));
        auto deleting = client_.from(kTemplates).remove().eq(QStringLiteral("id"), templateId).execute();
        co_await deleting;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    fail(QStringLiteral("Failed to delete template: "), failure);
}

// Returns the new state: true when a like was added, false when one was removed. The template's
// own row is not written here.
QCoro::Task<bool> AutomationTemplateRepo::toggleTemplateLike(QString templateId) {
    std::exception_ptr failure;
    try {
        const QString user = requireUser();
        auto looking = client_.from(kLikes)
                           .select()
                           .eq(QStringLiteral("template_id"), templateId)
                           .eq(QStringLiteral("user_id"), user)
                           .maybeSingle()
                           .execute();
        // An object means the like row exists; with no match, maybeSingle gives no object and the
        // code goes on to insert.
        if ((co_await looking).isObject()) {
            auto removing = client_.from(kLikes)
                                .remove()
                                .eq(QStringLiteral("template_id"), templateId)
                                .eq(QStringLiteral("user_id"), user)
                                .execute();
            co_await removing;
            co_return false;
        }
        auto inserting = client_.from(kLikes)
                             .insert(QJsonObject{{QStringLiteral("template_id"), templateId},
                                                 {QStringLiteral("user_id"), user}})
                             .execute();
        co_await inserting;
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    fail(QStringLiteral("Failed to toggle template like: "), failure);
}

// Never passes a failure on, not even a missing user: everything thrown in the try is printed, so
// awaiting this cannot stop the caller's own work on the template.
QCoro::Task<void> AutomationTemplateRepo::recordTemplateUsage(QString templateId) {
    std::exception_ptr failure;
    try {
        const QString user = requireUser();
        // A template's use counts once per user: a later use finds its row and leaves it.
        norv::backend::UpsertOptions once;
        // The conflict columns are the pair that identifies a use, so the same user with another
        // template still adds a row.
        once.onConflict = QStringLiteral("template_id,user_id");
        once.ignoreDuplicates = true;
        auto inserting =
            client_.from(kUsage)
                .upsert(QJsonObject{{QStringLiteral("template_id"), templateId},
                                    {QStringLiteral("user_id"), user},
                                    {QStringLiteral("action_type"), QStringLiteral("use_template")}},
                        once)
                .execute();
        co_await inserting;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Failed to record template usage: "), failure);
}

// The Ref is unused, so the repo depends on no other provider; it takes the client from the shared
// BackendClient instance.
const norv::Provider<std::shared_ptr<AutomationTemplateRepo>> automationTemplateRepoProvider{
    [](norv::Ref&) {
        return std::make_shared<AutomationTemplateRepo>(norv::backend::BackendClient::instance());
    },
    {.name = "automationTemplateRepoProvider"}};

}  // namespace app
