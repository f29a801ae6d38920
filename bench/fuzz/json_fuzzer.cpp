// Reads arbitrary bytes as JSON. Whatever reads must be written as text that reads back and is
// written again unchanged; member look-ups must find the first member of each name.
#include "base/JSON.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// Every name finds its first member, through a scan or the name index alike.
void CheckLookups(const TlkJSONobject& object) {
    const int count = std::min(object.Count(), 64);
    for (int i = 0; i < count; ++i) {
        const std::string name = object.MemberName(i);
        const int found = object.MemberIndex(name);
        Require(found >= 0 && found <= i && object.MemberName(found) == name);
        for (int j = 0; j < found; ++j)
            Require(object.MemberName(j) != name);
        Require(object.Member(name) == object.Child(found));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::u16string wide = Utf8ToUtf16(text);
    Require(Utf8ToUtf16(Utf16ToUtf8(wide)) == wide);

    const auto node = TlkJSON::Decode(text);
    if (!node)
        return 0;
    const std::string written = TlkJSON::Encode(*node);
    const auto again = TlkJSON::Decode(written);
    Require(again != nullptr);
    Require(TlkJSON::Encode(*again) == written);

    if (node->SelfType() == TlkJSONtypes::jsObject) {
        auto& object = static_cast<TlkJSONobject&>(*node);
        CheckLookups(object);
        object.Delete(0);
        CheckLookups(object);
    }
    return 0;
}
