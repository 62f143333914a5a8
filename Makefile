# Veltrix: `make run` and `make test` on a fresh Debian machine.
# What building and running the viewer needs (make run, make build).
PACKAGES := cmake g++ pkg-config libsdl2-dev libsdl2-ttf-dev fonts-dejavu-core libx11-dev libgif-dev libpng-dev zlib1g-dev \
            libcli11-dev libassimp-dev libimagequant-dev libmeshoptimizer-dev libstb-dev libwebp-dev \
            libavcodec-dev libavformat-dev libavutil-dev nettle-dev
# Packaging and its checks (make deb, tests/e2e/package.sh).
DEB_PACKAGES := dpkg-dev file lintian desktop-file-utils man-db shared-mime-info
# The rest of make test: the test frameworks, clang for the fuzz build, the X
# tools the end-to-end scripts drive, ffmpeg (ffprobe) to read the videos
# back, the page's compiler and browser (and draco_transcoder for its
# compressed glTF), the packaging tools, shellcheck.
TEST_PACKAGES := clang libclang-rt-14-dev libgtest-dev libbenchmark-dev xvfb xdotool x11-apps x11-utils imagemagick ffmpeg \
                 emscripten chromium nodejs draco $(if $(shell command -v npm),,npm) shellcheck $(DEB_PACKAGES)
BUILD := build
ASAN_BUILD := build-asan
JOBS := $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# No "Entering directory" lines from the make that cmake --build runs.
MAKEFLAGS += --no-print-directory

.PHONY: all deps deps-test configure build build-test deb asan fuzz-build fuzz run test shellcheck bench bench-peer bench-video gallery clean \
        web web-test soak test-arm64

all: build

# Installs the packages of the list that dpkg says are missing; updates the
# lists once.
define install_missing
	@missing=""; for p in $(1); do dpkg-query -W -f='$${db:Status-Abbrev}\n' $$p 2>/dev/null | grep -q '^ii' || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

deps-test:
	$(call install_missing,$(PACKAGES) $(TEST_PACKAGES))

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

asan: deps-test
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELTRIX_SANITIZE=ON -DVELTRIX_TESTS=ON -DVELTRIX_BENCH=OFF \
	  -DVELTRIX_WERROR=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
fuzz-build: deps-test
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
	  -DVELTRIX_FUZZ=ON -DVELTRIX_TESTS=OFF -DVELTRIX_BENCH=OFF -DVELTRIX_WERROR=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS (60 by default); any finding fails.
fuzz: fuzz-build
	bash tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Only the viewer: the assets it loads are in assets/.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target veltrix
	@cd assets && ../$(BUILD)/veltrix

# A Debian package from a Release tree of its own, configured for /usr (the
# viewer's fallback folder for its defaults is built in): $(DEB_BUILD)/*.deb.
DEB_BUILD := build-deb
deb: deps
	$(call install_missing,$(DEB_PACKAGES))
	@cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DVELTRIX_TESTS=OFF -DVELTRIX_BENCH=OFF >/dev/null
	@cmake --build $(DEB_BUILD) -j $(JOBS)
	@cd $(DEB_BUILD) && cpack -G DEB

# The Release tree with the tests and veltrix-bench, warnings as errors, as
# make test builds it (make build and make run keep what it set).
build-test: deps-test
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVELTRIX_TESTS=ON -DVELTRIX_BENCH=ON -DVELTRIX_WERROR=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Every shell script of the tests, tools and page, as shellcheck sees it
# (.shellcheckrc follows the sourced helpers).
SHELL_SCRIPTS = $(wildcard tests/e2e/*.sh tests/e2e/*.bash tests/fuzz/*.sh tests/soak/*.sh tools/*.sh web/*.sh)
shellcheck: deps-test
	shellcheck $(SHELL_SCRIPTS)

test: shellcheck build-test asan fuzz-build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)
	@if [ -f tests/fuzz/run_fuzz.sh ]; then bash tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) 10; fi
	@if command -v em++ >/dev/null && command -v chromium >/dev/null; then $(MAKE) --no-print-directory web-test; \
	  else echo "web-test skipped: emscripten or chromium is not installed"; fi

# The core, the headless backend, the tools and the unit tests cross-built
# for arm64, the fast path included (its NEON backend: the plain-against-
# fast test runs there too), and run under qemu-user; no e2e scripts, no
# fuzzing. Not part of test. Installs Debian's cross compiler, qemu and the
# :arm64 libraries that are missing.
ARM64_BUILD := build-arm64
ARM64_PACKAGES := cmake g++-aarch64-linux-gnu qemu-user libcli11-dev \
                  libc6:arm64 libstdc++6:arm64 libgtest-dev:arm64 libpng-dev:arm64 libgif-dev:arm64 \
                  libassimp-dev:arm64 libimagequant-dev:arm64 libmeshoptimizer-dev:arm64 libstb-dev:arm64 \
                  libwebp-dev:arm64 libavcodec-dev:arm64 libavformat-dev:arm64 libavutil-dev:arm64 nettle-dev:arm64
test-arm64:
	@missing=""; for p in $(ARM64_PACKAGES); do dpkg-query -W -f='$${db:Status-Abbrev}\n' $$p 2>/dev/null | grep -q '^ii' || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  { dpkg --print-foreign-architectures | grep -qx arm64 || $(SUDO) dpkg --add-architecture arm64; } && \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi
	@cmake -S . -B $(ARM64_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/aarch64-linux-gnu.cmake) \
	  -DCMAKE_BUILD_TYPE=Release -DVELTRIX_VIEWER=OFF -DVELTRIX_TESTS=ON -DVELTRIX_BENCH=OFF \
	  -DVELTRIX_FAST_PATH=ON >/dev/null
	@cmake --build $(ARM64_BUILD) -j $(JOBS)
	cd $(ARM64_BUILD) && ctest --output-on-failure -j $(JOBS) -E '^e2e_'

# The ten ways of drawing of the default torus, and a turntable, into docs/
# (committed; the README shows them). The turntable's spin brings
# every angle back to its start after 120 frames, so the loop is seamless.
GALLERY_ANGLES := 50,0,20
GALLERY_MODES := 1:dots 2:wireframe 3:smooth-wireframe 4:flat 5:gouraud 6:phong \
                 7:envmap 8:envmap-bilinear 9:texture 0:texture-bilinear
gallery: build
	@mkdir -p docs
	@cd assets && for m in $(GALLERY_MODES); do \
	  key=$${m%%:*}; name=$${m#*:}; \
	  ../$(BUILD)/veltrix-render torus.plg env09.gif --keys $$key --angles $(GALLERY_ANGLES) --scale 2 \
	    --png ../docs/mode-$$key-$$name.png || exit 1; \
	done
	@./$(BUILD)/make_knot /tmp/veltrix-gallery-knot.glb --segments 600 --sides 16 >/dev/null && \
	  for m in 6:phong 9:texture; do \
	    ./$(BUILD)/veltrix-render /tmp/veltrix-gallery-knot.glb assets/env09.gif --keys $${m%%:*} --angles 60,0,20 \
	      --scale 2 --png docs/knot-$${m#*:}.png || exit 1; \
	  done; rm -f /tmp/veltrix-gallery-knot.glb
	@cd assets && ../$(BUILD)/veltrix-render torus.plg env09.gif --keys 7 --angles $(GALLERY_ANGLES) \
	  --turntable 120 --spin 3,6,3 --delay 4 --gif ../docs/turntable.gif
	@ls -l docs

# Every benchmark of veltrix-bench on the Release build; BENCH_ARGS go to it
# (for instance BENCH_ARGS=--benchmark_filter=phong).
bench: build-test
	./$(BUILD)/veltrix-bench $(BENCH_ARGS)

# Veltrix beside the OSMesa peer (../shared/peers/), one core and all cores,
# into docs/performance.md's table; ROUNDS (9), PEER_DIR and PEER_BUILD
# override, and tools/bench_peer.sh lists the rest.
bench-peer: deps-test
	BUILD_DIR=$(abspath $(BUILD)) bash tools/bench_peer.sh

# veltrix-render --video: a 3,000-frame MP4 at scale 4, and the size of 30
# seconds of it, medians of ROUNDS (5) rounds; tools/bench_video.sh says more.
bench-video: build
	BUILD_DIR=$(abspath $(BUILD)) bash tools/bench_video.sh

# The window under Xvfb with random input, SOAK_SECONDS (600) in the plain
# build, then SOAK_ASAN_SECONDS (300) in the sanitizer build; SOAK_SEED
# repeats a run's input. Not part of test: it takes a quarter of an hour.
soak: build-test asan
	bash tests/soak/soak.sh $(BUILD) $(ASAN_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(DEB_BUILD) $(ARM64_BUILD) build-web

include web/web.mk
