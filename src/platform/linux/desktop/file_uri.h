#pragma once
// file:// addresses of local files, for the file manager's D-Bus interface.

#include <filesystem>
#include <optional>
#include <string>

namespace nupo {

// "file:///home/a/%E8%BE%9E%E6%9B%B8%20(1).txt": the absolute, lexically normal form of `file`
// (relative ones are taken from the current directory), every byte outside the unreserved
// characters and the path delimiters percent-encoded. nullopt when the path cannot be made
// absolute.
std::optional<std::string> fileUriOf(const std::filesystem::path& file);

}  // namespace nupo
