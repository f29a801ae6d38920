#include "net/ServerConfiguration.h"

#include "base/IniFile.h"
#include "base/Runtime.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::string WithoutTrailingSlash(std::string address) {
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return address;
}

// A whole number of seconds, at least 1; anything else keeps the default, so that a typing
// error can never turn a limit off. A large number is cut to the longest limit, which the
// transfer's milliseconds still hold: beyond it the limit would overflow and stop applying.
int Seconds(const std::string& text, int defaultValue) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return defaultValue;
    const size_t first = std::min(text.find_first_not_of('0'), text.size());
    if (text.size() - first > 9)
        return TServerConfiguration::MaxTimeout;
    const int value = std::stoi(text);
    if (value < 1)
        return defaultValue;
    return std::min(value, TServerConfiguration::MaxTimeout);
}

std::string Address(const TIniFile& file, const char* key, const char* variable) {
    if (const char* overridden = std::getenv(variable); overridden && *overridden)
        return WithoutTrailingSlash(overridden);
    std::string value = WithoutTrailingSlash(file.ReadString("Server", key, ""));
    return value.empty() ? TServerConfiguration::DefaultAddress : value;
}

} // namespace

TServerConfiguration TServerConfiguration::Current() {
    return Load(Runtime().ApplicationFolder + "tessarine.ini");
}

TServerConfiguration TServerConfiguration::Load(const std::string& iniFileName) {
    const TIniFile file(iniFileName);
    TServerConfiguration configuration;
    configuration.Api = Address(file, "api", "TESSARINE_API");
    configuration.Website = Address(file, "website", "TESSARINE_WEBSITE");
    configuration.ConnectTimeout =
        Seconds(file.ReadString("Network", "connecttimeout", ""), DefaultConnectTimeout);
    configuration.StallTimeout = Seconds(file.ReadString("Network", "stalltimeout", ""), DefaultStallTimeout);
    return configuration;
}

std::string TServerConfiguration::ApiUrl(std::string_view path) const {
    return Api + std::string(path);
}

std::string TServerConfiguration::WebsiteUrl(std::string_view path) const {
    return Website + std::string(path);
}
