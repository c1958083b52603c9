#pragma once
// The one way file code reports an OS failure: a std::system_error whose code() is the errno
// and whose message says what was being done to which path.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace nupo::io {

// `action "path"`, e.g. `cannot open "/tmp/x"`.
std::system_error errnoError(int error, std::string_view action, const std::filesystem::path& path);

[[noreturn]] void throwErrno(int error, std::string_view action, const std::filesystem::path& path);

}  // namespace nupo::io
