#include "platform/linux/desktop/file_uri.h"

#include <system_error>

namespace nupo {

namespace {

bool keptAsIs(unsigned char c) {
    // RFC 3986 unreserved characters, and the slash that separates the path's segments.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::optional<std::string> fileUriOf(const std::filesystem::path& file) {
    if (file.empty()) return std::nullopt;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    if (error) return std::nullopt;
    const std::string path = absolute.lexically_normal().native();
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    uri.reserve(uri.size() + path.size() * 3);
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptAsIs(c)) {
            uri += ch;
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0x0F];
        }
    }
    return uri;
}

}  // namespace nupo
