/*
 * Reads, writes and clears credentials in the desktop keyring through a chain of asynchronous
 * libsecret calls. Each public request fills an Operation and hands it to start, which arms the
 * time limit and asks for the service; on_service, on_collection and, for a locked collection,
 * on_unlocked then lead to run_operation. Results, errors and the timeout meet in finish, which
 * answers the caller once and cancels what is still pending. The steps share the Operation without
 * a lock, because they run one after another on the main loop.
 */
#include "shell/secret_store.h"

#include <libsecret/secret.h>

#include <memory>

#include "shell/gobject.h"

namespace voxalune::shell {

namespace {

const SecretSchema* credential_schema() {
  // Static, so the pointer stays good for asynchronous calls that are still pending.
  static const SecretSchema schema = {
      "com.voxalune.app.Credential",
      SECRET_SCHEMA_NONE,
      {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

enum class Kind { Get, Set, Remove };

// One operation: find the service, make sure its default keyring exists and is unlocked (the
// desktop may ask the user to unlock it), then look up, store or clear the entry. The time
// limit ends it even when a step never calls back (libsecret drops a cancelled prompt's reply).
struct Operation {
  Kind kind = Kind::Get;
  std::string key;
  std::string value;
  // One of the two callbacks is set: got for Get, done for Set and Remove. finish picks it by
  // kind.
  SecretStore::Done<std::optional<std::string>> got;
  SecretStore::Done<void> done;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  GObjectPtr<SecretService> service;
  GObjectPtr<SecretCollection> collection;
  // Zero means that there is no timer source for finish to remove.
  guint timer = 0;
  bool finished = false;
  long limit_ms = 0;
};
using OperationPtr = std::shared_ptr<Operation>;

// User data for one asynchronous step: the step's own reference to the operation.
gpointer hold(const OperationPtr& op) { return new OperationPtr(op); }
// In the step's callback: the operation, or none when it has already ended.
OperationPtr take(gpointer data) {
  // Frees the step's reference whatever the outcome, so a callback must call take exactly once,
  // even when the operation has already ended.
  std::unique_ptr<OperationPtr> held(static_cast<OperationPtr*>(data));
  return (*held)->finished ? nullptr : *held;
}

void finish(const OperationPtr& op, std::expected<std::optional<std::string>, std::string> result) {
  if (op->finished) return;
  // Set before the cancellation below, so a step that comes back cancelled gets nothing from take
  // and does not answer again.
  op->finished = true;
  // Removing the source also runs its destroy function, which drops the timer's reference to the
  // operation.
  if (op->timer) g_source_remove(op->timer);
  op->timer = 0;
  g_cancellable_cancel(op->cancellable.get());
  if (op->kind == Kind::Get) {
    op->got(std::move(result));
  } else if (result) {
    op->done({});
  } else {
    op->done(std::unexpected(result.error()));
  }
}

std::string failure(const char* step, GError* error) {
  std::string text = std::string("Secret store ") + step + " failed";
  if (error && error->message) text += std::string(": ") + error->message;
  return text;
}

void run_operation(const OperationPtr& op) {
  switch (op->kind) {
    case Kind::Get:
      secret_password_lookup(
          credential_schema(), op->cancellable.get(),
          [](GObject*, GAsyncResult* result, gpointer data) {
            // The result is collected before take, so the secret and the error are freed even when
            // the time limit has already ended the operation.
            GError* raw = nullptr;
            gchar* secret = secret_password_lookup_finish(result, &raw);
            GErrorPtr error(raw);
            // A missing entry gives neither a secret nor an error; it stays an empty optional and
            // counts as success.
            std::optional<std::string> value;
            if (secret) {
              value = secret;
              secret_password_free(secret);
            }
            OperationPtr op = take(data);
            if (!op) return;
            if (error) return finish(op, std::unexpected(failure("lookup", error.get())));
            finish(op, std::move(value));
          },
          hold(op), "key", op->key.c_str(), nullptr);
      return;
    case Kind::Set: {
      // The key "vl:token" gets the label "Voxalune vl:token". Lookup and clearing go by the "key"
      // attribute, not by this text.
      std::string label = "Voxalune " + op->key;
      secret_password_store(
          credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), op->value.c_str(), op->cancellable.get(),
          [](GObject*, GAsyncResult* result, gpointer data) {
            GError* raw = nullptr;
            gboolean stored = secret_password_store_finish(result, &raw);
            GErrorPtr error(raw);
            OperationPtr op = take(data);
            if (!op) return;
            if (!stored) return finish(op, std::unexpected(failure("write", error.get())));
            // There is no value to hand back; for Set and Remove, finish only checks whether the
            // result is an error.
            finish(op, std::optional<std::string>());
          },
          hold(op), "key", op->key.c_str(), nullptr);
      return;
    }
    case Kind::Remove:
      secret_password_clear(
          credential_schema(), op->cancellable.get(),
          [](GObject*, GAsyncResult* result, gpointer data) {
            GError* raw = nullptr;
            secret_password_clear_finish(result, &raw);  // false with no error: nothing to clear
            GErrorPtr error(raw);
            OperationPtr op = take(data);
            if (!op) return;
            if (error) return finish(op, std::unexpected(failure("delete", error.get())));
            finish(op, std::optional<std::string>());
          },
          hold(op), "key", op->key.c_str(), nullptr);
      return;
  }
}

void on_unlocked(GObject* source, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  GList* unlocked = nullptr;
  secret_service_unlock_finish(SECRET_SERVICE(source), result, &unlocked, &raw);
  GErrorPtr error(raw);
  // The collection's own "locked" property may lag behind; the list of what was unlocked does not.
  bool opened = unlocked != nullptr;
  g_list_free_full(unlocked, g_object_unref);
  OperationPtr op = take(data);
  if (!op) return;
  if (error) return finish(op, std::unexpected(failure("unlock", error.get())));
  // No error and an empty list means that nothing was opened, so the entry is not touched.
  if (!opened) return finish(op, std::unexpected("The secret store is locked"));
  run_operation(op);
}

void on_collection(GObject*, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  auto collection = adopt(secret_collection_for_alias_finish(result, &raw));
  GErrorPtr error(raw);
  OperationPtr op = take(data);
  if (!op) return;
  if (error) return finish(op, std::unexpected(failure("keyring lookup", error.get())));
  if (!collection) return finish(op, std::unexpected("The secret store has no default keyring"));
  op->collection = std::move(collection);
  if (!secret_collection_get_locked(op->collection.get())) return run_operation(op);
  // The list borrows the collection from the operation, so only its nodes are freed after the
  // call.
  GList* objects = g_list_append(nullptr, op->collection.get());
  secret_service_unlock(op->service.get(), objects, op->cancellable.get(), on_unlocked, hold(op));
  g_list_free(objects);
}

void on_service(GObject*, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  auto service = adopt(secret_service_get_finish(result, &raw));
  GErrorPtr error(raw);
  OperationPtr op = take(data);
  if (!op) return;
  if (!service) return finish(op, std::unexpected(failure("connection", error.get())));
  op->service = std::move(service);
  secret_collection_for_alias(op->service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                              op->cancellable.get(), on_collection, hold(op));
}

void start(const OperationPtr& op, std::chrono::milliseconds limit) {
  op->limit_ms = static_cast<long>(limit.count());
  // Armed before the first step, so one limit covers the whole chain, including the time an unlock
  // prompt stays open. The timer and the first step each hold their own reference.
  op->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
      [](gpointer data) -> gboolean {
        // A copy instead of take: the destroy function below deletes the held reference.
        OperationPtr op = *static_cast<OperationPtr*>(data);
        // The source ends by its return value; with the id cleared, finish does not remove it a
        // second time.
        op->timer = 0;
        // Whole seconds, rounded down: a limit of 2500 ms reads as 2 seconds.
        finish(op, std::unexpected("The secret store did not answer within " + std::to_string(op->limit_ms / 1000) +
                                   " seconds"));
        return G_SOURCE_REMOVE;
      },
      hold(op), [](gpointer data) { delete static_cast<OperationPtr*>(data); });
  secret_service_get(SECRET_SERVICE_OPEN_SESSION, op->cancellable.get(), on_service, hold(op));
}

}  // namespace

// Exact names only. get, set and remove do not test the key themselves, so the caller does it
// first, as run_service does.
bool SecretStore::allowed_key(std::string_view key) { return key == "vl:token" || key == "vl:agent:key"; }

void SecretStore::get(const std::string& key, Done<std::optional<std::string>> done) {
  auto op = std::make_shared<Operation>();
  op->kind = Kind::Get;
  op->key = key;
  op->got = std::move(done);
  start(op, time_limit_);
}

void SecretStore::set(const std::string& key, const std::string& value, Done<void> done) {
  auto op = std::make_shared<Operation>();
  op->kind = Kind::Set;
  op->key = key;
  op->value = value;
  op->done = std::move(done);
  start(op, time_limit_);
}

void SecretStore::remove(const std::string& key, Done<void> done) {
  auto op = std::make_shared<Operation>();
  op->kind = Kind::Remove;
  op->key = key;
  op->done = std::move(done);
  start(op, time_limit_);
}

}  // namespace voxalune::shell
