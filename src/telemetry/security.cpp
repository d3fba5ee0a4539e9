/*
 * Computes SHA-256 and HMAC-SHA256 through OpenSSL and turns the raw bytes into text. The raw HMAC
 * goes through base64 to become the identifier tag, or through to_hex to become the request
 * signature. A failed digest throws std::runtime_error, except in compute_hmac, which answers with
 * an empty string.
 */
#include "telemetry/security.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

#include "ecosystem/ecosystem.hpp"

namespace orvalis::telemetry {
namespace {

// Writes the high four bits of each byte first, so 0x3F becomes "3f".
std::string to_hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        out += HEX[bytes[i] >> 4];
        out += HEX[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace

std::string sha256_hex(std::string_view data) {
    // The buffer has room for OpenSSL's largest digest; size then tells how many bytes were
    // written, 32 for SHA-256.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 не вычислен (OpenSSL)");
    return to_hex(digest, size);
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
    // OpenSSL takes a null key pointer as "no key given"; an empty key needs
    // a real (if unused) address.
    static const unsigned char no_key = 0;
    const void* key_ptr = key.empty() ? static_cast<const void*>(&no_key) : key.data();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), key_ptr, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
              data.size(), mac, &size))
        throw std::runtime_error("HMAC-SHA256 не вычислен (OpenSSL)");
    // The length is passed explicitly because the raw bytes may contain zeros, which would end a C
    // string early.
    return std::string(reinterpret_cast<const char*>(mac), size);
}

std::string base64(std::string_view bytes) {
    // Each started group of three bytes gives four characters: 32 bytes need 4 * 11 + 1 = 45, and
    // the resize to n drops the terminator, leaving 44.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');  // + the NUL OpenSSL appends
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string encrypt_telemetry(std::string_view hwid, std::string_view key) { return base64(hmac_sha256(key, hwid)); }

std::string encrypt_telemetry(std::string_view hwid) {
    return encrypt_telemetry(hwid, ecosystem::deployment().HWID_TAG_KEY);
}

std::string compute_hmac(std::string_view secret, std::string_view body) {
    // Callers test for an empty result instead of handling exceptions, so nothing may leave this
    // function.
    try {
        const std::string mac = hmac_sha256(secret, body);
        return to_hex(reinterpret_cast<const unsigned char*>(mac.data()), mac.size());
    } catch (...) {
        return {};
    }
}

}  // namespace orvalis::telemetry
