#pragma once
// Passwords (Argon2id through libsodium) and bearer tokens (random, kept only as a digest).
#include <expected>
#include <string>
#include <string_view>

namespace voxalune::account {

// Initialises libsodium; false when it cannot be used.
bool init_credentials();

// The Argon2id hash string of the password (salt and cost included).
std::expected<std::string, std::string> hash_password(std::string_view password);
bool verify_password(std::string_view password, const std::string& hash);
// The hash of a random password, made once: what a sign-in for an unknown e-mail address is
// checked against, so that it costs what a wrong password costs.
const std::string& unmatched_password_hash();

// A fresh random token: 32 random bytes as 64 hexadecimal digits.
std::string new_token();
// The form a token is stored and looked up in: a BLAKE2b digest in hexadecimal.
std::string token_digest(std::string_view token);
// A random name for a stored file: 16 random bytes as hexadecimal.
std::string random_name();

}  // namespace voxalune::account
