// The secret store with no session bus at all: every command answers the access error at once.

#include <gtest/gtest.h>

#include "secret_store.h"
#include "test_support.h"

namespace lumra::desktop {
namespace {

using namespace test;

TEST(SecretStoreWithoutBus, AnswersTheAccessError) {
    TempDir runtime;  // no "bus" socket in it, so GLib has no address to fall back on
    ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnv noDisplay("DISPLAY", std::nullopt);
    ScopedEnv noWayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().string());
    PrivateFolders folders;
    CommandSurface surface(folders.options());
    for (const char* command : {"secret_get", "secret_delete"}) {
        const auto reply = surface.invoke(command, R"({"account":"session"})");
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.payload,
                  std::string(kSecretAccessPrefix) + "Cannot autolaunch D-Bus without X11 $DISPLAY")
            << command;
    }
    const auto set = surface.invoke("secret_set", R"({"account":"session","value":"never logged"})");
    EXPECT_EQ(set.payload.rfind(kSecretAccessPrefix, 0), 0u);
    EXPECT_EQ(set.payload.find("never logged"), std::string::npos);
}

}  // namespace
}  // namespace lumra::desktop
