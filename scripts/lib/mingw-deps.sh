#!/usr/bin/env bash
# Builds the third-party libraries of the Windows build (pugixml, libsodium,
# libzip, libcurl) with mingw-w64 from Debian's source packages, and copies the
# header-only ones (nlohmann-json, GSL, fmt) beside them.
#
# The result lives outside the checkout, in a folder named after a hash of this
# recipe and of the source versions, so it is rebuilt only when one of them
# changes. Prints the prefix on its last line.
#
# Usage: mingw-deps.sh [cache-root]   (default: $BWX_CACHE or ~/.cache/brindlewax)
set -euo pipefail

HOST=x86_64-w64-mingw32
PACKAGES=(pugixml libsodium libzip curl)
cacheRoot=${1:-${BWX_CACHE:-$HOME/.cache/brindlewax}}
jobs=$(nproc)

log() { printf '[mingw-deps] %s\n' "$*" >&2; }

# Which source versions would apt fetch? Their .dsc names carry the versions.
dscLines=$(cd /tmp && apt-get source --print-uris "${PACKAGES[@]}" 2>/dev/null | grep -o "[^ ]*\.dsc [0-9]* SHA256:[0-9a-f]*" | sort)
if [ "$(printf '%s\n' "$dscLines" | grep -c dsc)" -ne ${#PACKAGES[@]} ]; then
    log "apt-get source does not know all of ${PACKAGES[*]} (is a deb-src entry configured?)"
    exit 1
fi
key=$( { cat "$0"; printf '%s\n' "$dscLines"; x86_64-w64-mingw32-g++-posix --version | head -1; } | sha256sum | cut -c1-16)
prefix="$cacheRoot/mingw-$key"
if [ -f "$prefix/.complete" ]; then
    log "up to date: $prefix"
    echo "$prefix"
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/bwx-mingw-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix"
cd "$work"
log "fetching sources: ${PACKAGES[*]}"
apt-get source --download-only "${PACKAGES[@]}" >/dev/null
for dsc in *.dsc; do dpkg-source --no-check -x "$dsc" >/dev/null; done

toolchain="$work/toolchain.cmake"
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $HOST-gcc-posix)
set(CMAKE_CXX_COMPILER $HOST-g++-posix)
set(CMAKE_RC_COMPILER $HOST-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$HOST "$prefix")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
cmakeCommon=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)

buildCmake() { # source-dir build-dir extra-args...
    local src=$1 bld=$2; shift 2
    cmake -S "$src" -B "$bld" "${cmakeCommon[@]}" "$@" >"$bld.log" 2>&1 || { tail -40 "$bld.log" >&2; return 1; }
    cmake --build "$bld" -j "$jobs" >>"$bld.log" 2>&1 || { tail -40 "$bld.log" >&2; return 1; }
    cmake --install "$bld" >>"$bld.log" 2>&1 || { tail -40 "$bld.log" >&2; return 1; }
}

log "pugixml"
buildCmake pugixml-*/ pugixml-build -DPUGIXML_BUILD_TESTS=OFF -DPUGIXML_WCHAR_MODE=OFF

log "libsodium"
(
    cd libsodium-*/
    # Debian's source is a git snapshot without ./configure.
    DO_NOT_UPDATE_CONFIG_SCRIPTS=1 ./autogen.sh >../sodium.log 2>&1
    ./configure --host=$HOST --prefix="$prefix" --disable-shared --enable-static \
        CC=$HOST-gcc-posix >>../sodium.log 2>&1
    make -j "$jobs" >>../sodium.log 2>&1
    make install >>../sodium.log 2>&1
) || { tail -40 sodium.log >&2; exit 1; }

log "libzip"
# zlib comes from libz-mingw-w64-dev; link it statically or the exe imports zlib1.dll.
buildCmake libzip-*/ libzip-build -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DZLIB_USE_STATIC_LIBS=ON

log "curl"
(
    cd curl-*/
    # Debian's last two patches turn the tree into the gnutls/nss flavours.
    for p in 99_nss.patch 90_gnutls.patch; do
        patch -R -p1 --quiet <"debian/patches/$p"
    done
) || exit 1
buildCmake curl-*/ curl-build -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF \
    -DCURL_USE_WOLFSSL=OFF -DCURL_USE_BEARSSL=OFF -DCURL_USE_NSS=OFF -DCURL_USE_GNUTLS=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DENABLE_UNIX_SOCKETS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_STATICLIB=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF

log "header-only libraries"
mkdir -p "$prefix/include"
cp -r /usr/include/nlohmann /usr/include/gsl /usr/include/fmt "$prefix/include/"

touch "$prefix/.complete"
log "done: $prefix"
echo "$prefix"
