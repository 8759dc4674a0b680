// The Secret Service back end. Items carry the attributes "service" and
// "account" under our own schema name.
#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>

#include "platform/credentials/credential_store.hpp"

namespace ferrovane::platform::credentials {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"org.ferrovane.Credential",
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
  return &s;
}

[[noreturn]] void fail(GError* error, const char* what) {
  std::string message = what;
  if (error != nullptr) {
    message += ": ";
    message += error->message;
    g_error_free(error);
  }
  throw CredentialStoreFailure(CredentialStoreFailure::Reason::NoStorageAccess, message);
}

struct Attributes {
  GHashTable* table;
  Attributes(const std::string& service, const std::string& account)
      : table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
};

SecretService* service_or_throw() {
  GError* error = nullptr;
  SecretService* svc = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (svc == nullptr) fail(error, "cannot reach the Secret Service");
  return svc;
}

}  // namespace

std::optional<std::string> SecretServiceStore::read(std::string_view service,
                                                    std::string_view account) {
  const std::string s(service), a(account);
  SecretService* svc = service_or_throw();
  Attributes attrs(s, a);
  GError* error = nullptr;
  // Search every item, locked ones included, and ask to unlock them: a locked
  // item must never read as "no entry".
  GList* items = secret_service_search_sync(
      svc, schema(), attrs.table,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                     SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &error);
  g_object_unref(svc);
  if (error != nullptr) fail(error, "cannot search the Secret Service");
  struct ListGuard {
    GList* l;
    ~ListGuard() { g_list_free_full(l, g_object_unref); }
  } guard{items};
  const guint count = g_list_length(items);
  if (count == 0) return std::nullopt;
  if (count > 1)
    throw CredentialStoreFailure(CredentialStoreFailure::Reason::Ambiguous,
                                 "multiple matching credentials");
  auto* item = static_cast<SecretItem*>(items->data);
  if (secret_item_get_locked(item))
    throw CredentialStoreFailure(CredentialStoreFailure::Reason::NoStorageAccess,
                                 "the keyring is locked");
  SecretValue* value = secret_item_get_secret(item);
  if (value == nullptr)
    throw CredentialStoreFailure(CredentialStoreFailure::Reason::NoStorageAccess,
                                 "the secret could not be loaded");
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string out(bytes, length);
  secret_value_unref(value);
  if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) {
    CredentialStoreFailure bad(CredentialStoreFailure::Reason::BadEncoding, "invalid encoding");
    bad.size = out.size();
    throw bad;
  }
  return out;
}

void SecretServiceStore::write(std::string_view service, std::string_view account,
                               std::string_view secret) {
  const std::string s(service), a(account), v(secret);
  const std::string label = s + " " + a;
  GError* error = nullptr;
  const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 v.c_str(), nullptr, &error, "service", s.c_str(),
                                                 "account", a.c_str(), nullptr);
  if (!ok) fail(error, "cannot store the secret");
}

bool SecretServiceStore::remove(std::string_view service, std::string_view account) {
  const std::string s(service), a(account);
  GError* error = nullptr;
  const gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service",
                                                      s.c_str(), "account", a.c_str(), nullptr);
  if (error != nullptr) fail(error, "cannot delete the secret");
  return removed != FALSE;
}

std::shared_ptr<CredentialStore> credential_store_from_environment() {
  const char* choice = std::getenv("FERROVANE_CREDENTIAL_STORE");
  const std::string_view kind = choice != nullptr ? choice : "";
  if (kind.empty() || kind == "secret-service") return std::make_shared<SecretServiceStore>();
  if (kind == "file") {
    if (const char* dir = std::getenv("FERROVANE_CREDENTIAL_DIR"); dir != nullptr && *dir != '\0')
      return std::make_shared<FileCredentialStore>(dir);
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
      base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
      base = std::filesystem::path(home) / ".local" / "share";
    } else {
      throw CredentialStoreFailure(CredentialStoreFailure::Reason::PlatformFailure,
                                   "cannot locate the credential folder: HOME is not set");
    }
    return std::make_shared<FileCredentialStore>(base / "ferrovane" / "credentials");
  }
  throw CredentialStoreFailure(CredentialStoreFailure::Reason::Other,
                               "unknown FERROVANE_CREDENTIAL_STORE value: " + std::string(kind));
}

}  // namespace ferrovane::platform::credentials
