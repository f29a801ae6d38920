/*
 * Checks how a device record is put together: which network adapter supplies the serial number,
 * what Current reports for the machine running the tests, and the name and value pairs that
 * ToStrings produces. The adapter cases pass ChooseMacAddress a list of index, name, flags and
 * address entries directly, so those cases do not depend on the real adapters.
 */
#include "model/Device.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <regex>
#include <unistd.h>

namespace {

struct MacCase {
    const char* label;
    std::vector<TNetworkInterface> interfaces;
    std::string expected;
};

class ChooseMacAddressTest : public ::testing::TestWithParam<MacCase> {};

// The cases show that loopback adapters, all-zero addresses and addresses not six bytes long are
// skipped, that IFF_UP is not required, and that the lowest index wins whatever the list order.
// When no adapter is left, the result is macnotfound.
TEST_P(ChooseMacAddressTest, TakesTheFirstRealAdapterInIndexOrder) {
    EXPECT_EQ(TDevice::ChooseMacAddress(GetParam().interfaces), GetParam().expected);
}

const std::vector<uint8_t> Loopback = {0, 0, 0, 0, 0, 0};
const std::vector<uint8_t> Example = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const std::vector<uint8_t> Other = {0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x03};

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseMacAddressTest,
    ::testing::Values(
        MacCase{"NoAdapter", {}, "macnotfound"},
        MacCase{"LoopbackOnly", {{1, "lo", IFF_LOOPBACK | IFF_UP, Loopback}}, "macnotfound"},
        MacCase{"LoopbackWithAnAddress", {{1, "lo", IFF_LOOPBACK, Example}}, "macnotfound"},
        MacCase{
            "AllZeroAddress", {{1, "lo", IFF_LOOPBACK, Loopback}, {2, "dummy0", 0, Loopback}}, "macnotfound"},
        MacCase{"NotSixBytes",
                {{2, "ib0", IFF_UP, std::vector<uint8_t>(20, 0x11)}, {3, "tun0", 0, {}}},
                "macnotfound"},
        MacCase{
            "Formatted", {{1, "lo", IFF_LOOPBACK, Loopback}, {2, "eth0", IFF_UP, Example}}, "001A2B3C4D5E"},
        MacCase{"UpperCaseDigits", {{2, "eth0", 0, Other}}, "ABCDEF010203"},
        MacCase{"LowestIndexWins",
                {{7, "wlan0", IFF_UP, Other}, {3, "eth0", 0, Example}, {1, "lo", IFF_LOOPBACK, Loopback}},
                "001A2B3C4D5E"},
        MacCase{
            "SkipsToTheNextUsableOne", {{2, "eth0", 0, Loopback}, {4, "eth1", 0, Other}}, "ABCDEF010203"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Device, CurrentDescribesThisComputer) {
    // The buffer is zero-filled and gethostname gets one byte less than its size, so the name
    // stays terminated even if it is truncated.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const auto device = TDevice::Current();
    EXPECT_EQ(device->Name, host);
    EXPECT_EQ(device->Name, TDevice::ComputerName());
    EXPECT_EQ(device->DeviceType, 2);
    // Either result is accepted because the adapters of the machine running the test are not known
    // in advance.
    EXPECT_TRUE(std::regex_match(device->SerialNumber, std::regex("[0-9A-F]{12}|macnotfound")))
        << device->SerialNumber;
    EXPECT_EQ(device->SerialNumber, TDevice::MacAddress());
}

TEST(Device, ToStringsNamesTheThreeEntriesInOrder) {
    TDevice device;
    device.Name = "a-computer-with-a-long-name";
    device.SerialNumber = "001A2B3C4D5E";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"name", "a-computer-with-a-long-name"}, {"devicetype", "2"}, {"serialnumber", "001A2B3C4D5E"}};
    EXPECT_EQ(TDevice::ToStrings(device), expected);
}

} // namespace
