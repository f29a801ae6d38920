#pragma once
// The computer the program runs on: its name, a device type and a serial number taken from the
// hardware address of its first network adapter. Worked out afresh on every call.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One network interface as the system lists it; the input of the serial number choice.
struct TNetworkInterface {
    int Index = 0;
    std::string Name;
    unsigned Flags = 0; // IFF_* flags
    std::vector<uint8_t> Address;
};

class TDevice {
public:
    std::string Name;
    int32_t DeviceType = 2;
    std::string SerialNumber;

    static std::unique_ptr<TDevice> Current();
    // "name", "devicetype" (decimal) and "serialnumber", in this order.
    static std::vector<std::pair<std::string, std::string>> ToStrings(const TDevice& device);
    // The host name, whole.
    static std::string ComputerName();
    // The first adapter's hardware address as 12 upper-case hexadecimal digits, or "macnotfound".
    static std::string MacAddress();

    // The interfaces of this computer with a link-layer address, as the system reports them.
    static std::vector<TNetworkInterface> ListInterfaces();
    // The serial number from a list of interfaces: in index order, the first one that is not
    // loopback and has a non-zero six-byte address; "macnotfound" when there is none.
    static std::string ChooseMacAddress(std::vector<TNetworkInterface> interfaces);
};
