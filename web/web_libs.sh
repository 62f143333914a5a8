#!/bin/bash
# The page's import libraries (Assimp, stb_image, libwebp, libimagequant and
# the zlib, utfcpp and Draco they need) in WebAssembly, built once from Debian's own
# source packages at pinned versions into a cache outside the tree, so that
# every clone on the machine reuses them.
#   web/web_libs.sh OUT.mk   builds what is missing and writes the flags
#                            the page's build uses
# VELTRIX_WEB_LIBS moves the cache (default ~/.cache/veltrix/web-libs).
# The sources come through an apt configuration of the cache's own (its
# deb-src lines, its lists), never the machine's.
set -euo pipefail

OUT=${1:?usage: web_libs.sh OUT.mk}
CACHE=${VELTRIX_WEB_LIBS:-${XDG_CACHE_HOME:-$HOME/.cache}/veltrix/web-libs}
JOBS=${JOBS:-$(nproc)}
[ "$JOBS" -gt 12 ] && JOBS=12

# Pinned: the same versions give the same bytes on every build.
ZLIB=1:1.2.13.dfsg-1+deb12u1
UTFCPP=3.2.3-1
STB=0.0~git20220908.8b5f1f3+ds-1
WEBP=1.2.4-0.2+deb12u1
LIQ=2.17.0-1
ASSIMP=5.2.5~ds0-1
DRACO=1.5.5+dfsg-2

# The same exactness rules as the viewer's own code. Like Debian's own
# builds, without NDEBUG: Assimp's checks (ai_assert) stay in, as natively.
CFLAGS_COMMON="-O2 -ffp-contract=off -fno-fast-math"
# WebAssembly has no unmapped first page: a read through a null pointer,
# which faults natively, would read memory and go on. The readers of
# model files (Assimp, Draco) check every such access instead and call
# the page's handler (web/null_access.cpp), which ends the import as the
# native fault ends the child.
NULL_CHECKS="-fsanitize=null -fno-sanitize-recover=null"
EMCC_VERSION=$(emcc -dumpversion 2>/dev/null || echo unknown)
RECIPE=$(sha256sum "$0" | cut -c1-8)

# "1:1.2.13.dfsg-1+deb12u1" -> "1.2.13.dfsg-1+deb12u1" (a folder name),
# keyed also by the compiler and this script, so that a new emscripten or
# a changed recipe builds afresh.
dir_of() { echo "$CACHE/$1-${2#*:}-emcc$EMCC_VERSION-$RECIPE"; }

# One build at a time: clones on the same machine share the cache.
mkdir -p "$CACHE"
exec 9>"$CACHE/.lock"
flock 9

APT_DIR=$CACHE/apt
apt_opts() {
    echo -o Dir::Etc::SourceList="$APT_DIR/sources.list" -o Dir::Etc::SourceParts=/dev/null \
         -o Dir::State::Lists="$APT_DIR/lists" -o Dir::Cache="$APT_DIR/cache" -o APT::Sandbox::User=root
}

# Unpacks source package $1 at version $2 into $3 (once).
fetch_source() {
    local package=$1 version=$2 into=$3
    [ -f "$into/.unpacked" ] && return
    mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
    if [ ! -f "$APT_DIR/sources.list" ]; then
        cat >"$APT_DIR/sources.list" <<'EOF'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
EOF
    fi
    if [ ! -f "$APT_DIR/.updated" ]; then
        # shellcheck disable=SC2046
        apt-get $(apt_opts) -qq update
        touch "$APT_DIR/.updated"
    fi
    rm -rf "$into.tmp" && mkdir -p "$into.tmp"
    # shellcheck disable=SC2046
    (cd "$into.tmp" && apt-get $(apt_opts) -qq source "$package=$version" >/dev/null)
    local unpacked
    unpacked=$(find "$into.tmp" -mindepth 1 -maxdepth 1 -type d | head -1)
    rm -rf "$into/src" && mkdir -p "$into" && mv "$unpacked" "$into/src" && rm -rf "$into.tmp"
    touch "$into/.unpacked"
}

# Compiles the C files $3... of $1 into $1/lib/$2 with emcc, flags in $EXTRA.
archive() {
    local dir=$1 lib=$2
    shift 2
    mkdir -p "$dir/obj" "$dir/lib"
    local objects=() c
    for c in "$@"; do objects+=("$dir/obj/$(echo "$c" | tr / _).o"); done
    export EXTRA CFLAGS_COMMON
    # shellcheck disable=SC2016 # the inner shell expands them
    for c in "$@"; do printf '%s\0%s\0' "$c" "$dir/obj/$(echo "$c" | tr / _).o"; done |
        (cd "$dir/src" && xargs -0 -n 2 -P "$JOBS" sh -c 'emcc $CFLAGS_COMMON $EXTRA -c "$0" -o "$1"')
    rm -f "$dir/lib/$lib"
    emar rcs "$dir/lib/$lib" "${objects[@]}"
}

ZLIB_DIR=$(dir_of zlib "$ZLIB")
if [ ! -f "$ZLIB_DIR/.built" ]; then
    echo "web-libs: zlib $ZLIB"
    fetch_source zlib "$ZLIB" "$ZLIB_DIR"
    EXTRA="-DHAVE_UNISTD_H -DHAVE_STDARG_H" archive "$ZLIB_DIR" libz.a \
        adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c gzwrite.c infback.c inffast.c \
        inflate.c inftrees.c trees.c uncompr.c zutil.c
    # Debian's libminizip comes from the same source: Assimp opens .zae with it.
    EXTRA="-I. -DHAVE_UNISTD_H -DHAVE_STDARG_H -DIOAPI_NO_64" archive "$ZLIB_DIR" libminizip.a \
        contrib/minizip/ioapi.c contrib/minizip/unzip.c
    mkdir -p "$ZLIB_DIR/include/minizip" "$ZLIB_DIR/pkgconfig"
    cp "$ZLIB_DIR/src/zlib.h" "$ZLIB_DIR/src/zconf.h" "$ZLIB_DIR/include/"
    cp "$ZLIB_DIR/src/contrib/minizip/"{ioapi,unzip,crypt}.h "$ZLIB_DIR/include/minizip/"
    printf 'Name: minizip\nDescription: zip files\nVersion: 1.2.13\nCflags: -I%s\nLibs: %s\n' \
        "$ZLIB_DIR/include/minizip" "$ZLIB_DIR/lib/libminizip.a" >"$ZLIB_DIR/pkgconfig/minizip.pc"
    touch "$ZLIB_DIR/.built"
fi

UTFCPP_DIR=$(dir_of utfcpp "$UTFCPP")
if [ ! -f "$UTFCPP_DIR/.built" ]; then
    echo "web-libs: utfcpp $UTFCPP"
    fetch_source utfcpp "$UTFCPP" "$UTFCPP_DIR"
    rm -rf "$UTFCPP_DIR/include" && mkdir -p "$UTFCPP_DIR/include"
    cp -r "$UTFCPP_DIR/src/source/." "$UTFCPP_DIR/include/"
    touch "$UTFCPP_DIR/.built"
fi

# As Debian builds its libstb: each header made a translation unit.
STB_DIR=$(dir_of stb "$STB")
if [ ! -f "$STB_DIR/.built" ]; then
    echo "web-libs: stb $STB"
    fetch_source libstb "$STB" "$STB_DIR"
    printf '#define STB_IMAGE_IMPLEMENTATION\n#include "stb_image.h"\n' >"$STB_DIR/src/stb_image.c"
    EXTRA="-DSTB_DEFINE -DSTB_PERFECT_HASH -fwrapv" archive "$STB_DIR" libstb.a stb_image.c
    mkdir -p "$STB_DIR/include/stb" && cp "$STB_DIR/src/stb_image.h" "$STB_DIR/include/stb/"
    touch "$STB_DIR/.built"
fi

# The decoder only; no SIMD (its SSE2 paths match its C ones bit for bit).
WEBP_DIR=$(dir_of webp "$WEBP")
if [ ! -f "$WEBP_DIR/.built" ]; then
    echo "web-libs: libwebp $WEBP"
    fetch_source libwebp "$WEBP" "$WEBP_DIR"
    webp_sources=()
    for c in "$WEBP_DIR"/src/src/dec/*.c "$WEBP_DIR"/src/src/dsp/*.c "$WEBP_DIR"/src/src/utils/*.c; do
        case "${c##*/}" in *_enc*|*enc.c|*ssim*|*cost*) continue ;; esac
        webp_sources+=("${c#"$WEBP_DIR"/src/}")
    done
    EXTRA="-I$WEBP_DIR/src" archive "$WEBP_DIR" libwebp.a "${webp_sources[@]}"
    mkdir -p "$WEBP_DIR/include/webp" && cp "$WEBP_DIR/src/src/webp/"*.h "$WEBP_DIR/include/webp/"
    touch "$WEBP_DIR/.built"
fi

# Debian's amd64 build uses its SSE colour distance; Emscripten maps those
# intrinsics onto WebAssembly's SIMD, lane for lane. One thread (no
# OpenMP), as the viewer runs it natively; NDEBUG, as its configure sets.
LIQ_DIR=$(dir_of imagequant "$LIQ")
if [ ! -f "$LIQ_DIR/.built" ]; then
    echo "web-libs: libimagequant $LIQ"
    fetch_source libimagequant "$LIQ" "$LIQ_DIR"
    # SSE is always there, as on amd64 (the test's other branch is x86 asm).
    sed -i 's/^#if (defined(__x86_64__) || defined(__amd64)/#if (defined(__EMSCRIPTEN__) || defined(__x86_64__) || defined(__amd64)/' \
        "$LIQ_DIR/src/libimagequant.c"
    EXTRA="-std=c99 -DNDEBUG -DUSE_SSE=1 -msimd128 -msse2" archive "$LIQ_DIR" libimagequant.a \
        blur.c kmeans.c libimagequant.c mediancut.c mempool.c nearest.c pam.c
    mkdir -p "$LIQ_DIR/include" && cp "$LIQ_DIR/src/libimagequant.h" "$LIQ_DIR/include/"
    touch "$LIQ_DIR/.built"
fi

# Draco's decoder, for glTF's compressed meshes, with the features of
# Debian's build but its transcoder (Assimp decodes, never transcodes).
DRACO_DIR=$(dir_of draco "$DRACO")
if [ ! -f "$DRACO_DIR/.built" ]; then
    echo "web-libs: draco $DRACO"
    fetch_source draco "$DRACO" "$DRACO_DIR"
    mkdir -p "$DRACO_DIR/include/draco"
    printf '#ifndef DRACO_FEATURES_H_\n#define DRACO_FEATURES_H_\n' >"$DRACO_DIR/include/draco/draco_features.h"
    for feature in POINT_CLOUD_COMPRESSION MESH_COMPRESSION NORMAL_ENCODING STANDARD_EDGEBREAKER \
                   PREDICTIVE_EDGEBREAKER BACKWARDS_COMPATIBILITY ATTRIBUTE_INDICES_DEDUPLICATION \
                   ATTRIBUTE_VALUES_DEDUPLICATION; do
        echo "#define DRACO_${feature}_SUPPORTED" >>"$DRACO_DIR/include/draco/draco_features.h"
    done
    echo '#endif' >>"$DRACO_DIR/include/draco/draco_features.h"
    draco_sources=()
    while IFS= read -r c; do draco_sources+=("${c#"$DRACO_DIR"/src/}"); done < <(
        find "$DRACO_DIR"/src/src/draco/{attributes,compression,core,mesh,metadata,point_cloud} -name '*.cc' \
            ! -name '*_test.cc' ! -name 'draco_test_*' ! -name '*encode*' | sort)
    EXTRA="-std=c++17 -fexceptions $NULL_CHECKS -I$DRACO_DIR/src/src -I$DRACO_DIR/include" \
        archive "$DRACO_DIR" libdraco.a "${draco_sources[@]}"
    (cd "$DRACO_DIR/src/src" && find draco -name '*.h' -exec cp --parents {} "$DRACO_DIR/include/" \;)
    touch "$DRACO_DIR/.built"
fi

# Only the importers the viewer keeps, no exporters, tools, tests or
# downloads; Debian's own patches (system stb_image and utfcpp) applied,
# and Draco enabled as Debian's build enables it (its patch only links the
# library, which the page's build links itself).
ASSIMP_DIR=$(dir_of assimp "$ASSIMP")
if [ ! -f "$ASSIMP_DIR/.built" ]; then
    echo "web-libs: assimp $ASSIMP (a few minutes)"
    fetch_source assimp "$ASSIMP" "$ASSIMP_DIR"
    # The Draco library is linked by the page's build, not found by CMake.
    if [ ! -f "$ASSIMP_DIR/.no-draco" ]; then
        (cd "$ASSIMP_DIR/src" && patch -R -s -p1 <debian/patches/use-system-libdraco.patch)
        touch "$ASSIMP_DIR/.no-draco"
    fi
    rm -rf "$ASSIMP_DIR/build"
    # The null checks for the compiler only: CMake's trial links have no handler.
    echo "add_compile_options($NULL_CHECKS)" >"$ASSIMP_DIR/null_checks.cmake"
    # pkg-config sees only the cache's own minizip, never the machine's.
    PKG_CONFIG_LIBDIR="$ZLIB_DIR/pkgconfig" PKG_CONFIG_PATH='' \
    NODE_PATH=$(dpkg -L node-acorn 2>/dev/null | grep -m1 '/acorn$' | xargs -r dirname) \
    emcmake cmake -S "$ASSIMP_DIR/src" -B "$ASSIMP_DIR/build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$ASSIMP_DIR" \
        -DCMAKE_C_FLAGS="$CFLAGS_COMMON -fexceptions -I$ZLIB_DIR/include" \
        -DCMAKE_CXX_FLAGS="$CFLAGS_COMMON -fexceptions -DASSIMP_ENABLE_DRACO=1 -I$DRACO_DIR/include -I$STB_DIR/include -I$UTFCPP_DIR/include -I$ZLIB_DIR/include" \
        -DCMAKE_PROJECT_INCLUDE="$ASSIMP_DIR/null_checks.cmake" \
        -DCMAKE_C_FLAGS_RELEASE="" -DCMAKE_CXX_FLAGS_RELEASE="" \
        -DBUILD_SHARED_LIBS=OFF -DASSIMP_BUILD_TESTS=OFF -DASSIMP_BUILD_ASSIMP_TOOLS=OFF \
        -DASSIMP_BUILD_SAMPLES=OFF -DASSIMP_BUILD_ZLIB=OFF -DASSIMP_BUILD_DRACO=OFF \
        -DASSIMP_NO_EXPORT=ON -DASSIMP_WARNINGS_AS_ERRORS=OFF -DASSIMP_INSTALL_PDB=OFF \
        -DASSIMP_BUILD_ALL_IMPORTERS_BY_DEFAULT=OFF -DASSIMP_BUILD_ALL_EXPORTERS_BY_DEFAULT=OFF \
        -DASSIMP_BUILD_OBJ_IMPORTER=ON -DASSIMP_BUILD_STL_IMPORTER=ON -DASSIMP_BUILD_PLY_IMPORTER=ON \
        -DASSIMP_BUILD_OFF_IMPORTER=ON -DASSIMP_BUILD_GLTF_IMPORTER=ON -DASSIMP_BUILD_3DS_IMPORTER=ON \
        -DASSIMP_BUILD_COLLADA_IMPORTER=ON -DASSIMP_BUILD_FBX_IMPORTER=ON \
        -DZLIB_INCLUDE_DIR="$ZLIB_DIR/include" -DZLIB_LIBRARY="$ZLIB_DIR/lib/libz.a" \
        -DCMAKE_INCLUDE_PATH="$STB_DIR/include;$UTFCPP_DIR/include" >"$ASSIMP_DIR/configure.log"
    NODE_PATH=$(dpkg -L node-acorn 2>/dev/null | grep -m1 '/acorn$' | xargs -r dirname) \
    cmake --build "$ASSIMP_DIR/build" -j "$JOBS" >"$ASSIMP_DIR/build.log"
    cmake --install "$ASSIMP_DIR/build" >/dev/null
    touch "$ASSIMP_DIR/.built"
fi

cat >"$OUT.new" <<EOF
# Written by web/web_libs.sh: the page's import libraries in WebAssembly.
WEB_LIBS_CFLAGS := -I$ASSIMP_DIR/include -I$STB_DIR/include/stb -I$WEBP_DIR/include -I$LIQ_DIR/include -I$ZLIB_DIR/include
WEB_LIBS_LDLIBS := $ASSIMP_DIR/lib/libassimp.a $DRACO_DIR/lib/libdraco.a $ZLIB_DIR/lib/libminizip.a $ZLIB_DIR/lib/libz.a $STB_DIR/lib/libstb.a \\
                   $WEBP_DIR/lib/libwebp.a $LIQ_DIR/lib/libimagequant.a
EOF
if cmp -s "$OUT.new" "$OUT"; then rm "$OUT.new"; else mv "$OUT.new" "$OUT"; fi
