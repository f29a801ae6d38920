#pragma once
// Where the account server is and how long the program waits for it: "tessarine.ini" beside the
// program, section [Server] ("api", "website") and section [Network] ("connecttimeout",
// "stalltimeout", in seconds). TESSARINE_API and TESSARINE_WEBSITE override the addresses.

#include <string>
#include <string_view>

class TServerConfiguration {
public:
    // The endpoints of the account server, and the key every request carries as "secretkey".
    static constexpr const char* LoginPath = "/api/v1/login.php";
    static constexpr const char* SyncPath = "/api/v1/sync.php";
    static constexpr const char* SyncDonePath = "/api/v1/syncdone.php";
    static constexpr const char* ClientSecretKey = "5a1f0c7e93b24d68e1a07c3b95";

    static constexpr const char* DefaultAddress = "http://127.0.0.1:8787";
    static constexpr int DefaultConnectTimeout = 15;
    static constexpr int DefaultStallTimeout = 60;
    // The longest time-out taken from the file: one day.
    static constexpr int MaxTimeout = 24 * 60 * 60;

    // Base address of the endpoints and of the web pages, without a trailing "/".
    std::string Api = DefaultAddress;
    std::string Website = DefaultAddress;
    // Seconds to wait for the connection; seconds a reply may go without any byte arriving.
    int ConnectTimeout = DefaultConnectTimeout;
    int StallTimeout = DefaultStallTimeout;

    // ApplicationFolder + "tessarine.ini", then the environment.
    static TServerConfiguration Current();
    // The given file (missing keys, or a missing file, keep the defaults), then the environment.
    static TServerConfiguration Load(const std::string& iniFileName);

    // The base address followed by the path, such as "/api/v1/login.php".
    std::string ApiUrl(std::string_view path) const;
    std::string WebsiteUrl(std::string_view path) const;
};
