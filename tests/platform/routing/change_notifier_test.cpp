/*
 * Checks that a listener runs on each notification for as long as its handle holds the
 * registration, and what happens when handles move, reset or outlive the notifier.
 */
#include "platform/routing/change_notifier.h"

#include <gtest/gtest.h>

#include <QObject>

namespace norv {
namespace {

TEST(ChangeNotifierTest, NotifiesEveryListenerUntilItsHandleGoes) {
    ChangeNotifier notifier;
    int first = 0;
    int second = 0;
    ListenerHandle a = notifier.addListener([&] { ++first; });
    ListenerHandle b = notifier.addListener([&] { ++second; });
    notifier.notifyListeners();
    b.reset();
    notifier.notifyListeners();
    {
        // The registration moves along with the handle and ends with this scope, so the first
        // listener counts three of the four notifications.
        ListenerHandle moved = std::move(a);
        EXPECT_FALSE(a.isActive());
        notifier.notifyListeners();
    }
    notifier.notifyListeners();
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(notifier.listenerCount(), 0);
}

TEST(ChangeNotifierTest, ListenersMayRemoveOthersAndAddNewOnesWhileNotified) {
    ChangeNotifier notifier;
    std::vector<QString> calls;
    ListenerHandle second;
    ListenerHandle added;
    ListenerHandle first = notifier.addListener([&] {
        calls.push_back("first");
        // The second listener is dropped before its turn and must not run in this round, nor may
        // the one added here. Both handles are declared before the callback that refers to them.
        second.reset();
        added = notifier.addListener([&] { calls.push_back("added"); });
    });
    second = notifier.addListener([&] { calls.push_back("second"); });
    notifier.notifyListeners();
    EXPECT_EQ(calls, std::vector<QString>{"first"});
    calls.clear();
    added.reset();
    notifier.notifyListeners();
    EXPECT_EQ(calls, std::vector<QString>{"first"});
}

TEST(ChangeNotifierTest, HandleMayOutliveTheNotifier) {
    ListenerHandle handle;
    {
        ChangeNotifier notifier;
        handle = notifier.addListener([] {});
    }
    EXPECT_TRUE(handle.isActive());
    // Resetting must cope with a notifier that is already gone.
    handle.reset();
    EXPECT_FALSE(handle.isActive());
}

TEST(ChangeNotifierTest, NotifiesOnSignalsUntilDestroyed) {
    QObject sender;
    int calls = 0;
    {
        ChangeNotifier notifier;
        // Each name differs from the last, because QObject emits objectNameChanged only on a real
        // change.
        notifier.notifyOn(&sender, &QObject::objectNameChanged);
        ListenerHandle handle = notifier.addListener([&] { ++calls; });
        sender.setObjectName("a");
        sender.setObjectName("b");
    }
    sender.setObjectName("c");
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace norv
