#pragma once
// A 128-bit identifier. Text form is upper-case 8-4-4-4-12 hex.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nupo {

class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil UUID (all zero).
    constexpr Uuid() noexcept = default;
    constexpr explicit Uuid(const Bytes& bytes) noexcept : bytes_(bytes) {}

    // A fresh random version-4 UUID from the kernel's random source.
    static Uuid random();
    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"; hex digits of either case are accepted, nothing
    // else (no braces, no missing dashes, no surrounding space).
    static std::optional<Uuid> parse(std::string_view text) noexcept;

    // Upper-case 8-4-4-4-12 form.
    std::string toString() const;
    const Bytes& bytes() const noexcept { return bytes_; }
    bool isNil() const noexcept { return *this == Uuid{}; }

    bool operator==(const Uuid&) const = default;
    auto operator<=>(const Uuid&) const = default;

private:
    Bytes bytes_{};
};

}  // namespace nupo

template <>
struct std::hash<nupo::Uuid> {
    std::size_t operator()(const nupo::Uuid& uuid) const noexcept;
};
