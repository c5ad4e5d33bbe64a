/*
 * Carries out space, member and file operations as queries, procedure calls and bucket requests
 * through the single backend client it holds. Where a failure is caught, it is kept in an
 * exception pointer and dealt with after the handler has ended, either by rethrowing, by giving an
 * empty or placeholder value, or by trying another way. Removing things runs from storage to
 * database, because the space or file row holds the id or name needed to find the stored objects.
 * Storage failures are printed and do not hold up the database steps that follow.
 */
#include "app/features/command/repo/spaces_repository.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <exception>
#include <utility>

#include "app/common/console.h"
#include "platform/state/errors.h"

namespace app {

namespace {

const QString kSpaces = QStringLiteral("spaces");
const QString kMembers = QStringLiteral("space_members");
const QString kSpaceFilesTable = QStringLiteral("space_files");
const QString kDocuments = QStringLiteral("space_documents");
// Same text as kSpaceFilesTable, but this one names a storage bucket and the other a table. Keep
// both, so that renaming one leaves the other alone.
const QString kBucket = QStringLiteral("space_files");
const QString kId = QStringLiteral("id");
const QString kSpaceId = QStringLiteral("space_id");
const QString kUserId = QStringLiteral("user_id");
const QString kFileId = QStringLiteral("file_id");
const QString kFileName = QStringLiteral("file_name");
const QString kCreatedAt = QStringLiteral("created_at");
// The most keys one storage removal takes.
constexpr qsizetype kRemovalBatch = 1000;

// The dot tests compare the whole part, so "report..pdf" and ".notes" pass while ".." alone does
// not. A slash or backslash anywhere in the part refuses it.
bool isSegment(const QString& part) {
    return !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..") &&
           !part.contains(u'/') && !part.contains(u'\\');
}

// A value that is not an array reads as an empty one, so it gives an empty list. A row that is not
// an object becomes an empty object and still keeps its place.
QList<QJsonObject> objects(const QJsonValue& rows) {
    QList<QJsonObject> out;
    for (const QJsonValue& row : rows.toArray()) out.append(row.toObject());
    return out;
}

// Holds the same keys as the columns getMembers selects from `users`, so a reader of an entry
// finds the same fields whether or not a profile was found. A column added to that select belongs
// here too.
QJsonObject placeholderProfile(const QString& userId) {
    return {{QStringLiteral("id"), userId},
            {QStringLiteral("user_name"), QStringLiteral("Unknown User")},
            {QStringLiteral("email"), QString()},
            {QStringLiteral("avatar_url"), QJsonValue::Null},
            {QStringLiteral("has_avatar"), false}};
}

}  // namespace

SpacesRepository::SpacesRepository(norv::backend::BackendClient client) : client_(std::move(client)) {}

// The parts are tested before they are joined, because afterwards "a/b" with "c" and "a" with
// "b/c" would give the same path.
std::optional<QString> SpacesRepository::objectPath(const QString& storageId, const QString& name) {
    if (!isSegment(storageId) || !isSegment(name)) return std::nullopt;
    return storageId + u'/' + name;
}

// With storage id "s", argument "f1", file id "f1" and file name "a.pdf", the names are f1, f1,
// f1_a.pdf and a.pdf, and the paths s/f1, s/f1_a.pdf and s/a.pdf. The joined form needs both the
// id and the name. A name that objectPath refuses is skipped and the others are still offered.
QStringList SpacesRepository::storageCandidates(const QString& storageId, const QString& fileNameOrId,
                                                const std::optional<QString>& fileId,
                                                const std::optional<QString>& fileName) {
    QStringList names{fileNameOrId};
    if (fileId) {
        names.append(*fileId);
        if (fileName) names.append(*fileId + u'_' + *fileName);
    }
    if (fileName) names.append(*fileName);
    QStringList paths;
    for (const QString& name : names) {
        const std::optional<QString> path = objectPath(storageId, name);
        if (path && !paths.contains(*path)) paths.append(*path);
    }
    return paths;
}

// The second sort key settles members with equal created_at, so the order does not vary between
// reads. Nothing is caught here: a failure passes to getSpaceById, which prints it.
QCoro::Task<QStringList> SpacesRepository::memberIds(QString spaceId) {
    // In the order they were added.
    auto reading = client_.from(kMembers)
                       .select(kUserId)
                       .eq(kSpaceId, spaceId)
                       .order(kCreatedAt)
                       .order(kUserId)
                       .execute();
    const QList<QJsonObject> rows = objects(co_await reading);
    QStringList ids;
    for (const QJsonObject& row : rows) ids.append(row.value(kUserId).toString());
    co_return ids;
}

QCoro::Task<QList<SpaceModel>> SpacesRepository::getUserSpaces(QString userId) {
    // Four reads whatever the number of spaces: each space comes with its members embedded (in the order
    // memberIds gives them), and the members-only spaces are read in one go and put back in the order of
    // the user's memberships.
    const auto spacesWithMembers = [this](const QString& more = QString()) {
        // Without an argument the select is "*, space_members(user_id)", and `more` is added
        // behind it. No row filter is set yet, so each use below has to add its own.
        norv::backend::FilterBuilder query =
            client_.from(kSpaces).select(QStringLiteral("*, ") + kMembers + u'(' + kUserId + u')' + more);
        // Both sort keys apply to the embedded member rows inside each space, not to the order of
        // the spaces themselves.
        query.order(kCreatedAt, {.referencedTable = kMembers}).order(kUserId, {.referencedTable = kMembers});
        return query;
    };
    std::exception_ptr failure;
    try {
        printLine(QStringLiteral("공간 목록 조회 시작: ") + userId);
        // The filters keep the three groups apart: this one takes the user's own spaces, and the
        // other two exclude that owner and differ in visibility. A public space the user has
        // joined therefore comes from the last read, not from the membership one.
        auto owned = spacesWithMembers().eq(QStringLiteral("owner_id"), userId).execute();
        QList<QJsonObject> rows = objects(co_await owned);
        auto memberships = client_.from(kMembers).select(kSpaceId).eq(kUserId, userId).execute();
        const QList<QJsonObject> membershipRows = objects(co_await memberships);
        if (!membershipRows.isEmpty()) {
            // The member table is embedded a second time as `mine`, with an inner join, to pick
            // the spaces that have a row for this user. Filtering the first embedding by user
            // instead would cut its member list down to that one user.
            auto reading =
                spacesWithMembers(QStringLiteral(", mine:") + kMembers + QStringLiteral("!inner()"))
                    .eq(QStringLiteral("mine.") + kUserId, userId)
                    .neq(QStringLiteral("owner_id"), userId)
                    .eq(QStringLiteral("visibility"), QStringLiteral("members_only"))
                    .execute();
            const QList<QJsonObject> memberSpaces = objects(co_await reading);
            // Indexing by id lets the walk over the memberships set the order: memberships A, B, C
            // with a reply of C, A append A, then C. B is not in the reply, as happens for an
            // owned or public space, and is passed over.
            QHash<QString, QJsonObject> byId;
            for (const QJsonObject& row : memberSpaces) byId.insert(row.value(kId).toString(), row);
            for (const QJsonObject& membership : membershipRows) {
                const auto found = byId.constFind(membership.value(kSpaceId).toString());
                if (found != byId.cend()) rows.append(*found);
            }
        }
        auto open = spacesWithMembers()
                        .eq(QStringLiteral("visibility"), QStringLiteral("public"))
                        .neq(QStringLiteral("owner_id"), userId)
                        .execute();
        rows.append(objects(co_await open));
        QList<SpaceModel> spaces;
        spaces.reserve(rows.size());
        // Each row is copied because take() changes it. The embedded
        // [{"user_id":"u1"},{"user_id":"u2"}] is removed and goes back as "members": ["u1","u2"],
        // the form getSpaceById also builds for SpaceModel::fromJson.
        for (QJsonObject row : rows) {
            QStringList members;
            for (const QJsonValue& member : row.take(kMembers).toArray())
                members.append(member.toObject().value(kUserId).toString());
            row.insert(QStringLiteral("members"), QJsonArray::fromStringList(members));
            spaces.append(SpaceModel::fromJson(row));
        }
        printLine(QStringLiteral("공간 목록 조회 완료: %1개").arg(spaces.size()));
        co_return spaces;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("공간 목록 조회 오류: "), failure);
    // A failure in any of the reads ends here, and the rows gathered by the earlier ones are
    // dropped with it. The caller gets a full list or an empty one, never a partial one.
    co_return QList<SpaceModel>();
}

// Needs two reads, the row and then its member ids, and gives a model only when both succeed. A
// failure in either is printed once and rethrown.
QCoro::Task<SpaceModel> SpacesRepository::getSpaceById(QString spaceId) {
    std::exception_ptr failure;
    try {
        auto reading = client_.from(kSpaces).select().eq(kId, spaceId).single().execute();
        QJsonObject row = (co_await reading).toObject();
        auto members = memberIds(spaceId);
        row.insert(QStringLiteral("members"), QJsonArray::fromStringList(co_await members));
        co_return SpaceModel::fromJson(row);
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("공간 상세 정보 조회 오류: "), failure);
    std::rethrow_exception(failure);
}

// The rows are passed on as they arrive. Unlike getUserSpaces, this adds no "members" list and no
// grouping by owner or visibility.
norv::Stream<QList<QJsonObject>> SpacesRepository::subscribeToSpaces() const {
    printLine(QStringLiteral("공간 목록 실시간 구독"));
    return client_.from(kSpaces).stream({kId}).asStream().map(
        [](const QJsonArray& rows) { return objects(rows); });
}

norv::Stream<QJsonObject> SpacesRepository::subscribeToSpaceById(QString spaceId) const {
    printLine(QStringLiteral("공간 실시간 구독: ") + spaceId);
    return client_.from(kSpaces).stream({kId}).eq(kId, spaceId).asStream().map([](const QJsonArray& rows) {
        return rows.isEmpty() ? QJsonObject() : rows.first().toObject();
    });
}

// Looks before writing, so adding someone who already has a row updates that row instead of
// inserting a second one. Whatever role the row held becomes "member".
QCoro::Task<void> SpacesRepository::addMember(QString spaceId, QString userId) {
    std::exception_ptr failure;
    try {
        printLine(QStringLiteral("Repository: 멤버 추가 - 공간 %1, 사용자 %2").arg(spaceId, userId));
        auto existing =
            client_.from(kMembers).select().eq(kSpaceId, spaceId).eq(kUserId, userId).maybeSingle().execute();
        const QJsonObject role{{QStringLiteral("role"), QStringLiteral("member")}};
        // With no matching row the reply is not an object, and that is what selects the insert. A
        // failed lookup throws instead, so it is not mistaken for an absent member.
        if ((co_await existing).isObject()) {
            auto updating =
                client_.from(kMembers).update(role).eq(kSpaceId, spaceId).eq(kUserId, userId).execute();
            co_await updating;
        } else {
            QJsonObject row = role;
            row.insert(kSpaceId, spaceId);
            row.insert(kUserId, userId);
            auto inserting = client_.from(kMembers).insert(row).execute();
            co_await inserting;
        }
        printLine(QStringLiteral("Repository: 멤버 추가 완료"));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Repository: 멤버 추가 오류 - "), failure);
    std::rethrow_exception(failure);
}

QCoro::Task<void> SpacesRepository::removeMember(QString spaceId, QString userId) {
    std::exception_ptr failure;
    try {
        // Both filters are needed: with the space alone the removal would cover all its members,
        // and with the user alone all that user's memberships.
        auto removing = client_.from(kMembers).remove().eq(kSpaceId, spaceId).eq(kUserId, userId).execute();
        co_await removing;
        printLine(QStringLiteral("Repository: 멤버 제거 완료"));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Repository: 멤버 제거 오류 - "), failure);
    std::rethrow_exception(failure);
}

// Failures are met at two levels. A failed profile read costs that one member the profile, while a
// failed member read leads to one more attempt that uses placeholders throughout. Profiles are
// read one after another, so a space with 20 members takes 21 reads.
QCoro::Task<QList<QJsonObject>> SpacesRepository::getMembers(QString spaceId) {
    std::exception_ptr failure;
    try {
        auto reading =
            client_.from(kMembers).select(QStringLiteral("user_id, role")).eq(kSpaceId, spaceId).execute();
        const QList<QJsonObject> memberRows = objects(co_await reading);
        QList<QJsonObject> entries;
        for (QJsonObject entry : memberRows) {
            const QString userId = entry.value(kUserId).toString();
            // Starts as the placeholder and is replaced only when a row comes back, so a missing
            // user and a failed lookup give the same entry.
            QJsonObject profile = placeholderProfile(userId);
            // Declared inside the loop so that it starts empty for each member. Otherwise one
            // failure would be printed again for the members after it.
            std::exception_ptr profileFailure;
            try {
                auto user = client_.from(QStringLiteral("users"))
                                .select(QStringLiteral("id, user_name, email, avatar_url, has_avatar"))
                                .eq(kId, userId)
                                .maybeSingle()
                                .execute();
                const QJsonValue found = co_await user;
                if (found.isObject()) profile = found.toObject();
            } catch (...) {
                profileFailure = std::current_exception();
            }
            if (profileFailure)
                printFailure(QStringLiteral("사용자 정보 조회 오류 (%1): ").arg(userId), profileFailure);
            entry.insert(QStringLiteral("users"), profile);
            entries.append(entry);
        }
        co_return entries;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("멤버 목록 조회 오류: "), failure);
    // This second attempt stands after the handler because co_await is not allowed inside a catch
    // block. It reads no profiles, so trouble with `users` cannot affect it.
    try {
        auto reading =
            client_.from(kMembers).select(QStringLiteral("user_id, role")).eq(kSpaceId, spaceId).execute();
        const QList<QJsonObject> memberRows = objects(co_await reading);
        QList<QJsonObject> entries;
        for (QJsonObject entry : memberRows) {
            entry.insert(QStringLiteral("users"), placeholderProfile(entry.value(kUserId).toString()));
            entries.append(entry);
        }
        co_return entries;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("폴백 멤버 목록 조회도 실패: "), failure);
    co_return QList<QJsonObject>();
}

QCoro::Task<void> SpacesRepository::updateSpace(QString spaceId, QJsonObject updates) {
    // Returns before any request is made, so an empty update counts as success and not as an
    // error.
    if (updates.isEmpty()) {
        printLine(QStringLiteral("업데이트할 내용이 없음"));
        co_return;
    }
    std::exception_ptr failure;
    try {
        auto updating = client_.from(kSpaces).update(updates).eq(kId, spaceId).execute();
        co_await updating;
        printLine(QStringLiteral("공간 업데이트 완료: ") + spaceId);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("공간 업데이트 오류: "), failure);
    std::rethrow_exception(failure);
}

// The storage id is read first because the space's row is where it is kept, and it is needed
// before delete_space_complete runs. If that lookup fails, nothing has been removed yet.
QCoro::Task<void> SpacesRepository::deleteSpace(QString spaceId) {
    std::exception_ptr failure;
    try {
        printLine(QStringLiteral("공간 삭제 시작: ") + spaceId);
        auto reading =
            client_.from(kSpaces).select(QStringLiteral("storage_id")).eq(kId, spaceId).single().execute();
        const QString storageId =
            (co_await reading).toObject().value(QStringLiteral("storage_id")).toString();
        // A missing or null storage_id reads as an empty string. Such a space has no folder to
        // name, so only the database step runs.
        if (!storageId.isEmpty()) {
            // deleteStorageFolder prints its failures and returns normally, so the procedure below
            // runs even when some objects could not be removed.
            auto folder = deleteStorageFolder(storageId);
            co_await folder;
        }
        auto deleting = client_
                            .rpc(QStringLiteral("delete_space_complete"),
                                 QJsonObject{{QStringLiteral("space_id_param"), spaceId}})
                            .execute();
        co_await deleting;
        printLine(QStringLiteral("공간 삭제 완료: ") + spaceId);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("공간 삭제 오류: "), failure);
    std::rethrow_exception(failure);
}

// Nothing is caught or printed here, so a failure reaches the caller as it was thrown.
QCoro::Task<void> SpacesRepository::deleteFileRows(QString spaceId, QString fileId) {
    auto deleting =
        client_
            .rpc(QStringLiteral("delete_space_file"), QJsonObject{{QStringLiteral("space_id_param"), spaceId},
                                                                  {QStringLiteral("file_id_param"), fileId}})
            .execute();
    co_await deleting;
}

// A bad id or a failed listing ends the work, whereas a failed batch or folder removal is printed
// and the next step goes on. None of these reaches the caller.
QCoro::Task<void> SpacesRepository::deleteStorageFolder(QString storageId) {
    std::exception_ptr failure;
    try {
        // An empty or unsafe folder name would name the bucket's root or another space's folder.
        if (!isSegment(storageId))
            throw norv::MessageError(QStringLiteral("invalid storage id: ") + storageId);
        const auto bucket = client_.storage().from(kBucket);
        // Every page of the folder before anything goes: removals would shift the pages still to be read.
        auto listing = bucket.keysUnder(storageId);
        const QStringList keys = co_await listing;
        printLine(QStringLiteral("스토리지 파일 %1개 발견").arg(keys.size()));
        QStringList inFolder;
        // The slash belongs to the prefix: for storage id "s1" it accepts "s1/a" but not "s10/a".
        // A key outside the folder is reported and left in place.
        for (const QString& key : keys) {
            if (key.startsWith(storageId + u'/'))
                inFolder.append(key);
            else
                printFailure(QStringLiteral("개별 파일 삭제 오류: "),
                             std::make_exception_ptr(
                                 norv::MessageError(QStringLiteral("invalid object name: ") + key)));
        }
        // A removal takes a list of keys: a folder of thousands of files goes in a few requests.
        for (qsizetype at = 0; at < inFolder.size(); at += kRemovalBatch) {
            // For 2500 keys the batches start at 0, 1000 and 2000, and the last holds 500, since
            // mid() stops at the end of the list. The pointer is new for each batch, so a failure
            // is reported once and later batches still run.
            std::exception_ptr batchFailure;
            try {
                auto removing = bucket.remove(inFolder.mid(at, kRemovalBatch));
                co_await removing;
            } catch (...) {
                batchFailure = std::current_exception();
            }
            if (batchFailure) printFailure(QStringLiteral("개별 파일 삭제 오류: "), batchFailure);
        }
        // Asks for the bare folder name as a key of its own, after its contents and even when the
        // listing was empty. A failure here is only printed.
        std::exception_ptr folderFailure;
        try {
            auto removing = bucket.remove({storageId});
            co_await removing;
        } catch (...) {
            folderFailure = std::current_exception();
        }
        if (folderFailure) printFailure(QStringLiteral("폴더 삭제 오류 (무시됨): "), folderFailure);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("스토리지 삭제 오류: "), failure);
}

// Tries the candidates in order and stops at the first that removes something, so the order given
// by storageCandidates decides which object goes. When that list is empty, only the closing
// message is printed. Failed removals are not passed on, which lets deleteSpaceFile continue with
// the database rows.
QCoro::Task<void> SpacesRepository::attemptStorageDelete(QString storageId, QString fileNameOrId,
                                                         std::optional<QString> fileId,
                                                         std::optional<QString> fileName) {
    const auto bucket = client_.storage().from(kBucket);
    for (const QString& path : storageCandidates(storageId, fileNameOrId, fileId, fileName)) {
        std::exception_ptr failure;
        try {
            auto removing = bucket.remove({path});
            // Storage answers a path that holds nothing with an empty list, not an error: that is no
            // removal, and the next path may be the one.
            if (!(co_await removing).isEmpty()) co_return;
            // Thrown so that an empty reply takes the same route as a failed request: it is
            // printed with its path, and then the next candidate is tried.
            throw norv::MessageError(QStringLiteral("no object at this path"));
        } catch (...) {
            failure = std::current_exception();
        }
        printFailure(QStringLiteral("스토리지 삭제 실패 (%1): ").arg(path), failure);
    }
    printLine(QStringLiteral("⚠️ 스토리지에서 파일을 삭제하지 못했습니다: ") +
              fileNameOrId);
}

// The argument is first looked up as a file id within the space. When a row is found, the stored
// object, the document chunks and the row are removed in that order, and only a failure to remove
// the row reaches the caller.
QCoro::Task<void> SpacesRepository::deleteSpaceFile(QString spaceId, QString storageId,
                                                    QString fileNameOrId) {
    std::optional<QJsonObject> row;
    std::exception_ptr lookupFailure;
    try {
        auto lookup = client_.from(kSpaceFilesTable)
                          .select(QStringLiteral("file_id, file_name"))
                          .eq(kSpaceId, spaceId)
                          .eq(kFileId, fileNameOrId)
                          .maybeSingle()
                          .execute();
        const QJsonValue found = co_await lookup;
        if (found.isObject()) row = found.toObject();
    } catch (...) {
        lookupFailure = std::current_exception();
    }
    if (lookupFailure) printFailure(QStringLiteral("file_id로 검색 실패: "), lookupFailure);
    // No match and a failed lookup both arrive here. The argument is then used only as an object
    // name, and no database row is touched.
    if (!row) {
        auto storage = attemptStorageDelete(storageId, fileNameOrId, std::nullopt, std::nullopt);
        co_await storage;
        co_return;
    }
    // The lookup matched on file_id, so this repeats the argument. What the row adds is the file
    // name, which gives attemptStorageDelete two more names to try.
    const QString fileId = row->value(kFileId).toString();
    const QString fileName = row->value(kFileName).toString();
    auto storage = attemptStorageDelete(storageId, fileNameOrId, fileId, fileName);
    co_await storage;
    std::exception_ptr failure;
    try {
        auto chunks = client_.from(kDocuments).remove().eq(kFileId, fileId).eq(kSpaceId, spaceId).execute();
        co_await chunks;
    } catch (...) {
        failure = std::current_exception();
    }
    // Printed and not rethrown, so the removal of the file's row is still attempted.
    if (failure) printFailure(QStringLiteral("❌ file_id로도 벡터 삭제 실패: "), failure);
    failure = nullptr;
    try {
        auto removing = client_.from(kSpaceFilesTable).remove().eq(kFileId, fileId).execute();
        co_await removing;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("❌ 데이터베이스 파일 정보 삭제 오류: "), failure);
    try {
        auto removing =
            client_.from(kSpaceFilesTable).remove().eq(kSpaceId, spaceId).eq(kFileName, fileName).execute();
        co_await removing;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("❌ space_id + file_name으로도 삭제 실패: "), failure);
    printFailure(QStringLiteral("❌ 파일 삭제 전체 오류: "), failure);
    // By now `failure` holds the error of the second attempt. The first one has been printed and
    // is not passed on.
    std::rethrow_exception(failure);
}

// Failures are rethrown here, so an empty list means that the space has no files.
QCoro::Task<QList<QJsonObject>> SpacesRepository::getSpaceFileInfos(QString spaceId) {
    std::exception_ptr failure;
    try {
        auto reading = client_.from(kSpaceFilesTable)
                           .select(QStringLiteral("file_id, file_name, file_ext, status, title, author, url"))
                           .eq(kSpaceId, spaceId)
                           .order(QStringLiteral("created_at"), {.ascending = false})
                           .execute();
        co_return objects(co_await reading);
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Repository: 공간 파일 정보 조회 오류: "), failure);
    std::rethrow_exception(failure);
}

QCoro::Task<std::optional<QByteArray>> SpacesRepository::downloadFile(QString storageId, QString fileId,
                                                                      qint64 limit) {
    std::exception_ptr failure;
    try {
        const std::optional<QString> path = objectPath(storageId, fileId);
        if (!path)
            throw norv::MessageError(QStringLiteral("invalid file path: ") + storageId + u'/' + fileId);
        const auto bucket = client_.storage().from(kBucket);
        // The size first, from the folder's listing, before any byte is fetched.
        norv::backend::SearchOptions search;
        // The search text only narrows the listing and may match other names as well, so the loop
        // below compares the full name before it applies the limit.
        search.search = fileId;
        auto listing = bucket.list(storageId, search);
        const QList<norv::backend::FileObject> objects = co_await listing;
        for (const norv::backend::FileObject& object : objects) {
            const qint64 size = qint64(object.metadata.value(QStringLiteral("size")).toDouble());
            // The limit itself is allowed: with the default, 268435456 bytes are fetched and
            // 268435457 are refused.
            if (object.name == fileId && size > limit)
                throw norv::MessageError(QStringLiteral("file too large to open: %1 bytes").arg(size));
        }
        auto downloading = bucket.download(*path);
        co_return co_await downloading;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("파일 다운로드 오류: "), failure);
    // A refused path, a file over the limit and a failed request all give the same empty result.
    // The printed message is what tells them apart.
    co_return std::nullopt;
}

const norv::Provider<std::shared_ptr<SpacesRepository>> spacesRepositoryProvider{
    [](norv::Ref&) { return std::make_shared<SpacesRepository>(norv::backend::BackendClient::instance()); },
    {.name = "spacesRepositoryProvider"}};

}  // namespace app
