# Veltrix: `make run` and `make test` on a fresh Debian machine.
PACKAGES := cmake g++ clang libclang-rt-14-dev pkg-config libsdl2-dev libsdl2-ttf-dev fonts-dejavu-core libx11-dev libgif-dev libpng-dev libcli11-dev \
            libgtest-dev libbenchmark-dev xvfb xdotool x11-apps x11-utils imagemagick
BUILD := build
ASAN_BUILD := build-asan
JOBS := $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build asan fuzz-build fuzz run test bench bench-peer gallery clean

all: build

# Install only the packages that dpkg says are missing; update the lists once.
deps:
	@missing=""; for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELTRIX_SANITIZE=ON -DVELTRIX_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
fuzz-build: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
	  -DVELTRIX_FUZZ=ON -DVELTRIX_TESTS=OFF -DVELTRIX_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS (60 by default); any finding fails.
fuzz: fuzz-build
	bash tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

run: build
	cd assets && ../$(BUILD)/veltrix

test: build asan fuzz-build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)
	@if [ -f tests/fuzz/run_fuzz.sh ]; then bash tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) 10; fi

# The ten ways of drawing of the default torus, and a turntable, into docs/
# (committed; the README's gallery shows them). The turntable's spin brings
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
	@cd assets && ../$(BUILD)/veltrix-render torus.plg env09.gif --keys 7 --angles $(GALLERY_ANGLES) \
	  --turntable 120 --spin 3,6,3 --delay 4 --gif ../docs/turntable.gif
	@ls -l docs

# Every benchmark of veltrix-bench on the Release build; BENCH_ARGS go to it
# (for instance BENCH_ARGS=--benchmark_filter=phong).
bench: build
	./$(BUILD)/veltrix-bench $(BENCH_ARGS)

# Veltrix beside the OSMesa peer (../shared/peers/), one core and all cores,
# into README.md's Performance table; ROUNDS (9), PEER_DIR and PEER_BUILD
# override, and tools/bench_peer.sh lists the rest.
bench-peer: deps
	BUILD_DIR=$(abspath $(BUILD)) bash tools/bench_peer.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
