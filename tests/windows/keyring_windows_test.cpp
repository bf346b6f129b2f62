/*
 * Tests how a proxy user's password is stored and read back. An in-memory fake of the credential
 * calls, which can be told to fail, checks the target label, the user, the UTF-16 secret bytes,
 * removal on an empty password and the text of a failure. The last test runs the same round trip
 * through `KeepInKeyring` and `KeyringPassword` against the system's store.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <map>

#include "platform/credential_store.h"
#include "platform/keyring.h"

namespace vlm {
namespace {

// A store in memory that can be told to fail.
struct FakeCredentials {
    // Keyed by the target label the code under test builds, so one entry stands for one user on
    // one proxy.
    std::map<std::wstring, StoredCredential> stored;
    unsigned long failure = 0;  // returned by every call when not 0

    CredentialCalls Calls() {
        // A missing label gives ERROR_NOT_FOUND, which `StoredPassword` is expected to report as
        // no password.
        return {[this](const std::wstring& target, StoredCredential& found) -> unsigned long {
                    if (failure) return failure;
                    const auto entry = stored.find(target);
                    if (entry == stored.end()) return ERROR_NOT_FOUND;
                    found = entry->second;
                    return 0;
                },
                [this](const std::wstring& target, const StoredCredential& credential) {
                    // A write changes nothing when a failure is set.
                    if (!failure) stored[target] = credential;
                    return failure;
                },
                [this](const std::wstring& target) -> unsigned long {
                    if (failure) return failure;
                    // `erase` returns the number removed. When it removes nothing, the fake
                    // answers ERROR_NOT_FOUND, which `StorePassword` must not report as a failure.
                    return stored.erase(target) ? 0 : ERROR_NOT_FOUND;
                }};
    }
};

const ProxyServer kProxy{"proxy.corp", 3128, "Jürgen"};

// The wide string's raw bytes, `sizeof(wchar_t)` per unit and with no terminator, in the form
// expected in `credential.secret`.
std::vector<unsigned char> Utf16Bytes(const std::wstring& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    return {bytes, bytes + text.size() * sizeof(wchar_t)};
}

TEST(CredentialStore, APasswordIsKeptUnderTheLabelAsUtf16AndReadBack) {
    const struct {
        const char* password;
        const wchar_t* stored;
    } cases[] = {
        {"secret", L"secret"},
        {"pässwörd €", L"p\u00e4ssw\u00f6rd \u20ac"},
        {"\xF0\x9F\x94\x91 key", L"\xD83D\xDD11 key"},  // beyond the basic plane: a pair
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        FakeCredentials fake;
        EXPECT_EQ(StorePassword(fake.Calls(), kProxy, c.password), std::nullopt);
        ASSERT_EQ(fake.stored.size(), 1u);
        const auto& [target, credential] = *fake.stored.begin();
        // The label joins a fixed prefix, the word "proxy" and user@host:port, so each user of a
        // proxy gets a separate entry.
        EXPECT_EQ(target, L"Vellumor Upload Manager proxy J\u00fcrgen@proxy.corp:3128");
        EXPECT_EQ(credential.user, L"J\u00fcrgen");
        EXPECT_EQ(credential.secret, Utf16Bytes(c.stored));
        EXPECT_EQ(StoredPassword(fake.Calls(), kProxy), c.password);
        // Another user of the same proxy has an entry of their own.
        EXPECT_EQ(StoredPassword(fake.Calls(), {"proxy.corp", 3128, "other"}), std::nullopt);
    }
}

TEST(CredentialStore, AnEmptyPasswordRemovesTheEntry) {
    FakeCredentials fake;
    ASSERT_EQ(StorePassword(fake.Calls(), kProxy, "secret"), std::nullopt);
    // Storing an empty password removes the entry rather than storing an empty secret.
    EXPECT_EQ(StorePassword(fake.Calls(), kProxy, ""), std::nullopt);
    EXPECT_TRUE(fake.stored.empty());
    EXPECT_EQ(StoredPassword(fake.Calls(), kProxy), std::nullopt);
    // Nothing to remove is no failure.
    EXPECT_EQ(StorePassword(fake.Calls(), kProxy, ""), std::nullopt);
}

TEST(CredentialStore, AFailureIsTheReasonInTheSystemsWords) {
    const struct {
        const char* name;
        const char* password;
    } cases[] = {{"writing", "secret"}, {"removing", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCredentials fake;
        // Every call now fails, the write or removal and also the read that follows.
        fake.failure = ERROR_NO_SUCH_LOGON_SESSION;
        const auto reason = StorePassword(fake.Calls(), kProxy, c.password);
        ASSERT_TRUE(reason.has_value());
        // The system's words, then the code.
        const size_t code = reason->find(" (error 1312)");
        EXPECT_NE(code, std::string::npos) << *reason;
        EXPECT_GT(code, 0u) << *reason;
        EXPECT_EQ(StoredPassword(fake.Calls(), kProxy), std::nullopt);
    }
}

// The system's Credential Manager (Wine keeps it in the prefix's registry).
TEST(CredentialStore, TheSystemStoreKeepsReturnsAndForgetsAPassword) {
    // Runs against the real store, so the host and user are chosen not to meet any real entry. The
    // last step removes what the test wrote.
    const ProxyServer proxy{"round-trip.test", 8080, "wine-user"};
    ASSERT_EQ(KeepInKeyring(proxy, "pässwörd"), std::nullopt);
    EXPECT_EQ(KeyringPassword(proxy), "pässwörd");
    ASSERT_EQ(KeepInKeyring(proxy, ""), std::nullopt);
    EXPECT_EQ(KeyringPassword(proxy), std::nullopt);
}

}  // namespace
}  // namespace vlm
