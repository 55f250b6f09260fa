#pragma once
// Small secrets of the interface (the session token, a sign-in verifier) in the Secret Service, one item per
// account under the service name "com.lumra.desktop", in the user's default keyring. Values are never logged.
//
// A locked keyring is an error, never a wait: unlocking would need a prompt that blocks the window's thread.

#include <chrono>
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

// The stored text, or nothing when no item exists for `account`.
Outcome<std::optional<std::string>> secretGet(const std::string& account,
                                              std::chrono::milliseconds timeout = kSecretStoreTimeout);
// Creates the item or replaces its value; never leaves two items for one account.
Outcome<Nothing> secretSet(const std::string& account, const std::string& value,
                           std::chrono::milliseconds timeout = kSecretStoreTimeout);
// Removes the item; success also when there was none.
Outcome<Nothing> secretDelete(const std::string& account,
                              std::chrono::milliseconds timeout = kSecretStoreTimeout);

}  // namespace lumra::desktop
