// The forwarding functions of the libraries opened on first use (see LazyLibrary.h). Each keeps the
// signature of the library's header, which the compiler checks against these definitions.
#include "platform/LazyLibrary.h"

#include <archive.h>
#include <archive_entry.h>
#include <libsecret/secret.h>
#include <openssl/evp.h>
// The low-level digest, without the providers' machinery: see DuplicateFinder.cpp.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>
#include <plist/plist.h>

namespace {

// Holds the one object behind the archive_* functions below. As a function-local static it is
// constructed on the first call, once even when threads race, and not during program start-up; the
// returned reference keeps the whole group on that object. The group covers unpacking to disk, and
// libarchive expects an order: filters and formats (tar, zip) are chosen before
// archive_read_open_filename, and each entry's header is written before its data blocks and
// archive_write_finish_entry.
ostrilan::LazyLibrary& archiveLibrary() {
    // The compiler checks the definitions below against the included header, not against the
    // library named here, so the soname must belong to the same ABI as that header. The same goes
    // for the three libraries that follow.
    static ostrilan::LazyLibrary library(OSTRILAN_SONAME_ARCHIVE);
    return library;
}
// Serves both the EVP functions and the low-level SHA256 ones. EVP_MD_CTX and EVP_PKEY are opaque
// and allocated inside the library, so what its "new" functions return must go back to its
// matching "free" functions. SHA256_CTX is different: the caller provides the memory and the
// header fixes its layout, which makes a matching library version matter even more.
// EVP_DigestVerify reports a valid signature with 1; zero and negative results both mean it was
// not verified, so a caller must compare with 1.
ostrilan::LazyLibrary& cryptoLibrary() {
    static ostrilan::LazyLibrary library(OSTRILAN_SONAME_CRYPTO);
    return library;
}
// Ownership in this group follows libplist's rules. Nodes from plist_dict_get_item and
// plist_array_get_item belong to their tree and die with the root's plist_free, as does the text
// from plist_get_string_ptr. The key text from plist_get_key_val and plist_dict_next_item is a
// copy that the caller frees, and so is the iterator; the XML from plist_to_xml goes to
// plist_to_xml_free. plist_get_date_val counts seconds from the start of 2001, so Unix time is
// that value plus 978,307,200.
ostrilan::LazyLibrary& plistLibrary() {
    static ostrilan::LazyLibrary library(OSTRILAN_SONAME_PLIST);
    return library;
}
// The "v" variants take their attributes as a GHashTable; libsecret's variadic ones could not be
// forwarded, since C offers no way to pass "..." on as an argument list. The sync calls block on
// the secret service, possibly while the user is asked to unlock a keyring, so they do not belong
// on a thread that must stay responsive. A null lookup result means either no match or a failure,
// and only `error` tells which. A password that was found is released with secret_password_free,
// which also wipes it.
ostrilan::LazyLibrary& secretLibrary() {
    static ostrilan::LazyLibrary library(OSTRILAN_SONAME_SECRET);
    return library;
}

} // namespace

// clang-format off
OSTRILAN_LAZY(archiveLibrary, const char*, archive_entry_hardlink, (struct archive_entry* e), (e))
OSTRILAN_LAZY(archiveLibrary, const char*, archive_entry_pathname, (struct archive_entry* e), (e))
OSTRILAN_LAZY(archiveLibrary, void, archive_entry_set_hardlink, (struct archive_entry* e, const char* s), (e, s))
OSTRILAN_LAZY(archiveLibrary, void, archive_entry_set_pathname, (struct archive_entry* e, const char* s), (e, s))
OSTRILAN_LAZY(archiveLibrary, int, archive_read_data_block,
              (struct archive* a, const void** buffer, size_t* size, la_int64_t* offset), (a, buffer, size, offset))
OSTRILAN_LAZY(archiveLibrary, int, archive_read_free, (struct archive* a), (a))
OSTRILAN_LAZY(archiveLibrary, struct archive*, archive_read_new, (void), ())
OSTRILAN_LAZY(archiveLibrary, int, archive_read_next_header, (struct archive* a, struct archive_entry** e), (a, e))
OSTRILAN_LAZY(archiveLibrary, int, archive_read_open_filename, (struct archive* a, const char* name, size_t block),
              (a, name, block))
OSTRILAN_LAZY(archiveLibrary, int, archive_read_support_filter_all, (struct archive* a), (a))
OSTRILAN_LAZY(archiveLibrary, int, archive_read_support_format_tar, (struct archive* a), (a))
OSTRILAN_LAZY(archiveLibrary, int, archive_read_support_format_zip, (struct archive* a), (a))
OSTRILAN_LAZY(archiveLibrary, int, archive_write_close, (struct archive* a), (a))
OSTRILAN_LAZY(archiveLibrary, la_ssize_t, archive_write_data_block,
              (struct archive* a, const void* buffer, size_t size, la_int64_t offset), (a, buffer, size, offset))
OSTRILAN_LAZY(archiveLibrary, struct archive*, archive_write_disk_new, (void), ())
OSTRILAN_LAZY(archiveLibrary, int, archive_write_disk_set_options, (struct archive* a, int flags), (a, flags))
OSTRILAN_LAZY(archiveLibrary, int, archive_write_finish_entry, (struct archive* a), (a))
OSTRILAN_LAZY(archiveLibrary, int, archive_write_free, (struct archive* a), (a))
OSTRILAN_LAZY(archiveLibrary, int, archive_write_header, (struct archive* a, struct archive_entry* e), (a, e))

OSTRILAN_LAZY(cryptoLibrary, int, EVP_Digest,
              (const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type, ENGINE* impl),
              (data, count, md, size, type, impl))
OSTRILAN_LAZY(cryptoLibrary, int, EVP_DigestFinal_ex, (EVP_MD_CTX* c, unsigned char* md, unsigned int* s), (c, md, s))
OSTRILAN_LAZY(cryptoLibrary, int, EVP_DigestInit_ex, (EVP_MD_CTX* c, const EVP_MD* type, ENGINE* impl), (c, type, impl))
OSTRILAN_LAZY(cryptoLibrary, int, EVP_DigestUpdate, (EVP_MD_CTX* c, const void* d, size_t count), (c, d, count))
OSTRILAN_LAZY(cryptoLibrary, int, EVP_DigestVerify,
              (EVP_MD_CTX* c, const unsigned char* signature, size_t length, const unsigned char* data, size_t size),
              (c, signature, length, data, size))
OSTRILAN_LAZY(cryptoLibrary, int, EVP_DigestVerifyInit,
              (EVP_MD_CTX* c, EVP_PKEY_CTX** p, const EVP_MD* type, ENGINE* e, EVP_PKEY* key), (c, p, type, e, key))
OSTRILAN_LAZY(cryptoLibrary, void, EVP_MD_CTX_free, (EVP_MD_CTX* c), (c))
OSTRILAN_LAZY(cryptoLibrary, EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
OSTRILAN_LAZY(cryptoLibrary, void, EVP_PKEY_free, (EVP_PKEY* key), (key))
OSTRILAN_LAZY(cryptoLibrary, EVP_PKEY*, EVP_PKEY_new_raw_public_key,
              (int type, ENGINE* e, const unsigned char* key, size_t length), (type, e, key, length))
OSTRILAN_LAZY(cryptoLibrary, const EVP_MD*, EVP_sha256, (void), ())
OSTRILAN_LAZY(cryptoLibrary, int, SHA256_Init, (SHA256_CTX* c), (c))
OSTRILAN_LAZY(cryptoLibrary, int, SHA256_Update, (SHA256_CTX* c, const void* data, size_t count), (c, data, count))
OSTRILAN_LAZY(cryptoLibrary, int, SHA256_Final, (unsigned char* md, SHA256_CTX* c), (md, c))

OSTRILAN_LAZY(plistLibrary, plist_t, plist_array_get_item, (plist_t node, uint32_t n), (node, n))
OSTRILAN_LAZY(plistLibrary, uint32_t, plist_array_get_size, (plist_t node), (node))
OSTRILAN_LAZY(plistLibrary, plist_t, plist_dict_get_item, (plist_t node, const char* key), (node, key))
OSTRILAN_LAZY(plistLibrary, plist_t, plist_dict_item_get_key, (plist_t node), (node))
OSTRILAN_LAZY(plistLibrary, void, plist_dict_new_iter, (plist_t node, plist_dict_iter* iter), (node, iter))
OSTRILAN_LAZY(plistLibrary, void, plist_dict_next_item, (plist_t node, plist_dict_iter iter, char** key, plist_t* value),
              (node, iter, key, value))
OSTRILAN_LAZY(plistLibrary, void, plist_free, (plist_t plist), (plist))
OSTRILAN_LAZY(plistLibrary, void, plist_from_memory, (const char* data, uint32_t length, plist_t* plist),
              (data, length, plist))
OSTRILAN_LAZY(plistLibrary, void, plist_from_xml, (const char* xml, uint32_t length, plist_t* plist), (xml, length, plist))
OSTRILAN_LAZY(plistLibrary, void, plist_get_bool_val, (plist_t node, uint8_t* value), (node, value))
OSTRILAN_LAZY(plistLibrary, void, plist_get_date_val, (plist_t node, int32_t* seconds, int32_t* microseconds),
              (node, seconds, microseconds))
OSTRILAN_LAZY(plistLibrary, void, plist_get_key_val, (plist_t node, char** value), (node, value))
OSTRILAN_LAZY(plistLibrary, plist_type, plist_get_node_type, (plist_t node), (node))
OSTRILAN_LAZY(plistLibrary, void, plist_get_real_val, (plist_t node, double* value), (node, value))
OSTRILAN_LAZY(plistLibrary, const char*, plist_get_string_ptr, (plist_t node, uint64_t* length), (node, length))
OSTRILAN_LAZY(plistLibrary, void, plist_get_uint_val, (plist_t node, uint64_t* value), (node, value))
OSTRILAN_LAZY(plistLibrary, void, plist_to_xml, (plist_t plist, char** xml, uint32_t* length), (plist, xml, length))
OSTRILAN_LAZY(plistLibrary, void, plist_to_xml_free, (char* xml), (xml))

OSTRILAN_LAZY(secretLibrary, gchar*, secret_password_lookupv_sync,
              (const SecretSchema* schema, GHashTable* attributes, GCancellable* cancellable, GError** error),
              (schema, attributes, cancellable, error))
OSTRILAN_LAZY(secretLibrary, gboolean, secret_password_storev_sync,
              (const SecretSchema* schema, GHashTable* attributes, const gchar* collection, const gchar* label,
               const gchar* password, GCancellable* cancellable, GError** error),
              (schema, attributes, collection, label, password, cancellable, error))
OSTRILAN_LAZY(secretLibrary, gboolean, secret_password_clearv_sync,
              (const SecretSchema* schema, GHashTable* attributes, GCancellable* cancellable, GError** error),
              (schema, attributes, cancellable, error))
OSTRILAN_LAZY(secretLibrary, void, secret_password_free, (gchar* password), (password))
// clang-format on
