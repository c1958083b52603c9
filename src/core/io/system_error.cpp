#include "core/io/system_error.h"

#include <string>

namespace nupo::io {

std::system_error errnoError(int error, std::string_view action, const std::filesystem::path& path) {
    std::string message;
    message.append(action).append(" \"").append(path.string()).append("\"");
    return std::system_error(error, std::generic_category(), message);
}

void throwErrno(int error, std::string_view action, const std::filesystem::path& path) {
    throw errnoError(error, action, path);
}

}  // namespace nupo::io
