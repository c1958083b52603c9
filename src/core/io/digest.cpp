#include "core/io/digest.h"

#include <stdexcept>

#include <openssl/evp.h>

namespace nupo {

namespace {

// Fetched once: an implicit fetch on every use costs a provider lookup under a global lock.
const EVP_MD* fetchOnce(const char* name) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (md == nullptr) throw std::runtime_error(std::string(name) + " is not available from libcrypto");
    return md;
}

const EVP_MD* digestOf(Digest::Algorithm algorithm) {
    switch (algorithm) {
        case Digest::Algorithm::sha1: {
            static const EVP_MD* const sha1 = fetchOnce("SHA1");
            return sha1;
        }
        case Digest::Algorithm::sha256: {
            static const EVP_MD* const sha256 = fetchOnce("SHA256");
            return sha256;
        }
    }
    throw std::logic_error("unknown digest");
}

std::string hexOf(const unsigned char* digest, unsigned int length) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0F]);
    }
    return out;
}

std::string oneShotHex(Digest::Algorithm algorithm, std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, digestOf(algorithm), nullptr) != 1) {
        throw std::runtime_error("digest failed");
    }
    return hexOf(digest, length);
}

}  // namespace

Digest::Digest(Algorithm algorithm) : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr || EVP_DigestInit_ex(context_, digestOf(algorithm), nullptr) != 1) {
        EVP_MD_CTX_free(context_);
        throw std::runtime_error("digest cannot start");
    }
}

Digest::~Digest() { EVP_MD_CTX_free(context_); }

void Digest::update(std::string_view bytes) {
    if (EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("digest failed");
}

std::string Digest::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_, digest, &length) != 1) throw std::runtime_error("digest failed");
    return hexOf(digest, length);
}

std::string sha1Hex(std::string_view bytes) { return oneShotHex(Digest::Algorithm::sha1, bytes); }

std::string sha256Hex(std::string_view bytes) { return oneShotHex(Digest::Algorithm::sha256, bytes); }

}  // namespace nupo
