#pragma once
// SHA-1, the checksum whisper.cpp publishes for its models. Used only to compare a download with
// that published value, never to trust anything else.

#include <cstddef>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace nupo {

class Sha1 {
public:
    Sha1();
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;
    ~Sha1();

    void update(std::string_view bytes);
    // 40 lowercase hex digits; the object is spent afterwards.
    std::string finishHex();

private:
    evp_md_ctx_st* context_;
};

std::string sha1Hex(std::string_view bytes);

}  // namespace nupo
