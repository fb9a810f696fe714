/* The least a libcurl-based check can cost: fetch one URL with the easy
 * interface and print the body, nothing else. The options are the ones the
 * check sets that change what libcurl does: no signals, a 30-second limit
 * for the whole exchange, and no certificate verification over HTTPS.
 *
 *   floor URL
 *
 * Exits 0 when the transfer succeeded, 1 when it failed, 2 on usage. */
#include <curl/curl.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)fputs("usage: floor URL\n", stderr);
        return 2;
    }
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
    CURL* curl = curl_easy_init();
    if (!curl) return 1;
    curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    /* Without a write function libcurl writes the body to stdout. */
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    curl_global_cleanup();
    return rc == CURLE_OK ? 0 : 1;
}
