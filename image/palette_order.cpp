// The order is a seriation: colours are the nodes of a graph, joined by
// how often they touch in the picture and by how alike they look (in
// OKLab, where equal steps look about equally large), and sorted along the
// graph's Fiedler vector, the smoothest non-constant function on it, which
// puts strongly joined colours at nearby places.
#include "image/palette_order.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace vx {
namespace {

using Lab = std::array<double, 3>;

constexpr double kLookAlike = 1.0;      // weight of looking alike against touching once
constexpr double kAlikeWithin = 0.03;   // OKLab distance at which looking alike fades
constexpr int kFiedlerSteps = 3000;
constexpr int kSmoothingSweeps = 20;
constexpr double kDetourWeight = 0.6;   // a blend's detour against the texel's own colour

double Linear(uint8_t c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

Lab OkLab(const uint8_t* c) {
    const double r = Linear(c[0]), g = Linear(c[1]), b = Linear(c[2]);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

std::vector<Lab> OkLabs(const std::vector<uint8_t>& rgb) {
    std::vector<Lab> lab;
    for (size_t k = 0; k + 2 < rgb.size(); k += 3) lab.push_back(OkLab(&rgb[k]));
    return lab;
}

double Distance(const Lab& a, const Lab& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

int Darkest(const std::vector<uint8_t>& rgb) {
    const auto luminance = [&rgb](size_t k) { return 299 * rgb[3 * k] + 587 * rgb[3 * k + 1] + 114 * rgb[3 * k + 2]; };
    size_t darkest = 0;
    for (size_t k = 1; k < rgb.size() / 3; ++k)
        if (luminance(k) < luminance(darkest)) darkest = k;
    return static_cast<int>(darkest);
}

// The eigenvector of the graph Laplacian L = D - A for its second smallest
// eigenvalue: power steps with cI - L, kept orthogonal to the constant
// vector (the smallest's), from a start along lightness.
std::vector<double> Fiedler(const std::vector<double>& a, const std::vector<Lab>& lab) {
    const size_t n = lab.size();
    std::vector<double> degree(n, 0.0);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) degree[i] += a[i * n + j];
    const double shift = 2 * *std::max_element(degree.begin(), degree.end());
    std::vector<double> v(n), next(n);
    for (size_t i = 0; i < n; ++i) v[i] = lab[i][0] - 0.5 + 1e-3 * static_cast<double>(i) / n;
    for (int step = 0; step < kFiedlerSteps; ++step) {
        double mean = 0, norm = 0;
        for (double t : v) mean += t;
        mean /= static_cast<double>(n);
        for (double& t : v) norm += (t - mean) * (t - mean);
        norm = std::sqrt(norm);
        if (norm == 0) break;
        for (double& t : v) t = (t - mean) / norm;
        for (size_t i = 0; i < n; ++i) {
            double lv = degree[i] * v[i];
            for (size_t j = 0; j < n; ++j) lv -= a[i * n + j] * v[j];
            next[i] = shift * v[i] - lv;
        }
        v.swap(next);
    }
    return v;
}

// How much worse a blend from index a to index b looks than the straight
// blend of the two colours: a bilinear pixel between texels a and b shows
// one of the colours whose index lies between, so the cost is the mean,
// over those, of the detour from a through it to b.
class Detour {
public:
    explicit Detour(const std::vector<Lab>& lab) : n_(lab.size()), cost_(n_ * n_, 0.0) {
        for (size_t a = 0; a < n_; ++a)
            for (size_t b = a + 1; b < n_; ++b) {
                double sum = 0;
                for (size_t k = a + 1; k < b; ++k) sum += Distance(lab[a], lab[k]) + Distance(lab[k], lab[b]);
                if (b - a > 1)
                    cost_[a * n_ + b] = cost_[b * n_ + a] =
                        sum / static_cast<double>(b - a - 1) - Distance(lab[a], lab[b]);
            }
    }
    double operator()(int a, int b) const { return cost_[static_cast<size_t>(a) * n_ + b]; }

private:
    size_t n_;
    std::vector<double> cost_;
};

}  // namespace

std::vector<int> NeighbourOrder(const std::vector<uint8_t>& rgb, const uint8_t* index, int side) {
    const std::vector<Lab> lab = OkLabs(rgb);
    const size_t n = lab.size();
    if (n == 0) return {};
    std::vector<double> a(n * n, 0.0);
    const auto touch = [&](uint8_t p, uint8_t q) {
        if (p == q || p >= n || q >= n) return;
        a[p * n + q] += 1;
        a[q * n + p] += 1;
    };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            if (x + 1 < side) touch(index[x + side * y], index[x + 1 + side * y]);
            if (y + 1 < side) touch(index[x + side * y], index[x + side * (y + 1)]);
        }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            const double d = Distance(lab[i], lab[j]) / kAlikeWithin;
            if (i != j) a[i * n + j] += kLookAlike * std::exp(-d * d);
        }
    const std::vector<double> fiedler = Fiedler(a, lab);
    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&fiedler](int x, int y) { return fiedler[x] < fiedler[y]; });
    // The darker end first, then the darkest colour moved to the front.
    const size_t quarter = std::max<size_t>(1, n / 4);
    double front = 0, back = 0;
    for (size_t k = 0; k < quarter; ++k) {
        front += lab[order[k]][0];
        back += lab[order[n - 1 - k]][0];
    }
    if (back < front) std::reverse(order.begin(), order.end());
    const int darkest = Darkest(rgb);
    order.erase(std::find(order.begin(), order.end(), darkest));
    order.insert(order.begin(), darkest);
    return order;
}

void SmoothIndices(const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& target, int side,
                   uint8_t* index) {
    const std::vector<Lab> lab = OkLabs(rgb), want = OkLabs(target);
    const int n = static_cast<int>(lab.size());
    if (n < 2 || want.size() < static_cast<size_t>(side) * side) return;
    const Detour detour(lab);
    // Iterated conditional modes: each texel in turn takes the index of
    // least cost given its neighbours, until none changes.
    for (int sweep = 0; sweep < kSmoothingSweeps; ++sweep) {
        bool changed = false;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const int t = x + side * y;
                int neighbours[4], count = 0;
                if (x > 0) neighbours[count++] = index[t - 1];
                if (x + 1 < side) neighbours[count++] = index[t + 1];
                if (y > 0) neighbours[count++] = index[t - side];
                if (y + 1 < side) neighbours[count++] = index[t + side];
                const auto cost = [&](int k) {
                    double c = Distance(want[t], lab[k]);
                    for (int m = 0; m < count; ++m) c += kDetourWeight * detour(k, neighbours[m]);
                    return c;
                };
                int best = std::min<int>(index[t], n - 1);
                double best_cost = cost(best);
                for (int k = 0; k < n; ++k)
                    if (const double c = cost(k); c < best_cost - 1e-12) {
                        best = k;
                        best_cost = c;
                    }
                if (best != index[t]) {
                    index[t] = static_cast<uint8_t>(best);
                    changed = true;
                }
            }
        if (!changed) break;
    }
}

}  // namespace vx
