# Sourced by the scripts that build a library from Debian's source package (scripts/libssh2.sh,
# scripts/cross-libs.sh): its source fetched through apt lists of our own, its patch series
# applied (ours too, where we keep some), built once into a cache outside the work tree keyed by
# its version and by whatever else went into the build, and reused afterwards. The machine's apt
# configuration is neither read for the sources nor changed.
#   ZANTH_CROSS_CACHE  the cache (default: ~/.cache/zanth-cross)

source_cache=${ZANTH_CROSS_CACHE:-$HOME/.cache/zanth-cross}

# source_apt_options ORIGIN: the options that make apt use ORIGIN's lists alone, under
# $source_cache/apt-ORIGIN (its sources, package lists and cache), in the array apt_options.
source_apt_options() {
  local dir=$source_cache/apt-$1
  apt_options=(
    -o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=$dir/sources.list.d"
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache" -o APT::Sandbox::User=root
  )
}

# The deb-src entries an origin stands for: "system" Debian's suites the machine installs its
# packages from (its Debian entries, as deb-src); any other name, that suite of Debian's archive.
source_entries() {
  local origin=$1 dir=$2
  if [ "$origin" != system ]; then
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
      "http://deb.debian.org/debian $origin main" >"$dir/sources.list"
  elif [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$dir/sources.list.d/debian.sources"
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$dir/sources.list"
  fi
}

# source_lists ORIGIN: the origin's package lists, fetched once.
source_lists() {
  local dir=$source_cache/apt-$1
  mkdir -p "$dir/sources.list.d"
  compgen -G "$dir/lists/*_Sources" >/dev/null && return 0
  rm -rf "$dir" && mkdir -p "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache/archives/partial"
  source_entries "$1" "$dir"
  local apt_options
  source_apt_options "$1"
  apt-get "${apt_options[@]}" update -qq >&2
}

# source_versions ORIGIN PACKAGE: the versions of PACKAGE's source the origin lists, newest first.
source_versions() {
  source_lists "$1"
  local apt_options
  source_apt_options "$1"
  apt-cache "${apt_options[@]}" showsrc "$2" | sed -n 's/^Version: //p' | sort -u | sort -rV
}

# fetch_source ORIGIN PACKAGE VERSION DIR [PATCH...]: the unpacked source (Debian's patches
# applied, then the PATCHes given) in DIR/src.
fetch_source() {
  local origin=$1 package=$2 version=$3 dir=$4 patch apt_options
  shift 4
  source_apt_options "$origin"
  rm -rf "$dir" && mkdir -p "$dir"
  (cd "$dir" && apt-get "${apt_options[@]}" source -qq "$package=$version" >/dev/null 2>&1) || return 1
  mv "$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1)" "$dir/src"
  for patch in "$@"; do patch -d "$dir/src" -p1 -s <"$patch" || return 1; done
}

# built_from_source ORIGIN PACKAGE PLATFORM KEY BUILDER [ARGUMENT...]: the prefix of the newest
# fetchable version of PACKAGE, $source_cache/PLATFORM/PACKAGE-VERSION[-KEY], built by the
# function BUILDER (given the source tree, the prefix and the ARGUMENTs) unless the cache holds
# it already. The patches to apply are in the array source_patches (empty: Debian's alone).
# A mirror may list a version before it holds its files: then the one before is tried.
built_from_source() {
  local origin=$1 package=$2 platform=$3 key=$4 builder=$5 version prefix work
  shift 5
  for version in $(source_versions "$origin" "$package"); do
    prefix=$source_cache/$platform/$package-$version${key:+-$key}
    if [ -f "$prefix/.complete" ]; then echo "$prefix"; return 0; fi
    work=$source_cache/work/${prefix##*/}-$platform
    if fetch_source "$origin" "$package" "$version" "$work" "${source_patches[@]}"; then
      echo "building $package $version for $platform" >&2
      rm -rf "$prefix"
      "$builder" "$work/src" "$prefix" "$@" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; return 1; }
      touch "$prefix/.complete"
      rm -rf "$work"
      echo "$prefix"
      return 0
    fi
    rm -rf "$work"
    echo "$package $version could not be fetched; trying an older version" >&2
  done
  echo "no version of $package could be fetched" >&2
  return 1
}
