#include "secret_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include "text_decode.h"

namespace lumra::desktop {
namespace {

constexpr char kServiceAttribute[] = "service";
constexpr char kAccountAttribute[] = "account";
// Says whose item it is to someone browsing the keyring. Lookups do not use it, so items written before it
// existed are still found (and replaced by the next write).
constexpr char kApplicationAttribute[] = "application";
constexpr char kApplicationName[] = "Lumra";
constexpr char kItemLabel[] = "Lumra sign-in";
constexpr char kDefaultAlias[] = "default";
constexpr char kValueContentType[] = "text/plain";
constexpr char kInvalidAccountPrefix[] = "Attribute user is invalid: ";

const SecretSchema* schema() {
    static const SecretSchema kSchema = [] {
        SecretSchema s{};
        s.name = kSecretServiceName;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {kAccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {kApplicationAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &kSchema;
}

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const {
        if (p) Free(p);
    }
};
using ErrorPtr = std::unique_ptr<GError, Deleter<GError, g_error_free>>;
using TablePtr = std::unique_ptr<GHashTable, Deleter<GHashTable, g_hash_table_unref>>;
void unrefValue(SecretValue* v) {
    secret_value_unref(v);
}
using ValuePtr = std::unique_ptr<SecretValue, Deleter<SecretValue, unrefValue>>;
template <class T>
struct ObjectDeleter {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectDeleter<T>>;

// A list of SecretItem references, freed with its items.
struct ItemList {
    GList* items = nullptr;
    ItemList() = default;
    ItemList(ItemList&& other) noexcept : items(std::exchange(other.items, nullptr)) {}
    ItemList& operator=(ItemList&&) = delete;
    ItemList(const ItemList&) = delete;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// Cancels the calls of one command when the keyring has not answered in time: a daemon that hangs must not
// freeze the window for the bus's own timeout (tens of seconds).
class Deadline {
  public:
    explicit Deadline(std::chrono::milliseconds limit)
        : cancellable_(g_cancellable_new()), watcher_([this, limit] { watch(limit); }) {}
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        wake_.notify_one();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    GCancellable* cancellable() const { return cancellable_; }

  private:
    void watch(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, limit, [this] { return finished_; })) g_cancellable_cancel(cancellable_);
    }

    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    std::thread watcher_;  // last: starts once everything it uses exists
};

// Access and Failure get their prefix; Content is a complaint about the stored data itself, answered as is;
// Missing is no Secret Service at all (no session bus, or nobody owns its name), answered from memory.
enum class Kind { Access, Failure, Content, Missing };

struct StoreError {
    Kind kind;
    std::string description;
    bool retryAfterReconnect;  // the cached connection to the service may be stale (the daemon restarted)
};

template <class T>
using Attempt = std::variant<T, StoreError>;

bool serviceVanished(const GError* e) {
    return g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CLOSED);
}

// Turns a GLib error into ours. A timeout is never retried: it would only double the wait.
StoreError fromGError(GError* raw, Kind kind) {
    ErrorPtr e(raw);
    if (e == nullptr) return {kind, "unknown error", false};
    if (g_error_matches(e.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return {Kind::Access, "the keyring did not answer in time", false};
    }
    g_dbus_error_strip_remote_error(e.get());
    const bool vanished = serviceVanished(e.get());
    const bool timedOut = g_error_matches(e.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    return {vanished ? Kind::Access : kind, e->message, !timedOut};
}

TablePtr attributesFor(const std::string& account) {
    TablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>(kServiceAttribute),
                        const_cast<char*>(kSecretServiceName));
    g_hash_table_insert(table.get(), const_cast<char*>(kAccountAttribute),
                        const_cast<char*>(account.c_str()));
    return table;
}

// The unlocked default keyring. Looking at its lock state never prompts; every later call would, or would
// quietly find nothing in a locked keyring.
Attempt<ObjectPtr<SecretCollection>> openDefaultCollection(GCancellable* cancel) {
    GError* error = nullptr;
    ObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel, &error));
    if (!service) {
        // A keyring that is there but does not answer in time is not a missing one.
        const bool slow = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
                          g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        StoreError e = fromGError(error, Kind::Access);
        if (!slow) e.kind = Kind::Missing;
        return e;
    }
    ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), kDefaultAlias, SECRET_COLLECTION_NONE, cancel, &error));
    if (error != nullptr) return fromGError(error, Kind::Access);
    if (!collection) return StoreError{Kind::Access, "there is no default keyring", false};
    if (secret_collection_get_locked(collection.get())) {
        return StoreError{Kind::Access, "the default keyring is locked", false};
    }
    return collection;
}

Attempt<ItemList> findItems(SecretCollection* collection, GCancellable* cancel, const std::string& account,
                            SecretSearchFlags flags) {
    GError* error = nullptr;
    auto attributes = attributesFor(account);
    ItemList found;
    found.items =
        secret_collection_search_sync(collection, schema(), attributes.get(), flags, cancel, &error);
    if (error != nullptr) return fromGError(error, Kind::Failure);
    return found;
}

// The most recently changed item's value (there is only one unless another program added a copy).
Attempt<std::optional<std::string>> readValue(SecretCollection* collection, GCancellable* cancel,
                                              const std::string& account) {
    auto found = findItems(collection, cancel, account,
                           static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS));
    if (auto* e = std::get_if<StoreError>(&found)) return *e;
    SecretItem* newest = nullptr;
    for (GList* l = std::get<ItemList>(found).items; l != nullptr; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (!newest || secret_item_get_modified(item) > secret_item_get_modified(newest)) newest = item;
    }
    if (newest == nullptr) return std::optional<std::string>();
    ValuePtr value(secret_item_get_secret(newest));
    if (!value) return StoreError{Kind::Failure, "the stored item could not be read", false};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string text(bytes, length);
    if (!isValidUtf8(text)) return StoreError{Kind::Content, "Password cannot be UTF-8 encoded", false};
    return std::optional<std::string>(std::move(text));
}

Attempt<Nothing> writeValue(SecretCollection* collection, GCancellable* cancel, const std::string& account,
                            const std::string& value) {
    GError* error = nullptr;
    auto attributes = attributesFor(account);
    g_hash_table_insert(attributes.get(), const_cast<char*>(kApplicationAttribute),
                        const_cast<char*>(kApplicationName));
    ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), kValueContentType));
    ObjectPtr<SecretItem> item(secret_item_create_sync(collection, schema(), attributes.get(), kItemLabel,
                                                       secret.get(), SECRET_ITEM_CREATE_REPLACE, cancel,
                                                       &error));
    if (!item) return fromGError(error, Kind::Failure);
    // An item written by an older version has other attributes, so it was not the one replaced: remove it now
    // that the value is safely stored, leaving one item per account.
    auto found = findItems(collection, cancel, account, SECRET_SEARCH_ALL);
    if (auto* e = std::get_if<StoreError>(&found)) return *e;
    const char* kept = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get()));
    for (GList* l = std::get<ItemList>(found).items; l != nullptr; l = l->next) {
        auto* other = static_cast<SecretItem*>(l->data);
        if (g_strcmp0(g_dbus_proxy_get_object_path(G_DBUS_PROXY(other)), kept) == 0) continue;
        if (!secret_item_delete_sync(other, cancel, &error)) return fromGError(error, Kind::Failure);
    }
    return Nothing{};
}

Attempt<Nothing> deleteItems(SecretCollection* collection, GCancellable* cancel, const std::string& account) {
    auto found = findItems(collection, cancel, account, SECRET_SEARCH_ALL);
    if (auto* e = std::get_if<StoreError>(&found)) return *e;
    for (GList* l = std::get<ItemList>(found).items; l != nullptr; l = l->next) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), cancel, &error)) {
            return fromGError(error, Kind::Failure);
        }
    }
    return Nothing{};
}

// What one keyring operation came to; `noService` when no Secret Service runs at all.
template <class T>
struct KeyringAnswer {
    Outcome<T> outcome;
    bool noService = false;
};

// Opens the keyring and runs `operation` on it; after a daemon restart the cached service proxy points at a
// bus name that no longer exists, so a failure of that kind drops the cache and tries once more.
template <class T, class Op>
KeyringAnswer<T> withDefaultCollection(std::chrono::milliseconds timeout, Op&& operation) {
    const Deadline deadline(timeout);
    Attempt<T> result = StoreError{Kind::Failure, "not attempted", false};
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto collection = openDefaultCollection(deadline.cancellable());
        if (auto* e = std::get_if<StoreError>(&collection)) {
            result = *e;
        } else {
            result =
                operation(std::get<ObjectPtr<SecretCollection>>(collection).get(), deadline.cancellable());
        }
        const auto* e = std::get_if<StoreError>(&result);
        if (e == nullptr) return {Outcome<T>::success(std::move(std::get<T>(result)))};
        if (!e->retryAfterReconnect) break;
        secret_service_disconnect();
    }
    const auto& e = std::get<StoreError>(result);
    switch (e.kind) {
        case Kind::Missing:
            return {Outcome<T>::failure(kSecretAccessPrefix + e.description), true};
        case Kind::Access:
            return {Outcome<T>::failure(kSecretAccessPrefix + e.description)};
        case Kind::Failure:
            return {Outcome<T>::failure(kSecretFailurePrefix + e.description)};
        case Kind::Content:
            break;
    }
    return {Outcome<T>::failure(e.description)};
}

// The account is an attribute value: it must be a non-empty C string of valid UTF-8, or libsecret would
// silently cut it at a NUL (and act on another account) or refuse it without saying why.
std::optional<std::string> accountProblem(const std::string& account) {
    if (account.empty()) return std::string(kInvalidAccountPrefix) + "cannot be empty";
    if (account.find('\0') != std::string::npos)
        return std::string(kInvalidAccountPrefix) + "cannot contain NUL";
    if (!isValidUtf8(account)) return std::string(kInvalidAccountPrefix) + "must be valid UTF-8";
    return std::nullopt;
}

}  // namespace

SecretStore::SecretStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

std::optional<std::string> SecretStore::sessionValue(const std::string& account) {
    std::lock_guard guard(mutex_);
    const auto it = session_.find(account);
    if (it == session_.end()) return std::nullopt;
    return it->second;
}

void SecretStore::forgetSessionValue(const std::string& account) {
    std::lock_guard guard(mutex_);
    session_.erase(account);
}

Outcome<std::optional<std::string>> SecretStore::get(const std::string& account) {
    using T = std::optional<std::string>;
    if (auto problem = accountProblem(account)) return Outcome<T>::failure(*problem);
    auto answer = withDefaultCollection<T>(
        timeout_, [&](SecretCollection* c, GCancellable* cancel) { return readValue(c, cancel, account); });
    if (answer.noService) return Outcome<T>::success(sessionValue(account));
    if (answer.outcome.ok() && !answer.outcome.value()) return Outcome<T>::success(sessionValue(account));
    return std::move(answer.outcome);
}

Outcome<SecretKept> SecretStore::set(const std::string& account, const std::string& value) {
    using Result = Outcome<SecretKept>;
    if (auto problem = accountProblem(account)) return Result::failure(*problem);
    auto answer = withDefaultCollection<Nothing>(timeout_, [&](SecretCollection* c, GCancellable* cancel) {
        return writeValue(c, cancel, account, value);
    });
    if (answer.noService) {
        std::lock_guard guard(mutex_);
        session_[account] = value;
        return Result::success(SecretKept::ForThisSession);
    }
    if (!answer.outcome.ok()) return Result::failure(answer.outcome.error());
    forgetSessionValue(account);
    return Result::success(SecretKept::InKeyring);
}

Outcome<Nothing> SecretStore::remove(const std::string& account) {
    if (auto problem = accountProblem(account)) return Outcome<Nothing>::failure(*problem);
    forgetSessionValue(account);
    auto answer = withDefaultCollection<Nothing>(
        timeout_, [&](SecretCollection* c, GCancellable* cancel) { return deleteItems(c, cancel, account); });
    if (answer.noService) return succeeded();
    return std::move(answer.outcome);
}

}  // namespace lumra::desktop
