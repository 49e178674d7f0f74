/*
 * Makes and checks the service's secrets through libsodium. Random values and digests all leave as
 * lowercase hexadecimal through one helper, while password hashes keep libsodium's own string
 * form. init_credentials has to succeed before the other functions are used.
 */
#include "account_server/credentials.h"

#include <sodium.h>

#include <array>

namespace voxalune::account {

namespace {

std::string hex(const unsigned char* bytes, std::size_t size) {
  // sodium_bin2hex also writes a terminating NUL, hence the extra byte, which pop_back then drops.
  std::string text(size * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes, size);
  text.pop_back();
  return text;
}

template <std::size_t N>
std::string random_hex() {
  std::array<unsigned char, N> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  return hex(bytes.data(), bytes.size());
}

}  // namespace

bool init_credentials() { return sodium_init() >= 0; }

std::expected<std::string, std::string> hash_password(std::string_view password) {
  std::array<char, crypto_pwhash_STRBYTES> hash{};
  if (crypto_pwhash_str(hash.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return std::unexpected("out of memory while hashing a password");
  return std::string(hash.data());
}

bool verify_password(std::string_view password, const std::string& hash) {
  // The salt and cost are read from the stored string, so hashes made with other limits still
  // verify.
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

const std::string& unmatched_password_hash() {
  static const std::string hash = [] {
    std::string password = random_hex<32>();
    return hash_password(password).value_or(std::string());
  }();
  return hash;
}

std::string new_token() { return random_hex<32>(); }

std::string token_digest(std::string_view token) {
  std::array<unsigned char, crypto_generichash_BYTES> digest{};
  // No key and no salt: the same token must give the same digest, or a lookup by digest would find
  // nothing.
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                     nullptr, 0);
  return hex(digest.data(), digest.size());
}

std::string random_name() { return random_hex<16>(); }

}  // namespace voxalune::account
