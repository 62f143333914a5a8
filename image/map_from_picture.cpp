// A picture made into a map. Scaling is separable, each axis on its own
// (one may shrink while the other grows), in plain sRGB values: the old
// maps were painted and shown in those, and a 64-texel map gains little
// from linear light. Alpha is composited over black first.
#include "image/map_from_picture.h"

#include <dlfcn.h>
#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/scene_state.h"
#include "image/palette_order.h"

namespace vx {
namespace {

constexpr int kSide = 64;

// One source pixel's share of an output texel along an axis.
struct Tap {
    int at;
    double weight;
};

// For each of the 64 texels along an axis of `source` pixels, its taps.
// Shrinking: the box the texel covers, each pixel weighted by the share of
// it inside the box. Growing (or the same size): bilinear between the two
// nearest pixel centres, clamped at the edges.
std::vector<std::vector<Tap>> AxisTaps(int source) {
    std::vector<std::vector<Tap>> taps(kSide);
    const double scale = static_cast<double>(source) / kSide;
    for (int o = 0; o < kSide; ++o) {
        if (source > kSide) {
            const double lo = o * scale, hi = (o + 1) * scale;
            const int last = std::min(source - 1, static_cast<int>(std::ceil(hi)) - 1);
            for (int p = static_cast<int>(std::floor(lo)); p <= last; ++p) {
                const double cover = std::min(hi, p + 1.0) - std::max(lo, static_cast<double>(p));
                if (cover > 0) taps[o].push_back({p, cover / scale});
            }
        } else {
            const double x = std::clamp((o + 0.5) * scale - 0.5, 0.0, source - 1.0);
            const int p0 = static_cast<int>(std::floor(x));
            const int p1 = std::min(p0 + 1, source - 1);
            const double f = x - p0;
            taps[o].push_back({p0, 1.0 - f});
            if (f > 0) taps[o].push_back({p1, f});
        }
    }
    return taps;
}

uint8_t ToByte(double v) { return static_cast<uint8_t>(std::floor(std::clamp(v, 0.0, 255.0) + 0.5)); }

// 64 x 64 RGBA, opaque.
std::vector<uint8_t> Scaled(const Picture& picture) {
    const int w = picture.width, h = picture.height;
    const auto across = AxisTaps(w), down = AxisTaps(h);
    // Across first: 64 x h RGB, composited over black.
    std::vector<double> rows(static_cast<size_t>(kSide) * h * 3, 0.0);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = picture.rgba.data() + 4 * static_cast<size_t>(w) * y;
        for (int o = 0; o < kSide; ++o) {
            double* out = &rows[3 * (static_cast<size_t>(kSide) * y + o)];
            for (const Tap& t : across[o]) {
                const uint8_t* px = src + 4 * t.at;
                const double k = t.weight * px[3] / 255.0;
                for (int c = 0; c < 3; ++c) out[c] += k * px[c];
            }
        }
    }
    std::vector<uint8_t> rgba(4 * kSide * kSide);
    for (int j = 0; j < kSide; ++j) {
        for (int i = 0; i < kSide; ++i) {
            double sum[3] = {0, 0, 0};
            for (const Tap& t : down[j]) {
                const double* in = &rows[3 * (static_cast<size_t>(kSide) * t.at + i)];
                for (int c = 0; c < 3; ++c) sum[c] += t.weight * in[c];
            }
            uint8_t* out = &rgba[4 * (i + kSide * j)];
            for (int c = 0; c < 3; ++c) out[c] = ToByte(sum[c]);
            out[3] = 255;
        }
    }
    return rgba;
}

// libimagequant splits its k-means sums among OpenMP threads, so the
// palette could differ in its last bits from one machine's thread count to
// another's. One thread on this thread while it works gives the same bytes
// everywhere; the library may be built without OpenMP, hence the look-up.
class OneOpenMpThread {
public:
#ifdef __EMSCRIPTEN__
    // The page's build of the library has no OpenMP (nor dynamic linking).
    OneOpenMpThread() : set_(nullptr), get_(nullptr) {
#else
    OneOpenMpThread()
        : set_(reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))),
          get_(reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "omp_get_max_threads"))) {
#endif
        if (set_ && get_) {
            previous_ = get_();
            set_(1);
        }
    }
    ~OneOpenMpThread() {
        if (set_ && get_) set_(previous_);
    }
    OneOpenMpThread(const OneOpenMpThread&) = delete;
    OneOpenMpThread& operator=(const OneOpenMpThread&) = delete;

private:
    void (*set_)(int);
    int (*get_)();
    int previous_ = 1;
};

template <class T, void (*Free)(T*)>
struct LiqFree {
    void operator()(T* p) const { Free(p); }
};
using LiqAttr = std::unique_ptr<liq_attr, LiqFree<liq_attr, liq_attr_destroy>>;
using LiqImage = std::unique_ptr<liq_image, LiqFree<liq_image, liq_image_destroy>>;
using LiqResult = std::unique_ptr<liq_result, LiqFree<liq_result, liq_result_destroy>>;

[[noreturn]] void QuantizeFailed() { throw std::runtime_error("libimagequant cannot reduce the map's colours"); }

// The texels' indices into the returned colours (3 bytes each).
std::vector<uint8_t> Quantize(std::vector<uint8_t>& rgba, int colours, bool dither,
                              std::array<uint8_t, kSide * kSide>& index) {
    const OneOpenMpThread one_thread;
    const LiqAttr attr(liq_attr_create());
    if (!attr || liq_set_max_colors(attr.get(), colours) != LIQ_OK || liq_set_quality(attr.get(), 0, 100) != LIQ_OK)
        QuantizeFailed();
    const LiqImage image(liq_image_create_rgba(attr.get(), rgba.data(), kSide, kSide, 0));
    if (!image) QuantizeFailed();
    liq_result* raw = nullptr;
    if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK || !raw) QuantizeFailed();
    const LiqResult result(raw);
    if (liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f) != LIQ_OK ||
        liq_write_remapped_image(result.get(), image.get(), index.data(), index.size()) != LIQ_OK)
        QuantizeFailed();
    const liq_palette* palette = liq_get_palette(result.get());
    if (!palette) QuantizeFailed();
    std::vector<uint8_t> rgb;
    for (unsigned k = 0; k < std::min(palette->count, 256u); ++k)
        rgb.insert(rgb.end(), {palette->entries[k].r, palette->entries[k].g, palette->entries[k].b});
    return rgb;
}

}  // namespace

MapPicture ReduceToMap(const Picture& picture, bool dither) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() != 4 * static_cast<size_t>(picture.width) * picture.height)
        throw std::invalid_argument("ReduceToMap: the picture's size and pixels do not agree");
    std::vector<uint8_t> rgba = Scaled(picture);

    // Black is always a colour, so that the background stays black
    // whatever the picture's darkest colour is: added when there is room,
    // else the picture is reduced to 255 colours first.
    MapPicture map;
    std::vector<uint8_t> colours = Quantize(rgba, 256, dither, map.index);
    const auto has_black = [&colours] {
        for (size_t k = 0; k < colours.size(); k += 3)
            if ((colours[k] | colours[k + 1] | colours[k + 2]) == 0) return true;
        return false;
    };
    if (!has_black() && colours.size() == 3 * 256) colours = Quantize(rgba, 255, dither, map.index);
    if (!has_black()) colours.insert(colours.end(), {0, 0, 0});
    const int count = static_cast<int>(colours.size() / 3);

    // Neighbouring indices get neighbouring colours, black (the darkest)
    // first: colour 0 is the mapping modes' background.
    const std::vector<int> order = NeighbourOrder(colours, map.index.data(), kSide);
    std::array<uint8_t, 256> index_of{};
    for (int k = 0; k < count; ++k) {
        index_of[order[k]] = static_cast<uint8_t>(k);
        for (int c = 0; c < 3; ++c) map.rgb[3 * k + c] = colours[3 * order[k] + c];
    }
    for (uint8_t& v : map.index) v = index_of[v];

    // A picture of 256 colours or fewer keeps them exactly, and a dithered
    // one its pattern; others may trade a little of a texel's colour for
    // smoother blends with its neighbours.
    std::vector<uint8_t> target;
    bool exact = true;
    for (int t = 0; t < kSide * kSide; ++t)
        for (int c = 0; c < 3; ++c) {
            target.push_back(rgba[4 * t + c]);
            exact = exact && rgba[4 * t + c] == map.rgb[3 * map.index[t] + c];
        }
    if (!exact && !dither)
        SmoothIndices(std::vector<uint8_t>(map.rgb.begin(), map.rgb.begin() + 3 * count), target, kSide,
                      map.index.data());
    return map;
}

void InstallMap(const MapPicture& map) { InstallMap(map, scene.map_image, scene.map_palette); }

void InstallMap(const MapPicture& map, Table<uint8_t>& image, Table<uint8_t>& palette) {
    if (image.size() != static_cast<size_t>(kMapBytes)) image.Create(kMapBytes);
    if (palette.size() != static_cast<size_t>(kMapPaletteBytes)) palette.Create(kMapPaletteBytes);
    for (int j = 0; j < kMapSide; ++j)
        for (int i = 0; i < kMapSide; ++i)
            image[i + kMapSide * j] = map.index[std::min(i, kSide - 1) + kSide * std::min(j, kSide - 1)];
    palette[0] = 0;
    for (int k = 0; k < 768; ++k) palette[k + 1] = static_cast<uint8_t>(map.rgb[k] / 4);
}

}  // namespace vx
