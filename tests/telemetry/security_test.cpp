/*
 * Checks the digest, base64, keyed digest, identifier tag and request signature helpers against
 * fixed answers, so a changed byte in a listed result fails a test. The cases build up: digest and
 * base64 are checked alone, then the keyed digest, then the tag that joins a keyed digest with
 * base64. Both forms of the tag function are used, one given a key and one that takes the key from
 * the deployment settings. The tests store nothing and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "ecosystem/ecosystem.hpp"
#include "telemetry/security.hpp"

namespace orvalis::telemetry {
namespace {

// Two digits a byte, high half first: 0xB2 gives "b2". The keyed digest comes back as raw bytes
// and needs this before it can be compared with a readable text.
std::string hex(const std::string& bytes) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a signed char of 0x80 or more would be negative, and its shifted
    // value would index before HEX.
    for (unsigned char c : bytes) {
        out += HEX[c >> 4];
        out += HEX[c & 0x0F];
    }
    return out;
}

// Expected values computed outside the program (coreutils sha256sum,
// openssl dgst -sha256 -hmac, base64).
TEST(Sha256Hex, KnownAnswers) {
    const struct {
        std::string data, expected;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"3281355014145:buildhost:ivan", "c0cb8b4e493d42eca677929d6d3ee0fbb6cb22887dafe7152982197869d84fbf"},
        {"281474976710655:ПК-Бухгалтерия:Иван", "bd745772c9c9e8b235cd5fe2dfbe3465e1881bfbb72f50c6a3245b51387f0e7a"},
    };
    for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.data), c.expected) << c.data;
}

// Three bytes make four characters; one byte left over takes two "=", two take one. FB FF BF
// splits into the six-bit values 62, 63, 62, 63, hence "+/+/".
TEST(Base64, StandardAlphabetWithFill) {
    const struct {
        std::string data, expected;
    } cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xFF\xBF", 3), "+/+/"},  // the two characters beyond A–Z, a–z, 0–9
    };
    for (const auto& c : cases) EXPECT_EQ(base64(c.data), c.expected) << c.data;
}

TEST(HmacSha256, KnownAnswers) {
    const struct {
        std::string key, data, expected_hex;
    } cases[] = {
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"", "a1b2c3d4e5f60718", "0780d37c77f2350cc2ad325d2da26f3e36b0213647d3b8a647942e96a15ca302"},
    };
    for (const auto& c : cases) {
        const std::string mac = hmac_sha256(c.key, c.data);
        EXPECT_EQ(mac.size(), 32u);
        EXPECT_EQ(hex(mac), c.expected_hex) << c.key;
    }
}

// A digest of 32 bytes is ten groups of three (40 characters) plus two bytes (three characters and
// one "="), which makes 44 whatever the identifier's length.
TEST(EncryptTelemetry, TagIsBase64OfTheKeyedDigestAnd44Characters) {
    const struct {
        std::string hwid, key, expected;
    } cases[] = {
        {"a1b2c3d4e5f60718", "Tessarin-hwid-tag-key-30bytes!", "lbfUfHfWkbQYwwHTq0gyYm5TZ4byV6ANn/NScC300kc="},
        {"a1b2c3d4e5f60718", "", "B4DTfHfyNQzCrTJdLaJvPjawITZH07imR5QulqFcowI="},
        {"идентификатор", "ключ", "m1K7dbbnycj85vPu3cv4aDpxSdAwthw7GlzFD2RPlxo="},
    };
    for (const auto& c : cases) {
        const std::string tag = encrypt_telemetry(c.hwid, c.key);
        EXPECT_EQ(tag, c.expected) << c.hwid << " / " << c.key;
        EXPECT_EQ(tag.size(), 44u);
    }
}

// The keys differ in the last character alone, so a key cut short would give equal tags and fail
// here.
TEST(EncryptTelemetry, KeyMatters) {
    EXPECT_NE(encrypt_telemetry("a1b2c3d4e5f60718", "Tessarin-hwid-tag-key-30bytes!"),
              encrypt_telemetry("a1b2c3d4e5f60718", "Tessarin-hwid-tag-key-30bytes?"));
}

TEST(EncryptTelemetry, UsesTheDeploymentKey) {
    EXPECT_EQ(encrypt_telemetry("a1b2c3d4e5f60718"),
              encrypt_telemetry("a1b2c3d4e5f60718", ecosystem::deployment().HWID_TAG_KEY));
}

}  // namespace
}  // namespace orvalis::telemetry

namespace orvalis::telemetry {
namespace {

// 32 digest bytes at two digits each give the 64 characters.
TEST(RequestSignature, IsLowerCaseHexOfTheHmac) {
    EXPECT_EQ(compute_hmac("key", "The quick brown fox jumps over the lazy dog"),
              "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
    EXPECT_EQ(compute_hmac("", "").size(), 64u);
}

}  // namespace
}  // namespace orvalis::telemetry
