/*
 * Keeps the signed-in user's list of spaces and carries out changes to spaces, members and files
 * through the spaces repository. A member or space edit writes first and then reloads the list,
 * while deleting a space takes it off the list at once and reloads only if the request fails.
 * Loading the space list, members or file rows turns a failure into a printed line and an empty
 * list; failed writes are printed and rethrown. The stream providers at the end bypass the
 * notifier and read the repository again after change events.
 */
#include "app/features/command/view_models/spaces_view_model.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/common/console.h"
#include "app/common/row_reader.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/command/repo/spaces_repository.h"
#include "platform/async/background.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// A stream that runs `read` after the events of `changes` and gives what it reads, in order: a read starts
// only after the one before has ended, and the events that come while one runs are answered by a single
// read after it, so that a burst of changes costs two reads. A failed read is an error event.
template <typename T, typename S>
norv::Stream<T> readAfterEachChange(norv::Stream<S> changes, std::function<QCoro::Task<T>()> read) {
    // State shared by the callbacks and the read loop. The stream core owns the pump through
    // onListen, the pump refers back to the core weakly, and the upstream callbacks hold the pump
    // weakly, so no ownership cycle keeps a dropped stream alive.
    struct Pump {
        std::weak_ptr<norv::detail::StreamCore> target;
        std::function<QCoro::Task<T>()> read;
        norv::StreamSubscription upstream;
        // A flag and not a counter: however many changes arrive during a read, they ask for one
        // more read.
        bool pending = false;
        bool running = false;
        // Remembers that the source ended during a read, so the close can wait until the last
        // result has been delivered.
        bool sourceDone = false;

        // Static with an owning parameter: the coroutine frame holds the pump, so the loop can
        // finish its read even when the stream has been dropped meanwhile. Callers start it only
        // while `running` is false, which keeps reads from overlapping.
        static QCoro::Task<void> drain(std::shared_ptr<Pump> self) {
            self->running = true;
            while (self->pending) {
                // Cleared before the read, not after, so that a change arriving during it is
                // noticed. With change A, then B and C during A's read, the first pass answers A
                // and a second one answers B and C.
                self->pending = false;
                // An optional lets the value be built from the result of the read, without needing
                // a default-constructed T.
                std::optional<T> value;
                std::exception_ptr failure;
                try {
                    auto reading = self->read();
                    value.emplace(co_await reading);
                } catch (...) {
                    failure = std::current_exception();
                }
                // Locked after the await, because the stream may have been dropped during the
                // read. There is then no one to deliver to and the loop ends.
                const auto core = self->target.lock();
                if (!core) break;
                if (failure)
                    core->addError(failure);
                else
                    norv::detail::emitData<T>(*core, std::move(*value));
            }
            // Reset before the source is checked, so a later change can start a new loop. If the
            // source ended during the read, its callback left the closing to this point.
            self->running = false;
            if (self->sourceDone)
                if (const auto core = self->target.lock()) core->close();
        }
    };
    auto core = std::make_shared<norv::detail::StreamCore>();
    auto pump = std::make_shared<Pump>();
    pump->target = core;
    pump->read = std::move(read);
    std::weak_ptr<Pump> weakPump = pump;
    // Listening here is what starts listening to the source, and the first read waits for the
    // source's first event. The strong `pump` capture keeps the pump alive for as long as the core
    // has this callback.
    core->onListen = [changes, pump, weakPump] {
        pump->upstream = changes.listen(
            [weakPump](const S&) {
                const auto self = weakPump.lock();
                if (!self) return;
                // Set even while a loop runs; the loop tests it again after its current read.
                self->pending = true;
                // Runs on by itself once started; the task object is not needed.
                if (!self->running) Pump::drain(self);
            },
            [weakPump](std::exception_ptr error) {
                // Source errors are passed on at once, so one may overtake the result of a read
                // still running. They do not start a read.
                if (const auto self = weakPump.lock())
                    if (const auto target = self->target.lock()) target->addError(std::move(error));
            },
            [weakPump] {
                const auto self = weakPump.lock();
                if (!self) return;
                self->sourceDone = true;
                // With a read running, closing now would lose its result, so drain closes the
                // stream instead.
                if (!self->running)
                    if (const auto target = self->target.lock()) target->close();
            });
    };
    // Clearing `pending` stops a running loop from starting another pass. The read in flight is
    // not interrupted; its result still goes to the core if that exists.
    core->onCancel = [weakPump] {
        if (const auto self = weakPump.lock()) {
            self->pending = false;
            self->upstream.cancel();
        }
    };
    // Moving the core out leaves the returned stream as its owner; the pump's reference is weak.
    return norv::Stream<T>(std::move(core));
}

}  // namespace

// One console line of the view model.
static void printSpacesLine(const QString& line) {
    printLine(line);
}

// Called first by the methods that use either repository, so they work whether or not build() has
// run. Repeated calls keep the references already taken.
void SpacesViewModel::takeRepositories() {
    // Read once, not watched: signing in or out does not rebuild the list by itself.
    if (!_repository) _repository = ref().read(spacesRepositoryProvider);
    if (!_authenticationRepository) _authenticationRepository = ref().read(autRepo);
}

std::optional<QString> SpacesViewModel::signedInUserId() const {
    // Asked again on each call, so a reload uses whoever is signed in at that moment.
    // takeRepositories() must have run before.
    const std::optional<AuthUser> user = _authenticationRepository->user();
    if (!user) return std::nullopt;
    return user->id;
}

// A failed load is printed and becomes an empty list, so build() and the guarded reloads receive a
// value and not this error.
QCoro::Task<QList<SpaceModel>> SpacesViewModel::loadUserSpaces(QString userId) {
    const auto repository = _repository;
    std::exception_ptr failure;
    try {
        auto loading = repository->getUserSpaces(userId);
        co_return co_await loading;
    } catch (...) {
        failure = std::current_exception();
    }
    printSpacesLine(QStringLiteral("공간 로드 오류: ") + norv::describeError(failure));
    co_return QList<SpaceModel>();
}

QCoro::Task<QList<SpaceModel>> SpacesViewModel::build() {
    takeRepositories();
    const std::optional<QString> user = signedInUserId();
    // Without a user the list is empty and no request is made.
    if (!user) co_return QList<SpaceModel>();
    auto loading = loadUserSpaces(*user);
    co_return co_await loading;
}

QCoro::Task<void> SpacesViewModel::refreshUserSpaces() {
    takeRepositories();
    const std::optional<QString> user = signedInUserId();
    // Without a signed-in user the current state is left as it is, not emptied.
    if (!user) co_return;
    const QString userId = *user;
    auto refreshing = guard([this, userId]() { return loadUserSpaces(userId); });
    co_await refreshing;
}

QCoro::Task<void> SpacesViewModel::addMember(QString spaceId, QString userId) {
    takeRepositories();
    // Holds the notifier until the refresh after the write has ended; the refresh uses its members
    // and state.
    const auto self = shared_from_this();
    const auto repository = _repository;
    // Both values go into one arg() call, so a placeholder-like text inside the first is not
    // replaced by the second.
    printSpacesLine(QStringLiteral("멤버 추가 시도: 공간 %1, 사용자 %2, 역할 member").arg(spaceId, userId));
    std::exception_ptr failure;
    try {
        auto adding = repository->addMember(spaceId, userId);
        co_await adding;
    } catch (...) {
        failure = std::current_exception();
    }
    // Rethrown before the refresh, so a failed addition leaves the list untouched and the caller
    // can report the error.
    if (failure) {
        printSpacesLine(QStringLiteral("멤버 추가 오류: ") + norv::describeError(failure));
        std::rethrow_exception(failure);
    }
    printSpacesLine(QStringLiteral("멤버 추가 완료"));
    auto refreshing = refreshUserSpaces();
    co_await refreshing;
}

QCoro::Task<void> SpacesViewModel::removeMember(QString spaceId, QString userId) {
    takeRepositories();
    // As in addMember, the notifier must outlive both the write and the refresh that follows it.
    const auto self = shared_from_this();
    const auto repository = _repository;
    printSpacesLine(QStringLiteral("멤버 제거 시도: 공간 %1, 사용자 %2").arg(spaceId, userId));
    std::exception_ptr failure;
    try {
        auto removing = repository->removeMember(spaceId, userId);
        co_await removing;
    } catch (...) {
        failure = std::current_exception();
    }
    // The list is reloaded only after a successful removal; an error goes to the caller first.
    if (failure) {
        printSpacesLine(QStringLiteral("멤버 제거 오류: ") + norv::describeError(failure));
        std::rethrow_exception(failure);
    }
    printSpacesLine(QStringLiteral("멤버 제거 완료"));
    auto refreshing = refreshUserSpaces();
    co_await refreshing;
}

// A failed read is printed and gives an empty list, which the caller cannot tell from a space
// without members.
QCoro::Task<QList<QJsonObject>> SpacesViewModel::getSpaceMembers(QString spaceId) {
    takeRepositories();
    const auto repository = _repository;
    std::exception_ptr failure;
    try {
        auto reading = repository->getMembers(spaceId);
        co_return co_await reading;
    } catch (...) {
        failure = std::current_exception();
    }
    printSpacesLine(QStringLiteral("멤버 목록 조회 오류: ") + norv::describeError(failure));
    co_return QList<QJsonObject>();
}

QCoro::Task<void> SpacesViewModel::updateSpace(QString spaceId, QString title, QString description,
                                               QString visibility, QString category) {
    takeRepositories();
    const auto self = shared_from_this();
    const auto repository = _repository;
    // The four fields are passed together, empty strings included, so a caller changing one of
    // them has to supply the current values of the others.
    const QJsonObject updates{{QStringLiteral("title"), title},
                              {QStringLiteral("description"), description},
                              {QStringLiteral("visibility"), visibility},
                              {QStringLiteral("category"), category}};
    std::exception_ptr failure;
    try {
        auto updating = repository->updateSpace(spaceId, updates);
        co_await updating;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed update skips the refresh, so the list keeps showing the earlier values.
    if (failure) {
        printSpacesLine(QStringLiteral("공간 업데이트 오류: ") + norv::describeError(failure));
        std::rethrow_exception(failure);
    }
    printSpacesLine(QStringLiteral("Repository 업데이트 완료"));
    auto refreshing = refreshUserSpaces();
    co_await refreshing;
    printSpacesLine(QStringLiteral("사용자 공간 목록 새로고침 완료"));
}

QCoro::Task<void> SpacesViewModel::deleteSpace(QString spaceId) {
    takeRepositories();
    const auto self = shared_from_this();
    const auto repository = _repository;
    const norv::AsyncValue<QList<SpaceModel>> current = state();
    // The space disappears from the list before the request is sent. This is done only on a
    // settled list; while one is loading, setting data here would replace the loading state.
    if (current.hasValue() && !current.isLoading()) {
        // A copy that detaches when changed, so the list held by the current state is not modified
        // behind its listeners.
        QList<SpaceModel> kept = current.value();
        kept.removeIf([&](const SpaceModel& space) { return space.id == spaceId; });
        setState(norv::AsyncValue<QList<SpaceModel>>::data(kept));
    }
    std::exception_ptr failure;
    try {
        auto deleting = repository->deleteSpace(spaceId);
        co_await deleting;
        // Success needs no reload, since the space was already taken off the list above.
        co_return;
    } catch (...) {
        // co_await is not allowed inside a catch handler, so the error is kept and the reload runs
        // after it.
        failure = std::current_exception();
    }
    printSpacesLine(QStringLiteral("공간 삭제 오류: ") + norv::describeError(failure));
    // The list shown must be the backend's again: the space may still be there.
    if (const std::optional<QString> user = signedInUserId()) {
        const QString userId = *user;
        // loadUserSpaces handles its own failure, so a reload that fails as well does not replace
        // the deletion error.
        auto reloading = guard([this, userId]() { return loadUserSpaces(userId); });
        co_await reloading;
    }
    // Thrown last, so the list has been reloaded by the time the caller learns of the failure.
    std::rethrow_exception(failure);
}

// Leaves the notifier's state alone and does not refresh spaceFileInfosProvider, so a screen
// showing the files has to ask for them again.
QCoro::Task<void> SpacesViewModel::deleteFile(QString spaceId, QString storageId, QString fileNameOrId) {
    takeRepositories();
    const auto repository = _repository;
    std::exception_ptr failure;
    try {
        auto deleting = repository->deleteSpaceFile(spaceId, storageId, fileNameOrId);
        co_await deleting;
        printSpacesLine(QStringLiteral("파일 삭제 완료: ") + fileNameOrId);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    printSpacesLine(QStringLiteral("파일 삭제 오류: ") + norv::describeError(failure));
    std::rethrow_exception(failure);
}

// Errors reach the caller unprinted, unlike in the other file methods.
QCoro::Task<std::optional<QByteArray>> SpacesViewModel::downloadFile(QString storageId, QString fileId) {
    takeRepositories();
    const auto repository = _repository;
    auto downloading = repository->downloadFile(storageId, fileId);
    co_return co_await downloading;
}

QCoro::Task<QList<SpaceFileInfo>> SpacesViewModel::getSpaceFileInfos(QString spaceId) {
    takeRepositories();
    return readSpaceFileInfos(_repository, std::move(spaceId));
}

// Takes the repository as an owning argument and uses no notifier state, so the method above and
// spaceFileInfosProvider can share it.
QCoro::Task<QList<SpaceFileInfo>> SpacesViewModel::readSpaceFileInfos(
    std::shared_ptr<SpacesRepository> repository, QString spaceId) {
    std::exception_ptr failure;
    try {
        auto reading = repository->getSpaceFileInfos(spaceId);
        // Not const, so the rows can be moved into the background task instead of being shared
        // with this frame.
        QList<QJsonObject> rows = co_await reading;
        // Reading the times of hundreds of rows holds the window several milliseconds: the pool does it.
        auto converting = norv::runInBackground([rows = std::move(rows)]() mutable {
            // Takes the rows out of the closure, so they are released when this function ends on
            // the pool thread and not wherever the closure is destroyed. This is why the lambda is
            // mutable.
            const QList<QJsonObject> taken = std::exchange(rows, {});
            return rowsToModels<SpaceFileInfo>(taken);
        });
        co_return co_await converting;
    } catch (...) {
        failure = std::current_exception();
    }
    printSpacesLine(QStringLiteral("공간 파일 정보 조회 오류: ") + norv::describeError(failure));
    co_return QList<SpaceFileInfo>();
}

const norv::AsyncNotifierProvider<SpacesViewModel> spacesProvider{{.name = "spacesProvider"}};

// A family keyed by space id, so the files of different spaces are loaded and held separately.
const norv::FutureProviderFamily<QList<SpaceFileInfo>, QString> spaceFileInfosProvider{
    [](norv::Ref& ref, const QString& spaceId) -> QCoro::Task<QList<SpaceFileInfo>> {
        // The repository itself: going through the spaces notifier would build it, which reads every space
        // the user sees, only to list one space's files.
        auto reading = SpacesViewModel::readSpaceFileInfos(ref.read(spacesRepositoryProvider), spaceId);
        co_return co_await reading;
    },
    {.name = "spaceFileInfosProvider"}};

const norv::StreamProvider<QList<SpaceModel>> spacesStreamProvider{
    [](norv::Ref& ref) -> norv::Stream<QList<SpaceModel>> {
        const auto repository = ref.read(spacesRepositoryProvider);
        // The user is read once when the stream is created, and the reads below keep that id; a
        // later sign-in does not change a running stream.
        const std::optional<AuthUser> user = ref.read(autRepo)->user();
        if (!user) {
            auto core = std::make_shared<norv::detail::StreamCore>();
            std::weak_ptr<norv::detail::StreamCore> weak = core;
            // The empty list is sent from onListen so that a listener is there to receive it. The
            // capture is weak because the core owns this callback and would otherwise keep itself
            // alive.
            core->onListen = [weak] {
                if (const auto target = weak.lock()) {
                    norv::detail::emitData<QList<SpaceModel>>(*target, {});
                    // With nobody signed in there are no changes to follow, so the stream ends
                    // after its one empty list.
                    target->close();
                }
            };
            return norv::Stream<QList<SpaceModel>>(std::move(core));
        }
        const QString userId = user->id;
        // Change events serve only as a signal; their content is ignored and the whole list is
        // read again. The repository is called directly, so a failed read reaches listeners as an
        // error and not as the empty list loadUserSpaces would give.
        return readAfterEachChange<QList<SpaceModel>>(
            repository->subscribeToSpaces(),
            std::function<QCoro::Task<QList<SpaceModel>>()>(
                [repository, userId] { return repository->getUserSpaces(userId); }));
    },
    {.name = "spacesStreamProvider"}};

// The same scheme for one space: an event of its subscription leads to a new read by id, and a
// failed read is passed to the listeners as an error.
const norv::StreamProviderFamily<SpaceModel, QString> spaceDetailStreamProvider{
    [](norv::Ref& ref, const QString& spaceId) {
        const auto repository = ref.read(spacesRepositoryProvider);
        return readAfterEachChange<SpaceModel>(
            repository->subscribeToSpaceById(spaceId),
            std::function<QCoro::Task<SpaceModel>()>(
                [repository, spaceId] { return repository->getSpaceById(spaceId); }));
    },
    {.name = "spaceDetailStreamProvider"}};

}  // namespace app
