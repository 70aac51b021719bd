# Sourced by the scripts that build libssh2 (scripts/libssh2.sh for Linux, scripts/cross-libs.sh
# for Windows). Both platforms run the same libssh2: the one Debian's next release ships
# (1.11), from its source package with Debian's patch series and ours
# (scripts/cross-patches/libssh2/), static, into a cache keyed by its version and our patches.
# The source comes through a sources list and package lists of our own in the cache: the
# machine's apt configuration is neither read for it nor changed.
#   ZANTH_CROSS_CACHE  the cache (default: ~/.cache/zanth-cross)

libssh2_cache=${ZANTH_CROSS_CACHE:-$HOME/.cache/zanth-cross}
libssh2_suite=trixie
libssh2_apt_dir=$libssh2_cache/apt-$libssh2_suite
libssh2_apt_options=(
  -o "Dir::Etc::SourceList=$libssh2_apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$libssh2_apt_dir/lists" -o "Dir::Cache=$libssh2_apt_dir/cache"
  -o APT::Sandbox::User=root
)

# The private package lists, fetched once.
libssh2_apt_lists() {
  compgen -G "$libssh2_apt_dir/lists/*_Sources" >/dev/null && return 0
  mkdir -p "$libssh2_apt_dir/lists/partial" "$libssh2_apt_dir/cache/archives/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
    "http://deb.debian.org/debian $libssh2_suite main" >"$libssh2_apt_dir/sources.list"
  apt-get "${libssh2_apt_options[@]}" update -qq >&2
}

# The source versions of libssh2 that suite lists, newest first.
libssh2_versions() {
  libssh2_apt_lists
  apt-cache "${libssh2_apt_options[@]}" showsrc libssh2 | sed -n 's/^Version: //p' | sort -u | sort -rV
}

# OpenSSL's headers name the source file they are used in (its allocation calls): by a path
# inside the source tree, not this cache's.
libssh2_flags="-ffile-prefix-map=SOURCE=libssh2"

# What our patches and flags change is part of the cache's key.
libssh2_patches_key() {
  (cat scripts/cross-patches/libssh2/*.patch; echo "$libssh2_flags") | sha256sum | cut -c1-12
}

# libssh2_fetch VERSION DIR: the unpacked source (Debian's patches applied, ours too) in DIR/src.
libssh2_fetch() {
  local patch
  rm -rf "$2" && mkdir -p "$2"
  (cd "$2" && apt-get "${libssh2_apt_options[@]}" source -qq "libssh2=$1" >/dev/null 2>&1) || return 1
  mv "$(find "$2" -mindepth 1 -maxdepth 1 -type d | head -1)" "$2/src"
  for patch in scripts/cross-patches/libssh2/*.patch; do patch -d "$2/src" -p1 -s <"$patch" || return 1; done
}

# libssh2_build SOURCE PREFIX [cmake options]: the static library and its headers in PREFIX.
libssh2_build() {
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
  local platform=$1 key=$2 version prefix work
  shift 2
  for version in $(libssh2_versions); do
    prefix=$libssh2_cache/$platform/libssh2-$version-$key-patches-$(libssh2_patches_key)
    if [ -f "$prefix/.complete" ]; then echo "$prefix"; return 0; fi
    work=$libssh2_cache/work/${prefix##*/}-$platform
    if libssh2_fetch "$version" "$work"; then
      echo "building libssh2 $version for $platform" >&2
      rm -rf "$prefix"
      libssh2_build "$work/src" "$prefix" "$@" >"$work/build.log" 2>&1 ||
        { tail -40 "$work/build.log" >&2; return 1; }
      touch "$prefix/.complete"
      rm -rf "$work"
      echo "$prefix"
      return 0
    fi
    rm -rf "$work"
    echo "libssh2 $version could not be fetched; trying an older version" >&2
  done
  echo "no version of libssh2 could be fetched from $libssh2_suite" >&2
  return 1
}
