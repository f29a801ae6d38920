#pragma once
// Whether the system reports a network connection: an interface that is up and running and has
// an address, loopback not counted, unless the configured account server is itself on a loopback
// address (then loopback counts). It says nothing about whether the server answers.

#include <functional>
#include <string>
#include <vector>

// One address of an interface as the system lists it.
struct TInterfaceAddress {
    std::string Name;
    unsigned Flags = 0; // IFF_* flags
    int Family = 0;     // AF_INET, AF_INET6, ...
    bool Loopback = false;
};

class TReachability {
public:
    // The system's interfaces and the configured account server.
    static bool IsConnected();
    // The decision itself, for a given list.
    static bool IsConnected(const std::vector<TInterfaceAddress>& addresses, bool loopbackCounts);
    // The interface addresses of this computer (IPv4 and IPv6 only).
    static std::vector<TInterfaceAddress> ListAddresses();
    // Whether the host of the address is a loopback one: 127.0.0.0/8, ::1 (also as an IPv4-mapped
    // address) or "localhost". False for an address that cannot be read.
    static bool IsLoopbackAddress(const std::string& url);

    // Replaces the system's answer for IsConnected(), for tests; an empty function restores it.
    static void SetProbe(std::function<bool()> probe);
};
