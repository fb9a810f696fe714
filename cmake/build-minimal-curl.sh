#!/usr/bin/env bash
# Builds a static libcurl with only what the HTTP plugin uses, from the
# distribution's own curl source package with the distribution's patches,
# and prints the folder it is installed in (the last line of standard
# output). The system's shared OpenSSL stays the TLS library.
#
#   build-minimal-curl.sh CACHE_DIR
#
# Each source package version gets its own folder under CACHE_DIR; a
# finished build is reused as long as the version and this script are the
# same. Needs the source entries of apt and the build tools (see
# scripts/install-deps --lean). Logs go to CACHE_DIR/VERSION/build.log.
set -euo pipefail

cache=${1:?usage: build-minimal-curl.sh CACHE_DIR}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
# One build at a time in a cache that several build folders share.
exec 9>"$cache/.lock"
flock 9
script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

# The version apt would fetch: the name of its .dsc file. Without a source
# entry apt-get fails; its reason goes into the one line said here.
uris=$(apt-get source --print-uris curl 2>&1) || true
dsc=$(awk '$2 ~ /^curl_.*\.dsc$/ { print $2; exit }' <<<"$uris")
if [[ -z $dsc ]]; then
  reason=$(sed -n 's/^E: //p' <<<"$uris" | head -n 1)
  echo "build-minimal-curl: apt has no source package of curl (${reason:-no .dsc file offered});" \
    "scripts/install-deps --lean adds the deb-src entries of Debian's archive" >&2
  exit 1
fi
version=${dsc#curl_}
version=${version%.dsc}

dir=$cache/$version
prefix=$dir/install
stamp=$prefix/.built-by
key=$(sha256sum "$script" | cut -d' ' -f1)
if [[ -f $prefix/lib/libcurl.a && -f $stamp && $(<"$stamp") == "$key" ]]; then
  echo "$prefix"
  exit 0
fi

rm -rf "$dir"
mkdir -p "$dir/download"
log=$dir/build.log
: >"$log"
fail() {
  echo "build-minimal-curl: $1; the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit 1
}

(cd "$dir/download" && apt-get source --download-only "curl=$version") >>"$log" 2>&1 \
  || fail "apt-get source curl=$version failed"

# dpkg-source unpacks the upstream tarball and applies every patch of the
# series. The last two switch the tree to GnuTLS and NSS: Debian's build
# takes them back off for its OpenSSL flavour, and so does this one.
src=$dir/src
dpkg-source -x "$dir/download/$dsc" "$src" >>"$log" 2>&1 || fail "dpkg-source -x failed"
mapfile -t series < <(grep -vE '^[[:space:]]*(#|$)' "$src/debian/patches/series")
n=${#series[@]}
if ((n < 2)) || [[ ${series[n - 1]} != 99_nss.patch || ${series[n - 2]} != 90_gnutls.patch ]]; then
  fail "the patch series no longer ends in the GnuTLS and NSS patches; check debian/rules"
fi
for p in 99_nss.patch 90_gnutls.patch; do
  patch -d "$src" -R -p1 -s <"$src/debian/patches/$p" >>"$log" 2>&1 || fail "could not take $p back off"
done

# As in debian/rules: regenerate the build system the patches changed, then
# put back the patched ltmain.sh that autoreconf replaces.
cp "$src/ltmain.sh" "$dir/ltmain.sh.patched"
(cd "$src" && autoreconf -fi) >>"$log" 2>&1 || fail "autoreconf failed"
cp "$dir/ltmain.sh.patched" "$src/ltmain.sh"

# Debian's compiler flags (hardening included) and its version stamp, and
# the two hardening flags the project's own code has that this Debian
# release's dpkg-buildflags does not give yet (where the compiler knows
# them: -fcf-protection is for x86 only).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CFLAGS) -DCURL_PATCHSTAMP=\\\"$version\\\""
for flag in -fstack-clash-protection -fcf-protection; do
  if echo 'int main(void) { return 0; }' | cc -Werror "$flag" -x c -c -o /dev/null - 2>/dev/null; then
    CFLAGS+=" $flag"
  fi
done
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CPPFLAGS LDFLAGS

# HTTP and HTTPS with what the plugin's options need: Basic and Digest
# authentication, HTTP and HTTPS proxies, IPv6, Unix sockets, redirects,
# the threaded resolver (host names are resolved within the time limit) and
# libcurl's verbose trace. Every other protocol, every compression and
# every library libcurl could load besides OpenSSL is left out, and so is
# what the plugin never asks for (cookies, netrc, alt-svc, HSTS, DoH, MIME,
# NTLM, the headers API).
build=$dir/build
mkdir -p "$build"
(cd "$build" && "$src/configure" \
  --prefix="$prefix" \
  --disable-shared --enable-static --with-pic \
  --disable-dependency-tracking --enable-symbol-hiding \
  --enable-http --enable-proxy --enable-ipv6 --enable-unix-sockets \
  --enable-http-auth --enable-crypto-auth \
  --enable-threaded-resolver --enable-verbose \
  --with-openssl \
  --with-ca-path=/etc/ssl/certs \
  --with-ca-bundle=/etc/ssl/certs/ca-certificates.crt \
  --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp \
  --disable-dict --disable-telnet --disable-tftp --disable-pop3 --disable-imap \
  --disable-smb --disable-smtp --disable-gopher --disable-mqtt \
  --disable-manual --disable-libcurl-option \
  --disable-ntlm --disable-ntlm-wb --disable-tls-srp \
  --disable-cookies --disable-netrc --disable-alt-svc --disable-hsts \
  --disable-doh --disable-mime --disable-headers-api --disable-websockets \
  --disable-progress-meter --disable-get-easy-options --disable-ares \
  --without-zlib --without-brotli --without-zstd \
  --without-libidn2 --without-libpsl --without-nghttp2 --without-ngtcp2 \
  --without-nghttp3 --without-quiche --without-msh3 --without-hyper \
  --without-librtmp --without-libssh --without-libssh2 --without-wolfssh \
  --without-libgsasl --without-gssapi \
  --without-zsh-functions-dir --without-fish-functions-dir) >>"$log" 2>&1 \
  || fail "configure failed"

# Only the library, its headers, libcurl.pc and curl-config: not the curl
# tool, its manual or the tests.
jobs=${KESP_BUILD_JOBS:-$(nproc)}
{
  make -C "$build/lib" -j"$jobs" &&
    make -C "$build/lib" install &&
    make -C "$build/include" install &&
    make -C "$build" install-pkgconfigDATA install-binSCRIPTS
} >>"$log" 2>&1 || fail "make failed"

# What a package that holds this libcurl ships beside it: curl's licence
# notice, the Debian source package's copyright file and its version.
notice=$prefix/share/doc/curl
mkdir -p "$notice"
install -m 644 "$src/COPYING" "$notice/COPYING"
install -m 644 "$src/debian/copyright" "$notice/copyright"
echo "$version" >"$notice/source-version"

echo "$key" >"$stamp"
echo "$prefix"
