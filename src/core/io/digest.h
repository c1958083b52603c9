#pragma once
// Checksums from libcrypto: SHA-256 for telling file contents apart, SHA-1 only because that is
// what whisper.cpp publishes for its models (compared with that value, never trusted otherwise).

#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace nupo {

// A checksum fed in pieces.
class Digest {
public:
    enum class Algorithm { sha1, sha256 };

    explicit Digest(Algorithm algorithm);
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    ~Digest();

    void update(std::string_view bytes);
    // Lowercase hexadecimal digits (40 for SHA-1, 64 for SHA-256); the object is spent afterwards.
    std::string finishHex();

private:
    evp_md_ctx_st* context_;
};

class Sha1 : public Digest {
public:
    Sha1() : Digest(Algorithm::sha1) {}
};

std::string sha1Hex(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);

}  // namespace nupo
