/*
 * Reads, stores and clears provider keys with libsecret's synchronous calls. key() and setKey()
 * build the same service and account attributes, and that pair is what lets a read find what a
 * save stored. A read turns any failure into "no key", while a save or removal gives back the
 * failure as a sentence.
 */
#include "assistant/AssistantKeychain.h"

// GLib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QString>

namespace ostrilan::AssistantKeychain {
namespace {

// Static, so the returned pointer stays valid. With DONT_MATCH_NAME a search compares the
// attributes and leaves the schema's name out.
const SecretSchema* schema() {
    static const SecretSchema value = {OSTRILAN_BUNDLE_PREFIX ".assistant",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, {}}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

// The item's attributes; the table borrows the strings, which outlive it in every caller.
struct Attributes {
    // Made without destroy functions, so releasing the table frees none of its strings.
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    Attributes(const std::string& service, const std::string& account) {
        g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    }
    // A copy would release the same table twice.
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    ~Attributes() { g_hash_table_unref(table); }
};

} // namespace

std::string service() {
    return OSTRILAN_BUNDLE_PREFIX ".assistant";
}

std::string label(AssistantProvider provider) {
    return "Ostrilan: " + Assistant::keyName(provider) + " API key";
}

std::optional<std::string> key(AssistantProvider provider) {
    const std::string account = Assistant::toString(provider);
    GError* error = nullptr;
    // Kept in a local because the table stores its c_str(); a temporary would be gone before the
    // lookup.
    const std::string name = service();
    Attributes attributes(name, account);
    gchar* secret = secret_password_lookupv_sync(schema(), attributes.table, nullptr, &error);
    if (error) g_error_free(error);
    if (!secret) return std::nullopt;
    std::optional<std::string> result;
    // Bytes that aren't UTF-8 count as no key, but the secret still has to be freed below.
    if (g_utf8_validate(secret, -1, nullptr)) result = std::string(secret);
    secret_password_free(secret);
    return result;
}

std::expected<void, KeychainError> setKey(const std::string& key, AssistantProvider provider) {
    const std::string account = Assistant::toString(provider);
    // "  abc\n" is stored as "abc"; a key of blanks becomes empty and takes the removal branch.
    const std::string trimmed = QString::fromStdString(key).trimmed().toStdString();
    GError* error = nullptr;
    const std::string name = service();
    Attributes attributes(name, account);
    if (trimmed.empty()) {
        // Removing: a keyring that can't be reached (or stays locked) may still hold the key, so
        // its failure is reported, never taken for a removal.
        secret_password_clearv_sync(schema(), attributes.table, nullptr, &error);
        // The call's own result is ignored: it is false when nothing matched, and removing a key
        // that isn't there counts as success.
        if (!error) return {};
    } else {
        // The store replaces an item of the same attributes in one call: nothing is deleted first.
        const bool stored =
            secret_password_storev_sync(schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                        label(provider).c_str(), trimmed.c_str(), nullptr, &error);
        if (stored && !error) return {};
    }
    // Reached on failure alone. A store that returns false without an error gives code 0 and no
    // detail.
    KeychainError failure;
    failure.code = error ? error->code : 0;
    // Copied out before the error that owns the text is freed.
    std::string detail = error && error->message ? std::string(error->message) : std::string();
    if (error) g_error_free(error);
    failure.message =
        std::string(trimmed.empty() ? "Ostrilan couldn't remove the " : "Ostrilan couldn't save the ") +
        Assistant::keyName(provider) +
        (trimmed.empty() ? " API key from your keyring" : " API key in your keyring") +
        (detail.empty() ? std::string() : " (" + detail + ")") +
        ". Make sure a keyring such as GNOME Keyring is running and unlocked, then try again.";
    return std::unexpected(failure);
}

} // namespace ostrilan::AssistantKeychain
