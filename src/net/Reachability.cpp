/*
 * Answers whether the machine has a usable network interface. A probe installed with SetProbe
 * replaces the check; otherwise the interfaces from getifaddrs are filtered by their flags.
 * Loopback interfaces count only when the configured server address is itself a loopback address,
 * so a server on the same machine is reachable without any network. IsLoopbackAddress parses the
 * host with libcurl and then recognizes the localhost names and the IPv4, IPv6 and IPv4-mapped
 * loopback addresses.
 */
#include "net/Reachability.h"

#include "base/Text.h"
#include "net/ServerConfiguration.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

std::mutex probeMutex;
// A function-local static guarded by probeMutex; an empty function means no probe is set.
std::function<bool()>& Probe() {
    static std::function<bool()> probe;
    return probe;
}

// The host part of an address, without the brackets of an IPv6 literal; empty when unreadable.
std::string HostOf(const std::string& url) {
    std::string host;
    // CURLU_NON_SUPPORT_SCHEME lets addresses with schemes libcurl cannot transfer still parse,
    // since only the host is wanted.
    CURLU* parsed = curl_url();
    if (!parsed)
        return host;
    char* part = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
        host = part;
        curl_free(part);
    }
    curl_url_cleanup(parsed);
    // A host written as "[::1]" becomes "::1", which inet_pton below can read.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // An IPv6 zone ("fe80::1%eth0") does not change whether the address is loopback.
    if (const size_t zone = host.find('%'); zone != std::string::npos)
        host.resize(zone);
    return host;
}

} // namespace

bool TReachability::IsConnected() {
    {
        std::lock_guard lock(probeMutex);
        // The probe is called while the lock is held, so SetProbe waits until a running probe
        // returns.
        if (Probe())
            return Probe()();
    }
    return IsConnected(ListAddresses(), IsLoopbackAddress(TServerConfiguration::Current().Api));
}

bool TReachability::IsConnected(const std::vector<TInterfaceAddress>& addresses, bool loopbackCounts) {
    return std::any_of(addresses.begin(), addresses.end(), [&](const TInterfaceAddress& address) {
        // An interface counts only when it is both up and running.
        const bool usable = (address.Flags & IFF_UP) && (address.Flags & IFF_RUNNING);
        const bool loopback = address.Loopback || (address.Flags & IFF_LOOPBACK);
        return usable && (!loopback || loopbackCounts);
    });
}

std::vector<TInterfaceAddress> TReachability::ListAddresses() {
    std::vector<TInterfaceAddress> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr)
            continue;
        const int family = entry->ifa_addr->sa_family;
        bool loopback = false;
        if (family == AF_INET) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            loopback = (ntohl(address->sin_addr.s_addr) >> 24) == 127;
        } else if (family == AF_INET6) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            loopback = IN6_IS_ADDR_LOOPBACK(&address->sin6_addr);
        } else {
            // Entries of any other address family are left out of the list.
            continue;
        }
        addresses.push_back({entry->ifa_name ? entry->ifa_name : "", entry->ifa_flags, family, loopback});
    }
    ::freeifaddrs(list);
    return addresses;
}

bool TReachability::IsLoopbackAddress(const std::string& url) {
    const std::string host = AsciiLower(HostOf(url));
    if (host.empty())
        return false;
    // The trailing-dot form is the fully qualified spelling of the same name.
    if (host == "localhost" || host == "localhost.")
        return true;
    in_addr ipv4{};
    if (::inet_pton(AF_INET, host.c_str(), &ipv4) == 1)
        return (ntohl(ipv4.s_addr) >> 24) == 127;
    in6_addr ipv6{};
    if (::inet_pton(AF_INET6, host.c_str(), &ipv6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&ipv6))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&ipv6) && ipv6.s6_addr[12] == 127;
    }
    return false;
}

void TReachability::SetProbe(std::function<bool()> probe) {
    std::lock_guard lock(probeMutex);
    Probe() = std::move(probe);
}
