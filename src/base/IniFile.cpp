#include "base/IniFile.h"

#include "base/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Line feeds never reach here: the text is split at them.
std::string_view Trim(std::string_view text) {
    return TrimChars(text, " \t\r\f\v");
}

// "[name]", with blanks allowed around the line and the name.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[' || line.back() != ']')
        return std::nullopt;
    return Trim(line.substr(1, line.size() - 2));
}

bool IsComment(std::string_view line) {
    line = Trim(line);
    return !line.empty() && (line.front() == ';' || line.front() == '#');
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// "key=value": the key is the trimmed text before the first "=", the value the trimmed rest.
std::optional<KeyLine> ParseKey(std::string_view line) {
    if (IsComment(line) || SectionName(line))
        return std::nullopt;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return KeyLine{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

struct FileText {
    std::vector<std::string> lines;
    bool bom = false;
    bool crlf = false;
};

// Lines without their line ends; a missing or unreadable file reads as no lines.
FileText ReadLines(const std::string& fileName) {
    FileText file;
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return file;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string_view text = buffer.view();
    if (text.substr(0, kBom.size()) == kBom) {
        file.bom = true;
        text.remove_prefix(kBom.size());
    }
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            if (file.lines.empty())
                file.crlf = true;
        }
        file.lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return file;
}

struct Location {
    std::optional<size_t> section; // the section's line
    std::optional<size_t> key;     // the key's line
    size_t insertAt = 0;           // where a new key of the section goes
};

// The first line that sets the key in a section of that name; sections of the same name count
// as one, in file order.
Location Locate(const std::vector<std::string>& lines, std::string_view section, std::string_view key) {
    Location location;
    section = Trim(section);
    key = Trim(key);
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = SectionName(lines[i])) {
            inside = EqualsIgnoringAsciiCase(*name, section);
            if (inside && !location.section) {
                location.section = i;
                location.insertAt = i + 1;
            }
            continue;
        }
        if (!inside)
            continue;
        if (const auto parsed = ParseKey(lines[i])) {
            if (EqualsIgnoringAsciiCase(parsed->key, key)) {
                location.key = i;
                return location;
            }
            location.insertAt = i + 1;
        }
    }
    return location;
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

} // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
    lines_ = ReadLines(fileName_).lines;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    if (Trim(key).empty())
        return std::string(defaultValue);
    const Location location = Locate(lines_, section, key);
    if (!location.key)
        return std::string(defaultValue);
    return std::string(ParseKey(lines_[*location.key])->value);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const auto refuse = [&](const std::string& why) {
        throw EIniFileException("Cannot write \"" + std::string(key) + "\" to the file \"" + fileName_ +
                                "\": " + why);
    };
    // Such texts would not read back as the same section, key and value.
    if (section.find_first_of("[]\r\n") != std::string_view::npos)
        refuse("the section name holds a bracket or a line break");
    if (Trim(key).empty() || key.find_first_of("=\r\n") != std::string_view::npos || SectionName(key) ||
        IsComment(key))
        refuse("the key is empty, holds \"=\" or a line break, or reads as a section or a comment");
    if (value.find_first_of("\r\n") != std::string_view::npos)
        refuse("the value holds a line break");

    // Start from the file as it is now, so that lines others wrote since are kept.
    FileText file = ReadLines(fileName_);
    std::vector<std::string>& lines = file.lines;
    const Location location = Locate(lines, section, key);
    const std::string newValue(Trim(value));
    if (location.key) {
        // Keep the key as written and the spacing around "=".
        std::string& line = lines[*location.key];
        const size_t equals = line.find('=');
        size_t start = equals + 1;
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
            ++start;
        line = line.substr(0, start) + newValue;
    } else if (location.section) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(location.insertAt),
                     std::string(Trim(key)) + "=" + newValue);
    } else {
        while (!lines.empty() && Trim(lines.back()).empty())
            lines.pop_back();
        if (!lines.empty())
            lines.emplace_back();
        std::string header = "[";
        header += Trim(section);
        header += ']';
        lines.push_back(std::move(header));
        lines.push_back(std::string(Trim(key)) + "=" + newValue);
    }

    std::string text = file.bom ? std::string(kBom) : std::string();
    for (const std::string& line : lines) {
        text += line;
        text += file.crlf ? "\r\n" : "\n";
    }

    // Write beside the file and rename over it, so that a failed write never leaves half a file.
    std::error_code error;
    fs::path target = fs::weakly_canonical(fs::path(fileName_), error);
    if (error)
        target = fileName_;
    const bool exists = fs::exists(target, error);
    if (exists && ::access(target.c_str(), W_OK) != 0)
        refuse(ErrorText(errno));
    fs::path temporary = target;
    temporary += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            refuse(ErrorText(errno));
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) {
            const int writeError = errno;
            out.close();
            fs::remove(temporary, error);
            refuse(ErrorText(writeError));
        }
    }
    if (exists)
        fs::permissions(temporary, fs::status(target, error).permissions(), error);
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int renameError = errno;
        fs::remove(temporary, error);
        refuse(ErrorText(renameError));
    }
    lines_ = std::move(lines);
}
