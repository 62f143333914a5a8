#!/usr/bin/env bash
# Writes the seed corpus of the mesh_import fuzz target afresh. Each seed is
# one selector byte, the format (0 .obj, 1 .stl, 2 .ply, 3 .off, 4 .gltf,
# 5 .glb, 6 .3ds, 7 .dae, 8 .fbx), then the file: a small knot and a cube
# from make_knot in every format, and a few meshes by hand (quads,
# pentagons, negative and slashed OBJ indices, a repeated point, a
# degenerate triangle). The Collada and FBX files carry the time they were
# written, so a new run changes them.
# Usage: make_mesh_seeds.sh BUILD_DIR  (a build tree with make_knot)
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
knot="$1/make_knot"
[ -x "$knot" ] || { echo "seeds: no $knot (build the make_knot target)" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
out="$here/corpus/mesh_import"
work=$(mktemp -d /tmp/veltrix-mesh-seeds.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out"/*

# seed NAME SELECTOR FILE
seed() {
    { printf '%b' "\\0$(printf '%03o' "$2")"; cat "$3"; } >"$out/$1.bin"
}

# made FORMAT SELECTOR NAME MAKE_KNOT_ARGUMENTS...
made() {
    local format=$1 selector=$2 name=$3
    shift 3
    "$knot" "$work/$name" --format "$format" "$@"
    seed "$name" "$selector" "$work/$name"
}

small=(--segments 7 --sides 3)
made obj 0 obj_knot_7x3 "${small[@]}"
made obj 0 obj_cube --cube
made stl 1 stl_knot_7x3 "${small[@]}"
made stl 1 stl_cube --cube
made stl-ascii 1 stl_ascii_cube --cube
made ply 2 ply_knot_7x3 "${small[@]}"
made ply-ascii 2 ply_ascii_cube --cube
made off 3 off_knot_7x3 "${small[@]}"
made off 3 off_cube --cube
made gltf 4 gltf_knot_7x3 "${small[@]}"
made gltf 4 gltf_cube --cube
made glb 5 glb_knot_7x3 "${small[@]}"
made glb 5 glb_cube --cube
made 3ds 6 3ds_knot_7x3 "${small[@]}"
made 3ds 6 3ds_cube --cube
made dae 7 dae_knot_7x3 "${small[@]}"
made dae 7 dae_cube --cube
# FBX has no small files: some 15 KB (binary) and 9 KB (text) of fixed
# definitions around even a cube.
made fbx 8 fbx_cube --cube
made fbx-ascii 8 fbx_ascii_cube --cube

# A pentagonal prism, y up, counter-clockwise seen from outside: pentagon
# caps, quad sides; the top cap by negative numbers, two sides with
# texture and normal numbers.
cat >"$work/prism.obj" <<'EOF'
# pentagonal prism
mtllib none.mtl
o prism
v 1 0 0
v 0.309017 0 0.951057
v -0.809017 0 0.587785
v -0.809017 0 -0.587785
v 0.309017 0 -0.951057
v 1 1 0
v 0.309017 1 0.951057
v -0.809017 1 0.587785
v -0.809017 1 -0.587785
v 0.309017 1 -0.951057
vt 0 0
vt 1 0
vt 1 1
vt 0 1
vn 0 1 0
g caps
usemtl none
s off
f 1 2 3 4 5
f -1 -2 -3 -4 -5
g sides
s 1
f 1/1 6/4 7/3 2/2
f 2/1/1 7/4/1 8/3/1 3/2/1
f 3//1 8//1 9//1 4//1
f 4 9 10 5
f 5 10 6 1
EOF
seed obj_prism_polygons 0 "$work/prism.obj"

# A square twice over: a repeated point, a degenerate triangle, a line and
# a point, which the importer drops.
cat >"$work/square.obj" <<'EOF'
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 1 1 0
f 1 2 3
f 3 4 1
f 1 2 2
f 5 4 1
l 1 3
p 2
EOF
seed obj_square_repeats 0 "$work/square.obj"

cat >"$work/prism.ply" <<'EOF'
ply
format ascii 1.0
comment pentagonal prism, quads and pentagons, coloured points
element vertex 10
property float x
property float y
property float z
property uchar red
property uchar green
property uchar blue
element face 7
property list uchar int vertex_indices
end_header
1 0 0 255 0 0
0.309017 0 0.951057 0 255 0
-0.809017 0 0.587785 0 0 255
-0.809017 0 -0.587785 255 255 0
0.309017 0 -0.951057 0 255 255
1 1 0 255 0 255
0.309017 1 0.951057 255 255 255
-0.809017 1 0.587785 128 128 128
-0.809017 1 -0.587785 64 64 64
0.309017 1 -0.951057 0 0 0
5 0 1 2 3 4
5 9 8 7 6 5
4 0 5 6 1
4 1 6 7 2
4 2 7 8 3
4 3 8 9 4
4 4 9 5 0
EOF
seed ply_ascii_prism_polygons 2 "$work/prism.ply"

cat >"$work/cube.off" <<'EOF'
OFF
# a cube of quads
8 6 12
-1 -1 -1
1 -1 -1
1 1 -1
-1 1 -1
-1 -1 1
1 -1 1
1 1 1
-1 1 1
4 0 3 2 1
4 4 5 6 7
4 0 1 5 4
4 2 3 7 6
4 0 4 7 3
4 1 2 6 5
EOF
seed off_cube_quads 3 "$work/cube.off"

echo "seeds: $(find "$out" -mindepth 1 -maxdepth 1 -name '[!.]*' | wc -l) files in $out"
