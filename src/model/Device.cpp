/*
 * Builds the description of this computer from its host name and a hardware address picked from
 * the system's interface list. ListInterfaces gathers the raw list, and ChooseMacAddress, which
 * makes no system call, turns that list into the serial number.
 */
#include "model/Device.h"

#include <algorithm>
#include <climits>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

std::unique_ptr<TDevice> TDevice::Current() {
    auto device = std::make_unique<TDevice>();
    device->Name = ComputerName();
    device->DeviceType = 2;
    device->SerialNumber = MacAddress();
    return device;
}

std::vector<std::pair<std::string, std::string>> TDevice::ToStrings(const TDevice& device) {
    return {{"name", device.Name},
            {"devicetype", std::to_string(device.DeviceType)},
            {"serialnumber", device.SerialNumber}};
}

std::string TDevice::ComputerName() {
    // The buffer is one byte longer than the longest host name and gethostname gets one byte less,
    // so the zeroed last byte always stays as the terminator.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string TDevice::MacAddress() {
    return ChooseMacAddress(ListInterfaces());
}

std::vector<TNetworkInterface> TDevice::ListInterfaces() {
    std::vector<TNetworkInterface> interfaces;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return interfaces;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Only AF_PACKET entries carry a link-layer address, and entries without any address are
        // skipped before their family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // Clamped to the size of sll_addr, so a reported length larger than that field is never
        // read past it.
        const size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
        interfaces.push_back({link->sll_ifindex, entry->ifa_name ? entry->ifa_name : "", entry->ifa_flags,
                              std::vector<uint8_t>(link->sll_addr, link->sll_addr + length)});
    }
    ::freeifaddrs(list);
    return interfaces;
}

std::string TDevice::ChooseMacAddress(std::vector<TNetworkInterface> interfaces) {
    // Sorted by interface index so the choice does not depend on the order getifaddrs lists
    // entries in.
    std::stable_sort(
        interfaces.begin(), interfaces.end(),
        [](const TNetworkInterface& a, const TNetworkInterface& b) { return a.Index < b.Index; });
    for (const TNetworkInterface& item : interfaces) {
        if (item.Flags & IFF_LOOPBACK)
            continue;
        if (item.Address.size() != 6)
            continue;
        if (std::all_of(item.Address.begin(), item.Address.end(), [](uint8_t byte) { return byte == 0; }))
            continue;
        // Each byte gives two upper-case digits, high half first: 02 42 AC 11 00 02 becomes
        // "0242AC110002".
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string text;
        for (const uint8_t byte : item.Address) {
            text += digits[byte >> 4];
            text += digits[byte & 0x0F];
        }
        return text;
    }
    return "macnotfound";
}
