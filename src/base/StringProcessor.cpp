#include "base/StringProcessor.h"

namespace {

// Blanks and control characters; NUL is not among them: it ends the text.
bool IsSpace(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

} // namespace

std::vector<std::string> TStringProcessor::Split(std::string_view text, char delimiter) {
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    std::vector<std::string> items;
    size_t p = 0;
    const size_t end = text.size();
    auto skipSpaces = [&] {
        while (p < end && IsSpace(text[p]))
            ++p;
    };
    skipSpaces();
    while (p < end) {
        std::string item;
        if (text[p] == '"') {
            // Runs to the next lone double quote, or to the end of a text that has none.
            ++p;
            while (p < end) {
                if (text[p] == '"') {
                    if (p + 1 < end && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const size_t start = p;
            while (p<end&& static_cast<unsigned char>(text[p])> 32 && text[p] != delimiter)
                ++p;
            item.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(item));
        skipSpaces();
        if (p < end && text[p] == delimiter) {
            if (p + 1 == end)
                items.emplace_back();
            ++p;
            skipSpaces();
        }
    }
    return items;
}
