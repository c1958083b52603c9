#include "app/models/sha1.h"

#include <stdexcept>

#include <openssl/evp.h>

namespace nupo {

namespace {

// Fetched once: an implicit fetch on every use costs a provider lookup under a global lock.
const EVP_MD* sha1Digest() {
    static const EVP_MD* const digest = [] {
        EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
        if (md == nullptr) throw std::runtime_error("SHA-1 is not available from libcrypto");
        return md;
    }();
    return digest;
}

}  // namespace

Sha1::Sha1() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr || EVP_DigestInit_ex(context_, sha1Digest(), nullptr) != 1) {
        EVP_MD_CTX_free(context_);
        throw std::runtime_error("SHA-1 cannot start");
    }
}

Sha1::~Sha1() { EVP_MD_CTX_free(context_); }

void Sha1::update(std::string_view bytes) {
    if (EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1) throw std::runtime_error("SHA-1 failed");
}

std::string Sha1::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_, digest, &length) != 1) throw std::runtime_error("SHA-1 failed");
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0F]);
    }
    return out;
}

std::string sha1Hex(std::string_view bytes) {
    Sha1 sha1;
    sha1.update(bytes);
    return sha1.finishHex();
}

}  // namespace nupo
