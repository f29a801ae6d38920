// The values of a credential as read from a decrypted text: the quick reader of the program's
// own form must give exactly what the general JSON reader gives, for every input, and what is
// written must read back.
#include "base/Errors.h"
#include "base/JSON.h"
#include "model/ValueItem.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool Same(const std::vector<TValueItem>& a, const std::vector<TValueItem>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].Name != b[i].Name || a[i].Value != b[i].Value)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::optional<std::vector<TValueItem>> general;
    std::string generalError;
    try {
        if (const auto list = TlkJSON::DecodeList(text))
            general = TValueItem::FromJSONList(*list);
        else
            generalError = "not a list";
    } catch (const Exception& error) {
        generalError = error.what();
    }

    try {
        const auto items = TValueItem::FromJSONText(text);
        if (!general || !Same(items, *general))
            std::abort();
    } catch (const ECredentialError&) {
        if (generalError != "not a list")
            std::abort();
    } catch (const Exception& error) {
        if (general || generalError != error.what())
            std::abort();
    }

    if (general) {
        std::vector<TValueItem> kept;
        for (const TValueItem& item : *general) {
            if (!item.Value.empty())
                kept.push_back(item);
        }
        if (!Same(TValueItem::FromJSONText(TValueItem::ToJSONText(*general)), kept))
            std::abort();
    }
    return 0;
}
