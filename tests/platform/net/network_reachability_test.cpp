// The system's word on the network, as the outbox of calendar changes listens to it.

#include "platform/net/network_reachability.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace norv {
namespace {

TEST(NetworkReachabilityTest, OnlyAReturnAfterAnOutageSaysTheNetworkCameBack) {
    NetworkReachability& reachability = NetworkReachability::instance();
    reachability.setOnline(true);
    QSignalSpy came(&reachability, &NetworkReachability::cameOnline);
    reachability.setOnline(true);
    EXPECT_EQ(came.count(), 0);
    reachability.setOnline(false);
    EXPECT_FALSE(reachability.online());
    EXPECT_EQ(came.count(), 0);
    reachability.setOnline(true);
    EXPECT_TRUE(reachability.online());
    EXPECT_EQ(came.count(), 1);
}

}  // namespace
}  // namespace norv
