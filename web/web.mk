# The viewer in the browser (included by the Makefile).
#   make web       the core in WebAssembly with the page's backend, into build-web/
#   make web-test  the page in Debian's chromium against native veltrix-render
# Debian's emscripten builds offline from its prebuilt cache: none of its
# ports (SDL2, zlib, libpng, giflib) is used; the import libraries are
# built from Debian's sources by web/web_libs.sh into a cache outside the
# tree. One thread, no SharedArrayBuffer: any static server will do. The
# import worker (web/import_worker.js) runs an instance of the same module.

WEB_BUILD := build-web
# WEB_LIBS_CFLAGS and WEB_LIBS_LDLIBS, written by web/web_libs.sh.
-include $(WEB_BUILD)/web_libs.mk
# emcc's link step needs Debian's acorn module.
WEB_NODE_PATH := $(shell dpkg -L node-acorn 2>/dev/null | grep -m1 '/acorn$$' | xargs -r dirname)
WEB_CXX := NODE_PATH=$(WEB_NODE_PATH) em++

# The core less main, the file outputs (the page downloads its PNGs
# instead), the tools' Ctrl-C and the forked child (the import worker
# stands in for it), plus the page's backend.
WEB_SOURCES := $(filter-out shell/main.cpp shell/screenshot.cpp platform/png_output.cpp platform/atomic_file.cpp \
                            platform/interruption.cpp shell/program_state.cpp sandbox/child_process.cpp \
                            sandbox/forked_child.cpp shell/session_recorder.cpp shell/file_checksum.cpp, \
                 $(wildcard shell/*.cpp core/*.cpp model/*.cpp image/*.cpp render/*.cpp render/modes/*.cpp \
                            render/fast/*.cpp render/fast/modes/*.cpp display/*.cpp platform/*.cpp)) \
               web/platform_web.cpp web/web_main.cpp web/child_process_web.cpp web/null_access.cpp
WEB_VERSION := $(shell sed -n '/^project/s/.*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
WEB_OBJECTS := $(patsubst %.cpp,$(WEB_BUILD)/obj/%.o,$(WEB_SOURCES))
# The same exactness flags as the native build. Extended precision is the
# software x87 format there (core/extended.h); the sine and copper
# tables come from the native build (native_tables.h).
WEB_CXXFLAGS := -std=c++20 -O2 -DNDEBUG -Wall -Wextra -ffp-contract=off -fno-fast-math -msimd128 \
                -fexceptions -DVX_NATIVE_TABLES -DVELTRIX_VERSION='"$(WEB_VERSION)"' \
                -I. -I$(WEB_BUILD)/gen $(WEB_LIBS_CFLAGS) -include web/compat.h -MMD -MP
# Memory: 2 GiB at most, as the native child's budget; an allocation past
# it fails as one (bad_alloc), not as an abort. The stack first, so that
# running over its end traps instead of writing over the data.
WEB_LDFLAGS := -O2 -fexceptions -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB -sABORTING_MALLOC=0 \
               -sTOTAL_STACK=8MB -Wl,--stack-first -sENVIRONMENT=web,worker \
               -sEXPORTED_FUNCTIONS=_main,_malloc,_free \
               -sEXPORTED_RUNTIME_METHODS=FS,HEAPU8,HEAP16,stringToUTF8,lengthBytesUTF8,UTF8ToString \
               --preload-file assets/torus.plg@/torus.plg --preload-file assets/env09.gif@/env09.gif

web: deps-test build
	@command -v em++ >/dev/null || { echo "make web: em++ not found (Debian package emscripten)"; exit 1; }
	@mkdir -p $(WEB_BUILD)
	@web/web_libs.sh $(WEB_BUILD)/web_libs.mk
	@$(MAKE) --no-print-directory web-files

.PHONY: web-files
web-files: $(WEB_BUILD)/veltrix.js $(WEB_BUILD)/index.html $(WEB_BUILD)/import_worker.js

# Only the layers it needs, from the native build.
WEB_NATIVE_LAYERS := $(BUILD)/libveltrix_render.a $(BUILD)/libveltrix_display.a $(BUILD)/libveltrix_platform.a \
                     $(BUILD)/libveltrix_core.a
$(WEB_BUILD)/gen/native_tables.h: web/make_native_tables.cpp $(WEB_NATIVE_LAYERS)
	@mkdir -p $(@D)
	$(CXX) -std=c++20 -O2 -DNDEBUG -ffp-contract=off -I. $< $(WEB_NATIVE_LAYERS) -lpng -o $(WEB_BUILD)/gen/make_native_tables
	$(WEB_BUILD)/gen/make_native_tables $@.new
	@cmp -s $@.new $@ && rm $@.new || mv $@.new $@

$(WEB_BUILD)/obj/%.o: %.cpp | $(WEB_BUILD)/gen/native_tables.h
	@mkdir -p $(@D)
	@echo "em++ $<"
	@$(WEB_CXX) $(WEB_CXXFLAGS) -c $< -o $@

$(WEB_BUILD)/obj/render/render_frame.o $(WEB_BUILD)/obj/display/palettes.o: $(WEB_BUILD)/gen/native_tables.h

$(WEB_BUILD)/veltrix.js: $(WEB_OBJECTS) assets/torus.plg assets/env09.gif $(WEB_BUILD)/web_libs.mk
	$(WEB_CXX) $(WEB_LDFLAGS) $(WEB_OBJECTS) $(WEB_LIBS_LDLIBS) -o $@

$(WEB_BUILD)/import_worker.js: web/import_worker.js
	@mkdir -p $(@D)
	cp $< $@

$(WEB_BUILD)/index.html: web/index.html
	@mkdir -p $(@D)
	cp $< $@

-include $(WEB_OBJECTS:.o=.d)

# playwright-core from npm (no browser download) drives Debian's chromium.
WEB_NPM := $(WEB_BUILD)/npm
$(WEB_NPM)/node_modules/.installed: web/test/package.json web/test/package-lock.json
	@mkdir -p $(WEB_NPM)
	cp web/test/package.json web/test/package-lock.json $(WEB_NPM)/
	cd $(WEB_NPM) && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent
	@touch $@

# WEB_SCREENSHOT=docs/web-page.png also saves the page as the test sees it;
# WEB_SHOTS=DIR keeps its pictures at 1280 x 800 and 390 x 844 there.
web-test: web $(WEB_NPM)/node_modules/.installed
	NODE_PATH=$(abspath $(WEB_NPM))/node_modules CHROMIUM="$$(command -v chromium)" \
	  node web/test/web_page_test.cjs --web $(WEB_BUILD) --build $(BUILD) --assets assets \
	  $(if $(WEB_SCREENSHOT),--screenshot $(WEB_SCREENSHOT)) $(if $(WEB_SHOTS),--shots $(WEB_SHOTS))
	NODE_PATH=$(abspath $(WEB_NPM))/node_modules CHROMIUM="$$(command -v chromium)" \
	  node web/test/video_playback_test.cjs --build $(BUILD) --assets assets

.PHONY: clean-web
clean: clean-web
clean-web:
	rm -rf $(WEB_BUILD)
