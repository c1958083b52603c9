#include "core/io/executable_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace nupo {

bool isExecutableFile(const std::filesystem::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> findExecutableInPath(std::string_view name,
                                                          std::string_view pathVariable) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    std::size_t begin = 0;
    while (begin <= pathVariable.size()) {
        const std::size_t end = std::min(pathVariable.find(':', begin), pathVariable.size());
        const std::string_view folder = pathVariable.substr(begin, end - begin);
        if (!folder.empty() && folder.front() == '/') {
            std::filesystem::path candidate = std::filesystem::path(folder) / name;
            if (isExecutableFile(candidate)) return candidate;
        }
        begin = end + 1;
    }
    return std::nullopt;
}

}  // namespace nupo
