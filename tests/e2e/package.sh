#!/usr/bin/env bash
# The Debian package of the tree under test, made with its CPack set-up into
# a scratch folder, unpacked with dpkg-deb -x into a scratch root and run
# from there: the programs, their man pages, the desktop entry, the icons,
# the MIME type and the default assets, which the viewer finds beside its
# own folder when the current directory has none. lintian must report no
# error (its other tags are printed). `cmake --install --prefix` must put
# the same files in place.
# Usage: package.sh BUILD_DIR SOURCE_DIR (exit 77: skipped)
set -u

build_dir=$(cd "${1:?BUILD_DIR}" && pwd)
source_dir=$(cd "${2:?SOURCE_DIR}" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "skipped: $*"; exit 77; }

# A package is made of the native Release tree with the viewer.
cache="$build_dir/CMakeCache.txt"
grep -q '^VELTRIX_SANITIZE:BOOL=ON' "$cache" && skip "sanitizer build"
grep -q '^VELTRIX_VIEWER:BOOL=OFF' "$cache" && skip "built without the viewer"
grep -q '^CMAKE_TOOLCHAIN_FILE:' "$cache" && skip "cross-built tree"
for tool in cpack dpkg-deb dpkg-shlibdeps lintian man desktop-file-validate update-mime-database; do
    command -v "$tool" >/dev/null 2>&1 ||
        skip "$tool not found (packages dpkg-dev, lintian, man-db, desktop-file-utils, shared-mime-info)"
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")
[ -n "$version" ] || fail "no project version in $cache"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
programs="veltrix veltrix-render veltrix-convert veltrix-thumbnailer make_torus make_envmap make_knot"

# The man pages as written: man reports nothing.
for page in "$source_dir"/man/*.1; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings on $page: $warnings"
done

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$work/cpack.log")"
deb="$work/pkg/veltrix_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb: $(cat "$work/cpack.log")"

# lintian: no error; everything else it says is shown.
lintian "$deb" >"$work/lintian.log" 2>&1
grep -v 'running with root privileges' "$work/lintian.log"
grep -q '^E: ' "$work/lintian.log" && fail "lintian reports errors"

# Control fields.
[ "$(dpkg-deb -f "$deb" Section)" = graphics ] || fail "section: $(dpkg-deb -f "$deb" Section)"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
for lib in libsdl2-2.0-0 libpng16-16 libgif7 libassimp5 libimagequant0 libwebp7 libc6; do
    dpkg-deb -f "$deb" Depends | grep -q "\b$lib\b" || fail "no dependency on $lib: $(dpkg-deb -f "$deb" Depends)"
done

root="$work/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
usr="$root/usr"
expected="bin/make_envmap bin/make_knot bin/make_torus bin/veltrix bin/veltrix-convert bin/veltrix-render
bin/veltrix-thumbnailer
share/applications/veltrix.desktop
share/doc/veltrix/changelog.gz share/doc/veltrix/copyright
share/icons/hicolor/128x128/apps/veltrix.png share/icons/hicolor/256x256/apps/veltrix.png
share/icons/hicolor/48x48/apps/veltrix.png
share/man/man1/make_envmap.1.gz share/man/man1/make_knot.1.gz share/man/man1/make_torus.1.gz
share/man/man1/veltrix-convert.1.gz share/man/man1/veltrix-render.1.gz share/man/man1/veltrix.1.gz
share/man/man1/veltrix-thumbnailer.1.gz
share/mime/packages/veltrix.xml share/thumbnailers/veltrix.thumbnailer
share/veltrix/env09.gif share/veltrix/torus.plg"
(cd "$usr" && find . -type f | sed 's|^\./||' | sort) >"$work/files"
echo "$expected" | tr ' ' '\n' | sort >"$work/expected"
diff "$work/expected" "$work/files" >"$work/files.diff" || fail "files in the package differ: $(cat "$work/files.diff")"
[ "$(find "$root" -mindepth 1 -maxdepth 1)" = "$usr" ] || fail "files outside /usr: $(find "$root" -maxdepth 2)"
cmp -s "$usr/share/veltrix/torus.plg" "$source_dir/assets/torus.plg" || fail "share/veltrix/torus.plg differs"
cmp -s "$usr/share/veltrix/env09.gif" "$source_dir/assets/env09.gif" || fail "share/veltrix/env09.gif differs"
cmp -s "$usr/share/doc/veltrix/copyright" "$source_dir/LICENSE" || fail "the copyright file is not LICENSE"

# The programs from the scratch root.
for prog in $programs; do
    "$usr/bin/$prog" --version >"$work/version" 2>&1 || fail "$prog --version: $(cat "$work/version")"
    [ "$(head -n 1 "$work/version")" = "$prog $version" ] || fail "$prog --version: $(cat "$work/version")"
done
for prog in veltrix veltrix-render; do
    "$usr/bin/$prog" --version | grep -q '^MIT licence: .*Copyright (c) 2026 the Veltrix developers' ||
        fail "$prog --version names no licence"
done
# The installed assets, drawn by the installed renderer, give the frame the
# tree's renderer draws from assets/; the generators write those assets.
args=(--keys 6 --angles "50,0,20")
"$usr/bin/veltrix-render" "$usr/share/veltrix/torus.plg" "$usr/share/veltrix/env09.gif" "${args[@]}" \
    --raw "$work/pkg.raw" --png "$work/pkg.png" || fail "installed veltrix-render failed"
(cd "$source_dir/assets" && "$build_dir/veltrix-render" torus.plg env09.gif "${args[@]}" --raw "$work/tree.raw") ||
    fail "veltrix-render of the tree failed"
[ "$(stat -c %s "$work/pkg.raw")" = 64000 ] || fail "the frame is not 64000 bytes"
cmp -s "$work/pkg.raw" "$work/tree.raw" || fail "the installed renderer draws another frame"
[ "$(od -An -tx1 -j12 -N4 "$work/pkg.png" | tr -d ' ')" = 49484452 ] || fail "--png wrote no PNG"
(cd "$work" && "$usr/bin/make_torus" -o made.plg && "$usr/bin/make_envmap" made.gif) || fail "the generators failed"
cmp -s "$work/made.plg" "$source_dir/assets/torus.plg" || fail "make_torus does not write the default object"
cmp -s "$work/made.gif" "$source_dir/assets/env09.gif" || fail "make_envmap does not write the default map"

# Man pages as installed, one per program.
for prog in $programs; do
    page="$usr/share/man/man1/$prog.1.gz"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/page.txt")
    [ -z "$warnings" ] || fail "man --warnings on the installed $prog.1: $warnings"
    { grep -q "^NAME" "$work/page.txt" && grep -qE "^ +$prog +- " "$work/page.txt"; } || fail "$prog.1 names another program"
done

# Desktop entry and MIME type.
desktop="$usr/share/applications/veltrix.desktop"
{ out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; } || fail "desktop-file-validate: $out"
mime_types='model/x-plg;model/obj;model/stl;model/x-ply;model/x-off;model/gltf+json;model/gltf-binary;model/x-3ds;model/vnd.collada+xml;model/x-fbx;'
for line in 'Exec=veltrix %f' 'Icon=veltrix' 'Terminal=true' "MimeType=$mime_types"; do
    grep -qxF "$line" "$desktop" || fail "the desktop entry has no $line"
done
{ mkdir -p "$work/mime/packages" && cp "$usr/share/mime/packages/veltrix.xml" "$work/mime/packages/" &&
    update-mime-database "$work/mime" >"$work/mime.log" 2>&1; } || fail "update-mime-database: $(cat "$work/mime.log")"
grep -q '^[0-9]*:model/x-plg:\*\.plg$' "$work/mime/globs2" || fail "no *.plg glob: $(cat "$work/mime/globs2")"
grep -q '^model/x-plg text/plain$' "$work/mime/subclasses" || fail "model/x-plg is not text/plain"
for glob in 'model/x-ply:\*\.ply' 'model/x-off:\*\.off' 'model/vnd.collada+xml:\*\.dae' 'model/x-fbx:\*\.fbx' 'model/x-3ds:\*\.3ds'; do
    grep -q "^[0-9]*:$glob\$" "$work/mime/globs2" || fail "no glob $glob: $(cat "$work/mime/globs2")"
done
# The man pages' names keep their ×.
lexgrog "$usr/share/man/man1/veltrix.1.gz" | grep -qF '320 × 200' || fail "lexgrog: $(lexgrog "$usr/share/man/man1/veltrix.1.gz")"

# The thumbnailer entry: a key file (desktop-file-validate checks only
# desktop entries, so its keys are checked here) naming the installed
# program, for the types the desktop entry opens.
entry="$usr/share/thumbnailers/veltrix.thumbnailer"
printf '[Thumbnailer Entry]\nTryExec=veltrix-thumbnailer\nExec=veltrix-thumbnailer -s %%s %%i %%o\nMimeType=%s\n' \
    "$mime_types" | cmp -s - "$entry" || fail "the thumbnailer entry: $(cat "$entry")"
# Each mesh format the command line reads gets a square PNG of the asked
# size; a broken file none, and status 1.
for format in plg off stl stl-ascii obj ply ply-ascii gltf glb 3ds dae fbx fbx-ascii; do
    mesh="$work/knot-$format.${format%-ascii}"
    "$usr/bin/make_knot" --format "$format" "$mesh" >/dev/null 2>&1 || fail "make_knot --format $format"
    rm -f "$work/thumb.png"
    "$usr/bin/veltrix-thumbnailer" -s 128 "$mesh" "$work/thumb.png" 2>"$work/thumb.err" ||
        fail "no thumbnail of $mesh: $(cat "$work/thumb.err")"
    [ "$(od -An -tx1 -j12 -N12 "$work/thumb.png" | tr -d ' \n')" = 494844520000008000000080 ] ||
        fail "the thumbnail of $mesh is no 128 x 128 PNG"
done
head -c 300 "$work/knot-stl.stl" >"$work/broken.stl"
printf 'not a mesh\n' >"$work/broken.obj"
# Declares far more points than it holds: the reader would read on to them.
printf 'ply\nformat ascii 1.0\nelement vertex 20000000\nproperty float x\nproperty float y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n' \
    >"$work/over-declared.ply"
for broken in "$work/broken.stl" "$work/broken.obj" "$work/missing.plg" "$work/over-declared.ply"; do
    rm -f "$work/thumb.png"
    "$usr/bin/veltrix-thumbnailer" -s 128 "$broken" "$work/thumb.png" 2>"$work/thumb.err"
    status=$?
    [ "$status" = 1 ] || fail "a thumbnail of $broken: status $status"
    [ ! -e "$work/thumb.png" ] || fail "a thumbnail of $broken was written"
    [ "$(wc -l <"$work/thumb.err")" = 1 ] || fail "the thumbnailer on $broken said: $(cat "$work/thumb.err")"
done

# Icons: square PNGs of their folder's size, with an alpha channel.
for size in 48 128 256; do
    icon="$usr/share/icons/hicolor/${size}x${size}/apps/veltrix.png"
    ihdr=$(od -An -tx1 -j12 -N14 "$icon" | tr -d ' \n')
    printf -v want '49484452%08x%08x0806' "$size" "$size"
    [ "$ihdr" = "$want" ] || fail "icon $size: header $ihdr, not $want (RGBA, ${size}x${size})"
done

# The viewer from an empty folder, Enter twice: the defaults come from
# share/veltrix beside its bin/. That copy is renamed, so that no other
# installed copy can pass for it. Without a display or terminal the viewer
# ends after loading.
sed -i '1s/^torus /scratch /' "$usr/share/veltrix/torus.plg"
mkdir "$work/empty"
(cd "$work/empty" && printf '\n\n' | env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/veltrix" >"$work/viewer.out" 2>"$work/viewer.err")
grep -qF "Loading object...              scratch has 800 points and 1600 polygons." "$work/viewer.out" ||
    fail "the viewer did not load the installed default object: $(cat "$work/viewer.out" "$work/viewer.err")"
grep -qF "Loading enviroment map..." "$work/viewer.out" || fail "the viewer did not load the map"
# A typed name is never looked up.
(cd "$work/empty" && printf 'torus\n' | env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/veltrix" >"$work/typed.out" 2>&1)
grep -qx "object not found." "$work/typed.out" || fail "a typed torus was found: $(cat "$work/typed.out")"

# cmake --install with a prefix: the same files.
cmake --install "$build_dir" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$work/install.log")"
(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort) >"$work/prefix-files"
diff "$work/expected" "$work/prefix-files" >"$work/prefix.diff" || fail "cmake --install differs: $(cat "$work/prefix.diff")"
echo "ok: $(basename "$deb"): $(wc -l <"$work/expected") files, lintian without errors"
exit 0
