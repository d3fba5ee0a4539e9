// Digests of telemetry: SHA-256 text, HMAC-SHA256, Base64, and the keyed tag
// that travels beside the machine identifier.
#pragma once

#include <string>
#include <string_view>

namespace orvalis::telemetry {

// Lower-case hexadecimal SHA-256 of the bytes (64 characters).
std::string sha256_hex(std::string_view data);

// The raw 32-byte HMAC-SHA256 of `data` keyed with `key` (an empty key is allowed).
std::string hmac_sha256(std::string_view key, std::string_view data);

// The request signature: lower-case hex HMAC-SHA256 of `body` keyed with the
// UTF-8 bytes of `secret` (64 characters), or "" when it cannot be made.
std::string compute_hmac(std::string_view secret, std::string_view body);

// Standard Base64 with "=" fill, one line.
std::string base64(std::string_view bytes);

// The identifier tag "hwid_hash": Base64 of HMAC-SHA256 over the identifier's
// UTF-8 bytes, keyed with the deployment's HWID_TAG_KEY (44 characters).
std::string encrypt_telemetry(std::string_view hwid);
// The same with an explicit key.
std::string encrypt_telemetry(std::string_view hwid, std::string_view key);

}  // namespace orvalis::telemetry
