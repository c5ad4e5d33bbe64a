#include "app/router_redirect.h"

#include <QDebug>

#include "platform/state/errors.h"
#include "platform/system/preferences.h"

namespace app {

namespace {

bool isAuthRoute(const QString& location) {
    return authRoutes().contains(location);
}

// The main route a location lies under, or nothing.
std::optional<QString> mainRouteOf(const QString& location) {
    for (const QString& route : mainRoutes()) {
        if (location.startsWith(route)) return route;
    }
    return std::nullopt;
}

bool liesUnderMainRoute(const QString& location) {
    return mainRouteOf(location).has_value();
}

bool isPushedPage(const QString& location) {
    return pushedPages().contains(location);
}

// The last main screen, else the note screen.
QCoro::Task<std::optional<QString>> restore() {
    auto load = loadLastRoute();
    const std::optional<QString> last = co_await load;
    // A pushed page recorded by an earlier version opens the screen it was pushed over.
    if (last && isPushedPage(*last)) co_return mainRouteOf(*last);
    if (last && liesUnderMainRoute(*last)) co_return *last;
    co_return QStringLiteral("/notes");
}

}  // namespace

const QStringList& authRoutes() {
    static const QStringList routes{QStringLiteral("/login"), QStringLiteral("/signup"),
                                    QStringLiteral("/reset-password")};
    return routes;
}

const QStringList& mainRoutes() {
    static const QStringList routes{QStringLiteral("/command"),  QStringLiteral("/automation"),
                                    QStringLiteral("/calendar"), QStringLiteral("/board"),
                                    QStringLiteral("/notes"),    QStringLiteral("/extension"),
                                    QStringLiteral("/settings")};
    return routes;
}

const QStringList& pushedPages() {
    static const QStringList pages{QStringLiteral("/settings/my-posts"),
                                   QStringLiteral("/settings/licenses")};
    return pages;
}

QCoro::Task<void> saveLastRoute(QString location) {
    try {
        auto preferences = norv::Preferences::instance();
        norv::Preferences* store = co_await preferences;
        auto write = store->setString(QString::fromLatin1(kLastRouteKey), location);
        co_await write;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("⚠️ 마지막 경로 저장 실패: ") +
                                    norv::describeError(std::current_exception());
    }
}

QCoro::Task<std::optional<QString>> loadLastRoute() {
    try {
        auto preferences = norv::Preferences::instance();
        norv::Preferences* store = co_await preferences;
        co_return store->getString(QString::fromLatin1(kLastRouteKey));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("⚠️ 마지막 경로 로드 실패: ") +
                                    norv::describeError(std::current_exception());
    }
    co_return std::nullopt;
}

namespace {

QCoro::Task<std::optional<QString>> decide(norv::AsyncValue<std::optional<AuthUser>> authState,
                                           std::optional<QString> urlState, QString location) {
    // 1: nothing is known yet about the signed-in user.
    if (authState.isLoading() || authState.hasError()) co_return std::nullopt;
    // 2: a password-reset link wins over everything else.
    if (urlState && urlState->contains(QLatin1String("reset-password")))
        co_return QStringLiteral("/reset-password");

    const bool signedIn = authState.hasValue() && authState.valueOrNull()->has_value();
    if (!signedIn) {
        // 3 and 4.
        if (isAuthRoute(location)) co_return std::nullopt;
        co_return QStringLiteral("/login");
    }
    // 5: the reset-password screen stays while it has a link to act on.
    if (location == QLatin1String("/reset-password") && urlState) co_return std::nullopt;
    // 6 and 7.
    if (isAuthRoute(location) || !liesUnderMainRoute(location)) {
        auto target = restore();
        co_return co_await target;
    }
    // 8: remember it, without holding up the navigation; the screen below a pushed page stays remembered.
    if (!isPushedPage(location)) saveLastRoute(location);
    co_return std::nullopt;
}

}  // namespace

QCoro::Task<std::optional<QString>> redirectFor(norv::AsyncValue<std::optional<AuthUser>> authState,
                                                std::optional<QString> urlState, QString location) {
    auto decision = decide(std::move(authState), std::move(urlState), location);
    std::optional<QString> target = co_await decision;
    // Going to where the visit already is counts as staying.
    if (target == location) target.reset();
    co_return target;
}

}  // namespace app
