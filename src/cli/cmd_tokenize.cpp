// voxalune-cli tokenize --tokenizer PATH [--decode]
// Text on standard input -> its ids as a compact JSON array; with --decode, a JSON array of
// ids -> the decoded text (special tokens left out).
#include <cstdint>
#include <iostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "llm/tokenizer.h"

namespace voxalune::cli {
namespace {

std::expected<std::vector<std::uint32_t>, std::string> parse_ids(const std::string& text) {
  // The last argument turns exceptions off: malformed text yields a discarded value, which is no
  // array, so one check covers both broken JSON and JSON of another type.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_array()) return std::unexpected("expected a JSON array of token ids");
  std::vector<std::uint32_t> ids;
  for (const auto& id : json) {
    // The range is tested at 64 bits before narrowing; otherwise 4294967296 would wrap to id 0.
    // Values such as -1 and 1.0 already fail the unsigned test.
    if (!id.is_number_unsigned() || id.get<std::uint64_t>() > UINT32_MAX)
      return std::unexpected("not a token id: " + id.dump());
    ids.push_back(id.get<std::uint32_t>());
  }
  return ids;
}

int tokenize(const std::vector<std::string>& args) {
  std::string path;
  bool decode = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--tokenizer" && i + 1 < args.size()) {
      path = args[++i];
    } else if (args[i] == "--decode") {
      decode = true;
    } else {
      return kUsage;
    }
  }
  // An empty path stands for a missing option, so an explicit empty argument is refused as well.
  if (path.empty()) return kUsage;

  // Loading comes before standard input is read, so a bad tokenizer file is reported without
  // waiting for input.
  auto tokenizer = llm::Tokenizer::from_file(path);
  if (!tokenizer) {
    std::cerr << tokenizer.error() << "\n";
    return 1;
  }
  const std::string input = read_stdin();
  if (decode) {
    auto ids = parse_ids(input);
    if (!ids) {
      std::cerr << ids.error() << "\n";
      return 1;
    }
    auto text = tokenizer->decode(*ids, true);
    if (!text) {
      std::cerr << text.error() << "\n";
      return 1;
    }
    std::cout << *text << "\n";
    return 0;
  }
  // The input is encoded exactly as read, so a trailing line feed from a shell pipe takes part in
  // the encoding.
  auto ids = tokenizer->encode(input);
  if (!ids) {
    std::cerr << ids.error() << "\n";
    return 1;
  }
  std::cout << nlohmann::json(*ids).dump() << "\n";
  return 0;
}

Registrar registrar("tokenize", "tokenize --tokenizer PATH [--decode] < TEXT", tokenize);

}  // namespace
}  // namespace voxalune::cli
