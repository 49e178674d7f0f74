// The key-value store's file reader on any text: always an object, and one that comes back the
// same through the form the store writes.
#include "fuzz.h"
#include "shell/kv_store.h"

using namespace voxalune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const nlohmann::json store = shell::KeyValueStore::parse(fuzz::text(data, size));
  fuzz::check(store.is_object(), "a store is an object");
  const std::string written = store.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  fuzz::check(shell::KeyValueStore::parse(written) == store, "the store survives a round trip");
  return 0;
}
