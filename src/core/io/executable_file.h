#pragma once
// Programs we may run: a regular file this user may execute, and the lookup of one by name in a
// PATH value. Relative and empty PATH entries mean the current folder, which is never searched:
// a program must not be picked up from wherever the user happened to start us.

#include <filesystem>
#include <optional>
#include <string_view>

namespace nupo {

// A regular file (after links) that this user may execute.
bool isExecutableFile(const std::filesystem::path& file);

// The first executable file called `name` in the absolute folders of `pathVariable`
// (colon-separated); nullopt when there is none or `name` is empty or holds a slash.
std::optional<std::filesystem::path> findExecutableInPath(std::string_view name,
                                                          std::string_view pathVariable);

}  // namespace nupo
