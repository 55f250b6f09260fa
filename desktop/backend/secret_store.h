#pragma once
// Small secrets of the interface (the session token, a sign-in verifier) in the Secret Service, one item per
// account under the service name "com.lumra.desktop", in the user's default keyring. Values are never logged.
//
// A locked keyring is an error, never a wait: unlocking would need a prompt that blocks the window's thread.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "lumra/outcome.h"

namespace lumra::desktop {

inline constexpr char kSecretServiceName[] = "com.lumra.desktop";
// The store cannot be used at all: no session bus, no Secret Service, no default keyring, a locked one, or
// one that does not answer.
inline constexpr char kSecretAccessPrefix[] = "Couldn't access platform secure storage: ";
// The store is there but the operation failed.
inline constexpr char kSecretFailurePrefix[] = "Platform secure storage failure: ";

// How long one command may wait for the keyring before it answers the access error. Normal calls take
// milliseconds; the first of a process some tens of milliseconds.
inline constexpr std::chrono::milliseconds kSecretStoreTimeout{10000};

// What the page shows when a sign-in could only be kept for this run of the app.
inline constexpr char kNoKeyringMessage[] =
    "No keyring is running, so Lumra cannot remember your sign-in; you will be asked again next time.";

enum class SecretKept {
    InKeyring,
    ForThisSession,  // no Secret Service runs: kept in memory until the app ends, never written anywhere
};

// Without any Secret Service (no session bus, or nobody owns org.freedesktop.secrets) the values are kept in
// memory for this run of the app, so a sign-in still works until it ends. A keyring that is there but
// locked, refusing or not answering stays an error: the user can mend that, and a value kept in memory would
// hide it.
class SecretStore {
  public:
    explicit SecretStore(std::chrono::milliseconds timeout = kSecretStoreTimeout);

    // The stored text (the keyring's, else this session's), or nothing when there is none.
    Outcome<std::optional<std::string>> get(const std::string& account);
    // Creates the item or replaces its value; never leaves two items for one account.
    Outcome<SecretKept> set(const std::string& account, const std::string& value);
    // Removes the item; success also when there was none.
    Outcome<Nothing> remove(const std::string& account);

  private:
    std::optional<std::string> sessionValue(const std::string& account);
    void forgetSessionValue(const std::string& account);

    std::chrono::milliseconds timeout_;
    std::mutex mutex_;
    std::map<std::string, std::string> session_;  // under mutex_
};

}  // namespace lumra::desktop
