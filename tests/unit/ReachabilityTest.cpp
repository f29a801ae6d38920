/*
 * Checks TReachability in three parts. IsLoopbackAddress decides from a URL whether its host is a
 * loopback address. IsConnected weighs a list of interface addresses, counting one only when it is
 * up and running, and a loopback interface only when loopback is allowed. A probe set with
 * SetProbe replaces the no-argument answer, and one test reads the machine's own interfaces
 * through ListAddresses.
 */
#include "net/Reachability.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/socket.h>

namespace {

struct LoopbackCase {
    std::string Url;
    bool Loopback;
};

class LoopbackAddressTest : public ::testing::TestWithParam<LoopbackCase> {};

TEST_P(LoopbackAddressTest, RecognisesLoopbackHosts) {
    EXPECT_EQ(TReachability::IsLoopbackAddress(GetParam().Url), GetParam().Loopback) << GetParam().Url;
}

// Any IPv4 address starting with 127 counts, as do localhost in any letter case, ::1 and an
// IPv4-mapped loopback; user information before @ is skipped. A host name that only begins with
// localhost, any other address, and text that is not a URL do not count.
INSTANTIATE_TEST_SUITE_P(
    Addresses, LoopbackAddressTest,
    ::testing::Values(LoopbackCase{"http://127.0.0.1:8787", true}, LoopbackCase{"http://127.45.6.7/x", true},
                      LoopbackCase{"https://LOCALHOST:443/", true}, LoopbackCase{"http://localhost", true},
                      LoopbackCase{"http://[::1]:8787", true},
                      LoopbackCase{"http://[::ffff:127.0.0.1]:1", true},
                      LoopbackCase{"http://user:pw@127.0.0.1:80", true},
                      LoopbackCase{"http://128.0.0.1", false}, LoopbackCase{"http://10.0.0.1:8787", false},
                      LoopbackCase{"http://[::2]", false}, LoopbackCase{"https://example.com", false},
                      LoopbackCase{"http://localhost.example.com", false},
                      LoopbackCase{"not an address", false}, LoopbackCase{"", false}));

// Builds an IPv4 entry named if. The last argument sets the entry's own loopback field, which the
// tests keep in step with IFF_LOOPBACK.
TInterfaceAddress Address(unsigned flags, bool loopback) {
    return {"if", flags, AF_INET, loopback};
}

TEST(ReachabilityTest, CountsInterfacesUpAndRunningAndLoopbackOnlyWhenAllowed) {
    // An interface counts only with both flags; up alone or running alone is not enough.
    const unsigned upRunning = IFF_UP | IFF_RUNNING;
    // No interfaces means not connected, even when loopback is allowed.
    EXPECT_FALSE(TReachability::IsConnected({}, true));
    EXPECT_TRUE(TReachability::IsConnected({Address(upRunning, false)}, false));
    EXPECT_FALSE(TReachability::IsConnected({Address(IFF_UP, false)}, false));
    EXPECT_FALSE(TReachability::IsConnected({Address(IFF_RUNNING, false)}, false));
    // A running loopback interface counts only when the second argument allows loopback.
    EXPECT_FALSE(TReachability::IsConnected({Address(upRunning | IFF_LOOPBACK, true)}, false));
    EXPECT_TRUE(TReachability::IsConnected({Address(upRunning | IFF_LOOPBACK, true)}, true));
    EXPECT_FALSE(TReachability::IsConnected({Address(IFF_LOOPBACK, true)}, true));
    // One qualifying interface is enough, whatever the others are.
    EXPECT_TRUE(TReachability::IsConnected(
        {Address(upRunning | IFF_LOOPBACK, true), Address(upRunning, false)}, false));
}

TEST(ReachabilityTest, ThisComputerListsItsLoopbackInterface) {
    // Reads the real interfaces of the machine running the test.
    const auto addresses = TReachability::ListAddresses();
    const bool hasLoopback = std::any_of(addresses.begin(), addresses.end(),
                                         [](const TInterfaceAddress& address) { return address.Loopback; });
    EXPECT_TRUE(hasLoopback);
    // The loopback interface counts for a server on loopback, whatever else there is.
    EXPECT_TRUE(TReachability::IsConnected(addresses, true));
}

TEST(ReachabilityTest, ProbeReplacesTheSystemsAnswer) {
    // The probe is set on the class, not on an object, so it stays in force until replaced.
    TReachability::SetProbe([] { return false; });
    EXPECT_FALSE(TReachability::IsConnected());
    TReachability::SetProbe([] { return true; });
    EXPECT_TRUE(TReachability::IsConnected());
    // Clearing the probe with nullptr gives later tests the system's answer again.
    TReachability::SetProbe(nullptr);
}

} // namespace
