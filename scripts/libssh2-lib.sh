# Sourced by the scripts that build libssh2 (scripts/libssh2.sh for Linux, scripts/cross-libs.sh
# for Windows). Both platforms run the same libssh2: the one Debian's next release ships
# (1.11), from its source package with Debian's patch series and ours
# (scripts/cross-patches/libssh2/), static, into the cache of scripts/source-packages-lib.sh,
# keyed by its version and our patches.
. scripts/source-packages-lib.sh

libssh2_suite=trixie

# OpenSSL's headers name the source file they are used in (its allocation calls): by a path
# inside the source tree, not this cache's.
libssh2_flags="-ffile-prefix-map=SOURCE=libssh2"

# What our patches and flags change is part of the cache's key.
libssh2_patches_key() {
  (cat scripts/cross-patches/libssh2/*.patch; echo "$libssh2_flags") | sha256sum | cut -c1-12
}

# build_libssh2 SOURCE PREFIX [cmake options]: the static library and its headers in PREFIX.
build_libssh2() {
  local src=$1 prefix=$2
  shift 2
  cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCRYPTO_BACKEND=OpenSSL -DENABLE_ZLIB_COMPRESSION=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DCMAKE_C_FLAGS="${libssh2_flags/SOURCE/$src}" "$@" &&
    cmake --build "$src/build" -j "$(nproc)" && cmake --install "$src/build"
}

# libssh2_built PLATFORM KEY [cmake options]: the prefix of the newest fetchable version, built
# unless the cache holds it already (KEY names what else it was built against).
libssh2_built() {
  local platform=$1 key=$2 source_patches=(scripts/cross-patches/libssh2/*.patch)
  shift 2
  built_from_source "$libssh2_suite" libssh2 "$platform" "$key-patches-$(libssh2_patches_key)" build_libssh2 "$@"
}
