// The secret store against a live Secret Service: the private bus and unlocked keyring that
// scripts/testenv/keyring.sh starts around this program (LUMRA_KEYRING_DIR names its folder; the same script
// restarts, stops and locks the keyring from here). Tests run in order and share that keyring.

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>

#include "child_process.h"
#include "secret_store.h"
#include "test_support.h"

namespace lumra::desktop {
namespace {

using namespace test;

// Runs keyring.sh <action> <dir> and fails the test when it does.
void keyring(const std::string& action) {
    const char* script = std::getenv("LUMRA_KEYRING_SCRIPT");
    const char* dir = std::getenv("LUMRA_KEYRING_DIR");
    ASSERT_TRUE(script && dir) << "run this test through scripts/testenv/keyring.sh run";
    // Runs the script with the action and the keyring folder as its two arguments.
    const auto run = runCollectingOutput({script, {action, dir}});
    ASSERT_TRUE(run.ok()) << run.error();
    // A failing ASSERT here only returns from this helper, so the calling test keeps running after
    // the output has been logged.
    ASSERT_TRUE(exitedSuccessfully(run.value().waitStatus)) << run.value().err;
}

class SecretStoreTest : public ::testing::Test {
  protected:
    PrivateFolders folders;
    // Built after `folders` because members are built in declaration order and this one reads the
    // folders' options.
    CommandSurface surface{folders.options()};
    CommandReply get(const std::string& account) {
        // Each wrapper sends its arguments as a JSON object text and returns the whole reply;
        // tests compare the payload text.
        return surface.invoke("secret_get", nlohmann::json{{"account", account}}.dump());
    }
    CommandReply set(const std::string& account, const std::string& value) {
        return surface.invoke("secret_set", nlohmann::json{{"account", account}, {"value", value}}.dump());
    }
    CommandReply remove(const std::string& account) {
        return surface.invoke("secret_delete", nlohmann::json{{"account", account}}.dump());
    }
};

TEST_F(SecretStoreTest, StoresReplacesAndDeletes) {
    // An account never stored reads as JSON null, and a successful set also answers null.
    EXPECT_EQ(get("never-stored").payload, "null");
    EXPECT_EQ(set("session", "tok-1").payload, "null");
    // Setting the same account again replaces the value; the check mark is there so that the round
    // trip has to carry non-ASCII UTF-8.
    EXPECT_EQ(set("session", "tok-2 ✓").payload, "null");
    EXPECT_EQ(get("session").payload, "\"tok-2 ✓\"");
    EXPECT_EQ(set("verifier", "").payload, "null");
    EXPECT_EQ(get("verifier").payload, "\"\"");  // empty, not absent
    EXPECT_EQ(remove("verifier").payload, "null");
    // Deleting an account that is already gone still answers null instead of an error.
    EXPECT_EQ(remove("verifier").payload, "null");
    EXPECT_EQ(get("verifier").payload, "null");
    EXPECT_EQ(get("session").payload, "\"tok-2 ✓\"");  // other accounts untouched
}

TEST_F(SecretStoreTest, KeepsOneItemPerAccount) {
    ASSERT_EQ(set("single", "a").payload, "null");
    ASSERT_EQ(set("single", "b").payload, "null");
    const char* dir = std::getenv("LUMRA_KEYRING_DIR");
    ASSERT_NE(dir, nullptr);
    // Asks the Secret Service itself, over the session bus, for every item holding these two
    // attributes, so the count does not depend on the store's own lookup.
    const auto search = runCollectingOutput(
        {"gdbus",
         {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
          "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.SearchItems",
          "{'service': 'com.lumra.desktop', 'account': 'single'}"},
         true});
    ASSERT_TRUE(search.ok()) << search.error();
    const std::string& out = search.value().out;
    std::size_t items = 0;
    // Counts each occurrence of the collection object-path prefix in the reply text; every
    // matching item appears once as such a path.
    for (auto at = out.find("/org/freedesktop/secrets/collection/"); at != std::string::npos;
         at = out.find("/org/freedesktop/secrets/collection/", at + 1)) {
        ++items;
    }
    // Setting the account twice has to have left one item, not two.
    EXPECT_EQ(items, 1u) << out;
}

// Another program may have stored bytes that are not text under our service name.
TEST_F(SecretStoreTest, AValueThatIsNotUtf8IsAnError) {
    // Value-initialising the schema zeroes the attribute entries after the two that are set, and
    // libsecret reads that zeroed entry as the end of the list.
    SecretSchema schema{};
    schema.name = kSecretServiceName;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // Two bytes that are not valid UTF-8, stored as a binary value so that libsecret does not
    // refuse them on the way in.
    SecretValue* bytes = secret_value_new("\xff\xfe", 2, "application/octet-stream");
    GError* error = nullptr;
    // The attribute pairs after the label end with nullptr, as libsecret's variadic calls require;
    // the item goes into the default collection, where the store looks.
    const gboolean stored = secret_password_store_binary_sync(
        &schema, SECRET_COLLECTION_DEFAULT, "not text", bytes, nullptr, &error, "service", kSecretServiceName,
        "account", "binary", nullptr);
    secret_value_unref(bytes);
    ASSERT_TRUE(stored) << (error ? error->message : "");
    EXPECT_EQ(get("binary").payload, "Password cannot be UTF-8 encoded");
    // Removing the item keeps the shared keyring free of it for the tests that follow.
    EXPECT_EQ(remove("binary").payload, "null");
}

// Older versions labelled their items "Lumra (<account>)" and gave them only the service and the account.
TEST_F(SecretStoreTest, ItemsAreLabelledLumraSignInAndOlderItemsAreStillFoundAndReplaced) {
    SecretSchema old{};
    old.name = kSecretServiceName;
    old.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    old.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    GError* error = nullptr;
    // Writes an item the way the older code did: the old label and only the service and account
    // attributes.
    ASSERT_TRUE(secret_password_store_sync(&old, SECRET_COLLECTION_DEFAULT, "Lumra (lumra_token)",
                                           "old token", nullptr, &error, "service", kSecretServiceName,
                                           "account", "lumra_token", nullptr))
        << (error ? error->message : "");
    // The store has to find the old item even though it lacks the attributes that newer items
    // carry.
    EXPECT_EQ(get("lumra_token").payload, "\"old token\"");

    ASSERT_EQ(set("lumra_token", "new token").payload, "null");
    EXPECT_EQ(get("lumra_token").payload, "\"new token\"");
    GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(query, const_cast<char*>("service"), const_cast<char*>(kSecretServiceName));
    g_hash_table_insert(query, const_cast<char*>("account"), const_cast<char*>("lumra_token"));
    GList* items = secret_service_search_sync(nullptr, &old, query, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(query);
    ASSERT_EQ(error, nullptr) << error->message;
    // One item left after the set means the old item was replaced, not kept beside a new one.
    ASSERT_EQ(g_list_length(items), 1u);
    auto* item = static_cast<SecretItem*>(items->data);
    gchar* label = secret_item_get_label(item);
    EXPECT_STREQ(label, "Lumra sign-in");
    g_free(label);
    GHashTable* attributes = secret_item_get_attributes(item);
    // The replacement carries an "application" attribute that the old item did not have.
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(attributes, "application")), "Lumra");
    g_hash_table_unref(attributes);
    // Frees the list and drops the reference the search took on each item.
    g_list_free_full(items, g_object_unref);
}

TEST_F(SecretStoreTest, EmptyAccountIsRefusedByEveryCommand) {
    const std::string expected = "Attribute user is invalid: cannot be empty";
    EXPECT_EQ(get("").payload, expected);
    EXPECT_EQ(set("", "x").payload, expected);
    EXPECT_EQ(remove("").payload, expected);
    // The account is built with an explicit length so the NUL stays inside it; the JSON text then
    // carries it escaped, and the store refuses it with its own reason.
    EXPECT_EQ(get(std::string("a\0b", 3)).payload, "Attribute user is invalid: cannot contain NUL");
}

TEST_F(SecretStoreTest, AValueSurvivesAKeyringRestart) {
    ASSERT_EQ(set("durable", "kept across restarts").payload, "null");
    // Restarts the keyring daemon on the same folder, so the stored item has to come back from
    // disk.
    keyring("restart-keyring");
    // The first call after the restart meets a stale connection, reconnects and succeeds.
    EXPECT_EQ(get("durable").payload, "\"kept across restarts\"");
    // Writes after the restart have to work too, not only reads.
    EXPECT_EQ(set("durable", "still writable").payload, "null");
    EXPECT_EQ(get("durable").payload, "\"still writable\"");
}

TEST_F(SecretStoreTest, ALockedKeyringIsAnErrorNotAWait) {
    ASSERT_EQ(set("locked-case", "v").payload, "null");
    // With the keyring locked every command has to fail at once with the locked reason instead of
    // waiting for an unlock prompt.
    keyring("lock");
    const std::string expected = std::string(kSecretAccessPrefix) + "the default keyring is locked";
    EXPECT_EQ(get("locked-case").payload, expected);
    EXPECT_EQ(set("locked-case", "w").payload, expected);
    EXPECT_EQ(remove("locked-case").payload, expected);
    keyring("restart-keyring");  // unlocks again with the stored password
    EXPECT_EQ(get("locked-case").payload, "\"v\"");
}

// A second surface with a 300 ms store timeout, so that a keyring that never answers is given up
// on quickly.
TEST_F(SecretStoreTest, AKeyringThatDoesNotAnswerIsAnErrorInTime) {
    CommandSurfaceOptions options = folders.options();
    options.secretStoreTimeout = std::chrono::milliseconds(300);
    CommandSurface impatient(options);
    // Freezing keeps the keyring on the bus but stops it from answering, so only the timeout can
    // end the call.
    keyring("freeze-keyring");
    const auto started = std::chrono::steady_clock::now();
    const auto reply = impatient.invoke("secret_get", R"({"account":"session"})");
    const auto waited = std::chrono::steady_clock::now() - started;
    // Thawed before any check, so that the keyring answers again for the following tests even when
    // an expectation here fails.
    keyring("thaw-keyring");
    EXPECT_EQ(reply.payload, std::string(kSecretAccessPrefix) + "the keyring did not answer in time");
    EXPECT_LT(waited, std::chrono::seconds(5));  // far below the bus's own timeout of 25 s
    // The same surface reads the value the first test stored, which relies on the tests running in
    // order against one shared keyring.
    EXPECT_EQ(impatient.invoke("secret_get", R"({"account":"session"})").payload, "\"tok-2 ✓\"");
}

// The keyring gone from the bus: a sign-in meanwhile is kept for the session; once the keyring is back its
// own value counts again and new values go there.
TEST_F(SecretStoreTest, NoSecretServiceOnTheBusKeepsValuesForTheSession) {
    ASSERT_EQ(set("session", "in the keyring").payload, "null");
    // Stops the keyring, so that no Secret Service owns its name on the bus while the three calls
    // below run.
    keyring("stop-keyring");
    const auto kept = set("session", "for this run");
    const auto whileGone = get("session");
    const auto other = get("never-stored");
    // Started again before any check so that later tests find the keyring however these
    // expectations turn out.
    keyring("start-keyring");
    // The set made while the keyring was gone succeeds but its payload is an object that says the
    // value is kept for this session only.
    EXPECT_EQ(nlohmann::json::parse(kept.payload)["keptForSession"], true) << kept.payload;
    EXPECT_EQ(whileGone.payload, "\"for this run\"");
    // An account never set in this session still reads as null while the keyring is gone.
    EXPECT_EQ(other.payload, "null");
    // Once the keyring is back, its own stored value wins over the one kept in memory.
    EXPECT_EQ(get("session").payload, "\"in the keyring\"");
    EXPECT_EQ(set("session", "back in the keyring").payload, "null");
    EXPECT_EQ(get("session").payload, "\"back in the keyring\"");
}

}  // namespace
}  // namespace lumra::desktop
