// The secret store with no session bus at all: nothing can be remembered, but a sign-in still works for this
// run of the app, kept in memory, and the answer to secret_set says so.

#include <gtest/gtest.h>

#include "secret_store.h"
#include "test_support.h"

namespace lumra::desktop {
namespace {

using namespace test;

TEST(SecretStoreWithoutBus, KeepsValuesForThisSessionAndSaysSo) {
    TempDir runtime;  // no "bus" socket in it, so GLib has no address to fall back on
    ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnv noDisplay("DISPLAY", std::nullopt);
    ScopedEnv noWayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().string());
    PrivateFolders folders;
    CommandSurface surface(folders.options());
    const auto get = [&] { return surface.invoke("secret_get", R"({"account":"session"})"); };

    EXPECT_EQ(get().payload, "null");
    const auto set = surface.invoke("secret_set", R"({"account":"session","value":"tok-1"})");
    ASSERT_TRUE(set.ok) << set.payload;
    EXPECT_EQ(nlohmann::json::parse(set.payload),
              (nlohmann::json{{"keptForSession", true}, {"message", kNoKeyringMessage}}));
    EXPECT_EQ(get().payload, "\"tok-1\"");
    EXPECT_EQ(surface.invoke("secret_get", R"({"account":"other"})").payload, "null");
    EXPECT_EQ(surface.invoke("secret_delete", R"({"account":"session"})").payload, "null");
    EXPECT_EQ(get().payload, "null");
    EXPECT_EQ(surface.invoke("secret_delete", R"({"account":"session"})").payload, "null");
    EXPECT_EQ(surface.invoke("secret_set", R"({"account":"","value":"x"})").payload,
              "Attribute user is invalid: cannot be empty");

    // Nothing of it outlives the app.
    CommandSurface nextRun(folders.options());
    EXPECT_EQ(nextRun.invoke("secret_get", R"({"account":"session"})").payload, "null");
}

}  // namespace
}  // namespace lumra::desktop
