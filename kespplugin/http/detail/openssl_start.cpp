#include "kespplugin/http/detail/openssl_start.hpp"

#include <cstdint>
#include <mutex>

#include <openssl/conf.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

namespace kespplugin::http::detail {

namespace {

// OpenSSL runs each part of its initialisation once per process, and a
// NO_ flag marks a part as done without doing it: set before
// curl_global_init, these make libcurl's own OPENSSL_init_ssl call skip
// the configuration file, the error strings and the cipher and digest name
// tables, which only TLS needs. Digest authentication still hashes: the
// default provider loads on first use, as it does without a configuration.
constexpr std::uint64_t without_tls_parts = OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_LOAD_SSL_STRINGS |
                                            OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS |
                                            OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS;

// What a TLS connection needs of the parts left out, for a process that
// started without them: the configuration file (the system's crypto
// policy), read as OpenSSL reads it, and the digests by name, which
// certificate verification looks up. The cipher names serve only
// encrypted PEM keys, which the wrapper refuses anyway; the error strings
// cannot be loaded after the fact, so TLS failures show OpenSSL's codes.
void add_tls_parts() {
    OPENSSL_load_builtin_modules();
    CONF_modules_load_file_ex(
        nullptr, nullptr, nullptr,
        CONF_MFLAGS_DEFAULT_SECTION | CONF_MFLAGS_IGNORE_MISSING_FILE | CONF_MFLAGS_IGNORE_RETURN_CODES);
    ERR_clear_error();
    // clang-format off
    const EVP_MD* const digests[] = {
#ifndef OPENSSL_NO_MD4
        EVP_md4(),
#endif
#ifndef OPENSSL_NO_MD5
        EVP_md5(), EVP_md5_sha1(),
#endif
#ifndef OPENSSL_NO_BLAKE2
        EVP_blake2b512(), EVP_blake2s256(),
#endif
#ifndef OPENSSL_NO_MDC2
        EVP_mdc2(),
#endif
#ifndef OPENSSL_NO_RMD160
        EVP_ripemd160(),
#endif
#ifndef OPENSSL_NO_WHIRLPOOL
        EVP_whirlpool(),
#endif
#ifndef OPENSSL_NO_SM3
        EVP_sm3(),
#endif
        EVP_sha1(), EVP_sha224(), EVP_sha256(), EVP_sha384(), EVP_sha512(), EVP_sha512_224(), EVP_sha512_256(),
        EVP_sha3_224(), EVP_sha3_256(), EVP_sha3_384(), EVP_sha3_512(), EVP_shake128(), EVP_shake256(),
    };
    // clang-format on
    for (const EVP_MD* digest : digests) EVP_add_digest(digest);
}

}  // namespace

CURLcode start_curl_and_openssl(bool tls) {
    static std::mutex mutex;
    static bool started = false;
    static bool without_tls_parts_yet = false;
    static CURLcode result = CURLE_OK;
    const std::lock_guard lock(mutex);
    if (!started) {
        started = true;
        without_tls_parts_yet = !tls && OPENSSL_init_ssl(without_tls_parts, nullptr) == 1;
        result = curl_global_init(CURL_GLOBAL_DEFAULT);
    } else if (tls && without_tls_parts_yet && result == CURLE_OK) {
        without_tls_parts_yet = false;
        add_tls_parts();
    }
    return result;
}

}  // namespace kespplugin::http::detail
