#!/usr/bin/env bash
# Builds the libraries that the Windows build links, statically for
# x86_64-w64-mingw32, from Debian's own source packages: curl over OpenSSL
# (trusting the roots of the Windows certificate store) with the brotli and
# zstd decoders, OpenSSL, and libzip with bzip2; GoogleTest from
# /usr/src/googletest. zlib is Debian's libz-mingw-w64-dev. The cross-built
# test suites also link brotli's and zstd's encoders (the test server
# compresses bodies). Only what these link is built, and the libraries build
# side by side.
#
# The result is kept in a cache folder named after the source versions, this
# script and the toolchain, so that a second run builds nothing. Prints the
# folder (the prefix to give the Windows build as SKARNHOLD_WINDOWS_DEPS) on
# standard output; everything else goes to standard error.
#
#   SKARNHOLD_WINDOWS_DEPS_CACHE  where the cache lives (default ~/.cache/skarnhold/windows-deps)
#   JOBS                          parallel compile jobs (default: all cores)
set -euo pipefail
# Read whole before it runs, so that an edit meanwhile cannot derail a build.
{
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CACHE_ROOT="${SKARNHOLD_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/skarnhold/windows-deps}"
JOBS="${JOBS:-$(nproc)}"
TRIPLE=x86_64-w64-mingw32
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
MINGW_ROOT="/usr/$TRIPLE"
SOURCE_PACKAGES=(curl openssl libzip bzip2 brotli libzstd)

say() { echo "windows-deps: $*" >&2; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# --- source entries -------------------------------------------------------

# deb-src twins of the machine's own Debian entries (those of this release's
# suites), so that the sources are those of the binaries installed here.
write_deb_src_entries() {
  local codename
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  [ -n "$codename" ] || { say "no release codename in /etc/os-release"; exit 1; }
  local files=()
  for f in /etc/apt/sources.list.d/*.sources; do [ -f "$f" ] && files+=("$f"); done
  {
    if [ "${#files[@]}" -gt 0 ]; then
      awk -v codename="$codename" '
        function flush(   i, n, parts, kept) {
          if (types ~ /(^| )deb( |$)/ && enabled != "no" && uris != "") {
            n = split(suites, parts, " "); kept = ""
            for (i = 1; i <= n; i++)
              if (parts[i] == codename || index(parts[i], codename "-") == 1)
                kept = kept (kept == "" ? "" : " ") parts[i]
            if (kept != "") {
              printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", uris, kept, comps
              if (signed != "") printf "Signed-By: %s\n", signed
              printf "\n"
            }
          }
          types = uris = suites = comps = signed = enabled = ""
        }
        /^[ \t]*$/ { flush(); next }
        /^#/ { next }
        { key = $1; sub(/:$/, "", key); $1 = ""; sub(/^ +/, "", $0)
          if (key == "Types") types = $0
          else if (key == "URIs") uris = $0
          else if (key == "Suites") suites = $0
          else if (key == "Components") comps = $0
          else if (key == "Signed-By") signed = $0
          else if (key == "Enabled") enabled = $0 }
        END { flush() }' "${files[@]}"
    fi
  } >"$1.sources.new"
  {
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk -v codename="$codename" '
        $1 == "deb" {
          i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
          suite = $(i + 1)
          if (suite == codename || index(suite, codename "-") == 1) { $1 = "deb-src"; print }
        }' || true
  } >"$1.list.new"
}

ensure_source_entries() {
  local base=/etc/apt/sources.list.d/skarnhold-deb-src
  if apt-get source --print-uris -qq curl >/dev/null 2>&1; then
    return
  fi
  local scratch
  scratch="$(mktemp -d)"
  write_deb_src_entries "$scratch/entries"
  if [ ! -s "$scratch/entries.sources.new" ] && [ ! -s "$scratch/entries.list.new" ]; then
    say "found no Debian entry in /etc/apt/sources.list* to take sources from"
    exit 1
  fi
  say "adding deb-src entries ($base.sources / .list) and updating the package lists"
  if [ -s "$scratch/entries.sources.new" ]; then
    as_root install -m 0644 "$scratch/entries.sources.new" "$base.sources"
  fi
  if [ -s "$scratch/entries.list.new" ]; then
    as_root install -m 0644 "$scratch/entries.list.new" "$base.list"
  fi
  rm -rf "$scratch"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2
}

# Every version of a source package that the lists offer, newest first.
source_versions() {
  local versions=() v i j
  mapfile -t versions < <(apt-cache showsrc --only-source "$1" 2>/dev/null |
    awk '/^Version:/ { print $2 }' | sort -u)
  for ((i = 1; i < ${#versions[@]}; i++)); do
    v="${versions[i]}"
    for ((j = i - 1; j >= 0; j--)); do
      dpkg --compare-versions "${versions[j]}" lt "$v" || break
      versions[j + 1]="${versions[j]}"
    done
    versions[j + 1]="$v"
  done
  printf '%s\n' "${versions[@]}"
}

# --- cache key ------------------------------------------------------------

ensure_source_entries
declare -A VERSIONS
key_text=""
for package in "${SOURCE_PACKAGES[@]}"; do
  VERSIONS[$package]="$(source_versions "$package")"
  if [ -z "${VERSIONS[$package]}" ]; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2
    VERSIONS[$package]="$(source_versions "$package")"
  fi
  [ -n "${VERSIONS[$package]}" ] || { say "no source package $package in the lists"; exit 1; }
  key_text+="$package ${VERSIONS[$package]//$'\n'/ }"$'\n'
done
for binary in googletest gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev; do
  key_text+="$binary $(dpkg-query -W -f='${Version}' "$binary")"$'\n'
done
key_text+="$(sha256sum "$0" "$TOOLCHAIN" "$ROOT"/cmake/windows_deps/*_checks.cmake |
  cut -d' ' -f1 | tr '\n' ' ')"$'\n'
KEY="$(printf '%s' "$key_text" | sha256sum | cut -c1-16)"
PREFIX="$CACHE_ROOT/$KEY"

if [ -f "$PREFIX/.complete" ]; then
  say "cached in $PREFIX"
  echo "$PREFIX"
  exit 0
fi

# --- build ----------------------------------------------------------------

mkdir -p "$CACHE_ROOT"
WORK="$(mktemp -d "$CACHE_ROOT/work-XXXXXX")"
# Installed in place: the libraries' CMake files name their own folder. The
# folder counts only once .complete is in it.
STAGE="$PREFIX"
trap 'rm -rf "$WORK"' EXIT
rm -rf "$STAGE"
mkdir -p "$STAGE/include" "$STAGE/lib"
say "building into $PREFIX with $JOBS jobs"
all_started=$SECONDS

# Runs one build step with its output in a log, reporting its wall-clock and
# processor time (the processor time tells what it costs on a machine with
# fewer or busier cores).
step() {
  local name="$1"
  shift
  say "$name ..."
  local timing="$WORK/$name.time"
  # In the background so that errexit holds inside the step (it does not in
  # a condition).
  (
    TIMEFORMAT="%R %U %S"
    { time "$@" >"$WORK/$name.log" 2>&1; } 2>"$timing"
  ) &
  if ! wait $!; then
    say "$name failed; its last lines:"
    tail -n 40 "$WORK/$name.log" >&2
    exit 1
  fi
  local real user system
  read -r real user system <"$timing"
  say "$name done in ${real%.*} s (processor time $(awk -v u="$user" -v s="$system" \
    'BEGIN { printf "%d", u + s }') s)"
}

# The newest version of each source package that the archive serves (a
# mirror may lack the newest one's files for a while). Asked for by version,
# apt may take a file that two versions share from the pool of the newer one
# and fail with it; asked for by suite, the release's own version comes whole
# from the release's pool. The packages are fetched side by side, each into a
# folder of its own.
fetch_source() {
  local package="$1" version suite newest
  newest="$(head -n 1 <<<"${VERSIONS[$package]}")"
  mkdir -p "$WORK/src/$package"
  cd "$WORK/src/$package"
  while read -r version; do
    if apt-get source -q "$package=$version" >>"$WORK/src/$package.log" 2>&1; then
      echo "$package $version" >"$WORK/src/$package.fetched"
      return 0
    fi
    rm -rf "${WORK:?}/src/$package"/*
  done <<<"${VERSIONS[$package]}"
  suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  if [ -n "$suite" ] && apt-get source -q "$package/$suite" >>"$WORK/src/$package.log" 2>&1; then
    version="$(cd "$(source_dir "$package")" && dpkg-parsechangelog -S Version)"
    echo "$package $newest could not be fetched; building $version, the release's ($suite) own" \
      >"$WORK/src/$package.note"
    echo "$package $version" >"$WORK/src/$package.fetched"
    return 0
  fi
  rm -rf "${WORK:?}/src/$package"/*
  echo "$package (none)" >"$WORK/src/$package.fetched"
}

fetch_sources() {
  local package
  for package in "${SOURCE_PACKAGES[@]}"; do
    fetch_source "$package" &
  done
  wait
  for package in "${SOURCE_PACKAGES[@]}"; do
    cat "$WORK/src/$package.fetched" >>"$WORK/fetched"
    # Every source but brotli's is needed; without brotli the HTTP client
    # cannot undo the "br" content encoding.
    if grep -qx "$package (none)" "$WORK/src/$package.fetched" && [ "$package" != brotli ]; then
      echo "no source of $package:"
      cat "$WORK/src/$package.log"
      return 1
    fi
  done
}

# The unpacked source folder of a source package.
source_dir() {
  local folders=("$WORK/src/$1/$1"-*/)
  echo "${folders[0]%/}"
}

CC="$TRIPLE-gcc-posix"
AR="$TRIPLE-gcc-ar-posix"
CFLAGS_RELEASE="-O2 -DNDEBUG"

# The configure checks of a library are answered beforehand where the
# answers are known (cmake/windows_deps/<name>_checks.cmake).
cmake_build() {
  local checks="$ROOT/cmake/windows_deps/$1_checks.cmake" source="$2" build="$3"
  shift 3
  local answers=()
  [ ! -f "$checks" ] || answers=(-C "$checks")
  cmake "${answers[@]}" -S "$source" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DSKARNHOLD_WINDOWS_DEPS="$STAGE" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$CFLAGS_RELEASE" \
    -DCMAKE_CXX_FLAGS_RELEASE="$CFLAGS_RELEASE" -DCMAKE_INSTALL_PREFIX="$STAGE" \
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$build" -j "$JOBS"
  cmake --install "$build"
}

# Compiles the C files given after the archive's name into one static archive.
archive_of() {
  local archive="$1" flags="$2"
  shift 2
  local objects="$WORK/objects/$archive"
  mkdir -p "$objects"
  # shellcheck disable=SC2016 # the inner shell expands $0 and $1
  printf '%s\n' "$@" | xargs -P "$JOBS" -I{} sh -c \
    'out="$0/$(echo "$1" | tr / _).o"; exec '"$CC $CFLAGS_RELEASE $flags"' -c "$1" -o "$out"' \
    "$objects" {}
  "$AR" rcs "$STAGE/lib/$archive" "$objects"/*.o
}

# The HTTP client undoes the "br" and "zstd" content encodings; the tests'
# server makes them. Brotli's encoder is off the HTTP client's path.
build_brotli_decoder() {
  cd "$(source_dir brotli)"
  archive_of libbrotlicommon.a "-Ic/include" c/common/*.c
  archive_of libbrotlidec.a "-Ic/include" c/dec/*.c
  cp -r c/include/brotli "$STAGE/include/"
}

build_brotli_encoder() {
  cd "$(source_dir brotli)"
  archive_of libbrotlienc.a "-Ic/include" c/enc/*.c
}

# Single-threaded, without the legacy formats and the x86-64 assembly (written
# for ELF). Whole: the decoder's part alone would be enough for curl, but a
# second archive of the same objects would only cost time.
build_zstd() {
  cd "$(source_dir libzstd)/lib"
  archive_of libzstd.a "-DZSTD_DISABLE_ASM -DZSTD_LEGACY_SUPPORT=0 -I. -Icommon" \
    common/*.c decompress/*.c compress/*.c
  cp zstd.h zstd_errors.h zdict.h "$STAGE/include/"
}

# libcrypto with what the launcher calls (SHA-256, BLAKE2b-512, Ed25519 with
# its SHA-512, Base64) and what TLS 1.2 and 1.3 need, and libssl for curl and
# the tests' TLS server. OpenSSL rather than Schannel: Wine's Schannel checks
# no certificate at all, so the Windows build would trust any server there;
# OpenSSL checks the chain, the name and the dates the same way on Windows,
# under Wine and in the Linux build. It reads no configuration file: on
# Windows its compiled-in folder may be one an unprivileged user can create.
build_openssl() {
  local src
  src="$(source_dir openssl)"
  cd "$src"
  ./Configure mingw64 no-shared no-tests no-module no-engine no-dso no-legacy no-ssl no-ssl3 \
    no-tls1 no-tls1_1 no-dtls no-psk no-srp no-srtp no-nextprotoneg no-dgram no-async \
    no-aria no-bf no-camellia no-cast no-chacha no-poly1305 no-cmac no-cmp no-cms no-comp \
    no-ct no-des no-dh no-dsa no-ec2m no-sm2 no-sm3 no-sm4 no-gost no-idea no-md4 no-mdc2 \
    no-ocb no-ocsp no-rc2 no-rc4 no-rc5 no-rmd160 no-scrypt no-seed no-siphash no-siv no-ts \
    no-whirlpool no-rfc3779 no-ui-console no-autoload-config no-padlockeng no-capieng \
    no-loadereng --prefix="$STAGE" --libdir=lib CC="$CC" AR="$TRIPLE-ar" \
    RANLIB="$TRIPLE-ranlib" RC="$TRIPLE-windres" CFLAGS="$CFLAGS_RELEASE"
  make -j "$JOBS" build_generated
  make -j "$JOBS" libcrypto.a libssl.a
  mkdir -p "$STAGE/include/openssl"
  cp include/openssl/*.h "$STAGE/include/openssl/"
  cp libcrypto.a libssl.a "$STAGE/lib/"
}

build_curl() {
  local brotli=(-DCURL_BROTLI=OFF)
  if [ -f "$STAGE/lib/libbrotlidec.a" ]; then
    brotli=(-DCURL_BROTLI=ON -DBROTLI_INCLUDE_DIR="$STAGE/include"
      -DBROTLICOMMON_LIBRARY="$STAGE/lib/libbrotlicommon.a"
      -DBROTLIDEC_LIBRARY="$STAGE/lib/libbrotlidec.a")
  fi
  cmake_build curl "$(source_dir curl)" "$WORK/build-curl" \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DPICKY_COMPILER=OFF \
    -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=OFF -DCURL_USE_OPENSSL=ON -DOPENSSL_ROOT_DIR="$STAGE" \
    -DOPENSSL_USE_STATIC_LIBS=ON -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_USE_LIBSSH2=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_UNIX_SOCKETS=OFF \
    -DCURL_ZLIB=ON -DZLIB_LIBRARY="$MINGW_ROOT/lib/libz.a" -DZLIB_INCLUDE_DIR="$MINGW_ROOT/include" \
    "${brotli[@]}" -DCURL_ZSTD=ON -DZstd_INCLUDE_DIR="$STAGE/include" -DZstd_LIBRARY="$STAGE/lib/libzstd.a"
}

# A static library: its header must declare the functions themselves, not
# the pointers that bzlib.h declares on Windows for loading the DLL by hand
# (it does that unless BZ_EXPORT is defined).
build_bzip2() {
  cd "$(source_dir bzip2)"
  archive_of libbz2.a "-DBZ_EXPORT" blocksort.c huffman.c crctable.c randtable.c compress.c \
    decompress.c bzlib.c
  { printf '#ifndef BZ_EXPORT\n#define BZ_EXPORT\n#endif\n'; cat bzlib.h; } >"$STAGE/include/bzlib.h"
}

# The compression methods of Debian's libzip on Linux, no more: stored,
# deflate and bzip2 (Debian builds it without liblzma, and this libzip has no
# zstd), so that a package either build installs the other installs too.
build_libzip() {
  cmake_build libzip "$(source_dir libzip)" "$WORK/build-libzip" \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=ON -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DBZIP2_INCLUDE_DIR="$STAGE/include" -DBZIP2_LIBRARY_RELEASE="$STAGE/lib/libbz2.a" \
    -DZLIB_LIBRARY="$MINGW_ROOT/lib/libz.a" -DZLIB_INCLUDE_DIR="$MINGW_ROOT/include"
  # A libzip that found no bzip2 builds without it and says so only in a warning.
  grep -q '^#define HAVE_LIBBZ2' "$WORK/build-libzip/config.h"
}

build_googletest() {
  cmake_build googletest /usr/src/googletest "$WORK/build-googletest" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# The HTTP client after its decoders and OpenSSL; the other libraries beside it.
http_client_lane() {
  step openssl build_openssl &
  local openssl=$!
  if grep -qx 'brotli (none)' "$WORK/fetched"; then
    say "brotli's source could not be fetched: building without the \"br\" content encoding"
  else
    step brotli build_brotli_decoder
  fi
  step zstd build_zstd
  wait "$openssl" || exit 1
  step curl build_curl
}

other_lane() {
  step bzip2 build_bzip2
  step libzip build_libzip
  step googletest build_googletest
  if ! grep -qx 'brotli (none)' "$WORK/fetched"; then
    step brotli-encoder build_brotli_encoder
  fi
}

step sources fetch_sources
for note in "$WORK"/src/*.note; do
  [ ! -f "$note" ] || say "$(cat "$note")"
done
# Most of each build is a single-threaded configure or a long serial tail, so
# the libraries build at the same time, each with the jobs given.
lanes=()
http_client_lane &
lanes+=($!)
other_lane &
lanes+=($!)
failed=0
for lane in "${lanes[@]}"; do
  wait "$lane" || failed=1
done
[ "$failed" -eq 0 ] || exit 1

{
  printf '%s' "$key_text"
  sed 's/^/built /' "$WORK/fetched"
} >"$STAGE/VERSIONS"
touch "$STAGE/.complete"
say "built in $((SECONDS - all_started)) s: $PREFIX"
echo "$PREFIX"
exit 0
}
