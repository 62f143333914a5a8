// Extended precision in software, for targets whose long double is not the
// x87 format (WebAssembly's is binary128): the x87 80-bit layout (64-bit
// significand with its explicit integer bit, 15-bit exponent), every
// operation rounded once to nearest, ties to even, as the x87 unit does at
// full precision, subnormals and NaN rules included. tests/extended_test.cpp
// holds it against the real unit, bit for bit.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vx {

class Extended {
public:
    using u128 = unsigned __int128;

    uint64_t mant = 0;  // bit 63 is the integer bit (set for normal numbers)
    uint16_t se = 0;    // sign in bit 15, biased exponent below

    constexpr Extended() = default;
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    Extended(T v) {
        if constexpr (std::is_signed_v<T>) {
            const bool negative = v < 0;
            const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            *this = Round(negative, 0, magnitude, false);
        } else {
            *this = Round(false, 0, static_cast<uint64_t>(v), false);
        }
    }
    Extended(float v) {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        FromBinary(b >> 31, (b >> 23) & 0xFF, b & 0x7FFFFF, 23, 0xFF, 150, 149);
    }
    Extended(double v) {
        uint64_t b;
        std::memcpy(&b, &v, 8);
        FromBinary(b >> 63, (b >> 52) & 0x7FF, b & 0xFFFFFFFFFFFFFull, 52, 0x7FF, 1075, 1074);
    }
    Extended(long double v) {
        if constexpr (LDBL_MANT_DIG == 64) {
            std::memcpy(&mant, &v, 8);
            std::memcpy(&se, reinterpret_cast<const char*>(&v) + 8, 2);
        } else if constexpr (LDBL_MANT_DIG == 113) {
            u128 b;
            std::memcpy(&b, &v, 16);
            const bool sign = static_cast<bool>(b >> 127);
            const int e = static_cast<int>((b >> 112) & 0x7FFF);
            const u128 frac = b & ((u128{1} << 112) - 1);
            if (e == 0x7FFF) {
                se = static_cast<uint16_t>((sign << 15) | 0x7FFF);
                mant = frac == 0 ? kIntBit : kIntBit | kQuietBit | static_cast<uint64_t>(frac >> 49);
            } else if (e == 0) {
                *this = Round(sign, -16494, frac, false);
            } else {
                *this = Round(sign, e - 16495, frac | (u128{1} << 112), false);
            }
        } else {
            *this = Extended(static_cast<double>(v));
        }
    }

    explicit operator float() const {
        uint32_t b = ToBinary(24, -149, 104, 0xFF);
        float f;
        std::memcpy(&f, &b, 4);
        return f;
    }
    explicit operator double() const {
        uint64_t b = ToBinary(53, -1074, 971, 0x7FF);
        double d;
        std::memcpy(&d, &b, 8);
        return d;
    }
    explicit operator long double() const {
        if constexpr (LDBL_MANT_DIG == 64) {
            long double v = 0;
            std::memcpy(&v, &mant, 8);
            std::memcpy(reinterpret_cast<char*>(&v) + 8, &se, 2);
            return v;
        } else if constexpr (LDBL_MANT_DIG == 113) {
            // Every extended value is exact in binary128.
            const bool sign = Negative();
            u128 b = static_cast<u128>(sign) << 127;
            if (IsNanOrInf()) {
                b |= u128{0x7FFF} << 112;
                b |= static_cast<u128>(mant & ~kIntBit) << 49;
            } else if (mant != 0) {
                int e = 0;
                uint64_t m = Normalised(e);                      // value = m 2^e, bit 63 set
                const int biased = e + 63 + 16383;               // never below 1: 2^-16445 is normal there
                b |= static_cast<u128>(biased) << 112;
                b |= (static_cast<u128>(m) << 49) & ((u128{1} << 112) - 1);
            }
            long double v;
            std::memcpy(&v, &b, 16);
            return v;
        } else {
            return static_cast<double>(*this);
        }
    }
    // Toward zero, as a cast does; a value that does not fit gives the
    // integer "indefinite" (the lowest value) as the x86 conversion does.
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    explicit operator T() const {
        constexpr T kIndefinite = std::numeric_limits<T>::min();
        if (IsNanOrInf()) return kIndefinite;
        const Extended t = Trunc(*this);
        if (t.mant == 0) return 0;
        int e = 0;
        const uint64_t m = t.Normalised(e);
        if (e >= 1) return kIndefinite;
        const uint64_t magnitude = e == 0 ? m : e <= -64 ? 0 : m >> -e;
        constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<T>::max());
        if (t.Negative()) {
            if (!std::is_signed_v<T> || magnitude > kMax + 1) return kIndefinite;
            return static_cast<T>(0 - magnitude);
        }
        return magnitude > kMax ? kIndefinite : static_cast<T>(magnitude);
    }

    // Two normal numbers take the fast paths, inline: a call passes and
    // returns these through memory in WebAssembly.
    friend Extended operator+(Extended a, Extended b) {
        return a.IsNormal() && b.IsNormal() ? AddNormal(a, b, false) : Add(a, b, false);
    }
    friend Extended operator-(Extended a, Extended b) {
        return a.IsNormal() && b.IsNormal() ? AddNormal(a, b, true) : Add(a, b, true);
    }
    friend Extended operator*(Extended a, Extended b) {
        return a.IsNormal() && b.IsNormal() ? MultiplyNormal(a, b) : Multiply(a, b);
    }
    friend Extended operator/(Extended a, Extended b) { return Divide(a, b); }
    friend Extended operator-(Extended a) {
        a.se ^= 0x8000;
        return a;
    }
    Extended& operator+=(Extended b) { return *this = *this + b; }
    Extended& operator-=(Extended b) { return *this = *this - b; }
    Extended& operator*=(Extended b) { return *this = *this * b; }
    Extended& operator/=(Extended b) { return *this = *this / b; }

    friend bool operator==(Extended a, Extended b) { return Compare(a, b) == 0; }
    friend bool operator!=(Extended a, Extended b) { return Compare(a, b) != 0; }
    friend bool operator<(Extended a, Extended b) { return Compare(a, b) == -1; }
    friend bool operator>(Extended a, Extended b) { return Compare(a, b) == 1; }
    friend bool operator<=(Extended a, Extended b) {
        const int c = Compare(a, b);
        return c == -1 || c == 0;
    }
    friend bool operator>=(Extended a, Extended b) {
        const int c = Compare(a, b);
        return c == 1 || c == 0;
    }

    friend bool IsNan(Extended v) { return v.IsNanOrInf() && (v.mant & ~kIntBit) != 0; }
    friend bool IsFinite(Extended v) { return !v.IsNanOrInf(); }
    friend Extended Sqrt(Extended v) { return SquareRoot(v); }
    friend Extended Floor(Extended v) { return Integral(v, kDown); }
    friend Extended Trunc(Extended v) { return Integral(v, kTowardZero); }
    friend Extended RoundEven(Extended v) { return Integral(v, kNearest); }
    friend Extended Fmod(Extended x, Extended y) { return Remainder(x, y); }

    static Extended FromBits(uint16_t se, uint64_t mant) {
        Extended v;
        v.se = se;
        v.mant = mant;
        return v;
    }

    // Round to nearest even of the exact value sig 2^e (plus a nonzero
    // tail below bit 0 of sig when sticky): the one rounding of every
    // operation.
    static Extended Round(bool sign, int e, u128 sig, bool sticky) {
        // The leading bit brought to bit 127 of a word pair, then the
        // common case (a normal result) in 64-bit steps.
        const uint64_t h = static_cast<uint64_t>(sig >> 64), l = static_cast<uint64_t>(sig);
        if (h != 0) {
            const int s = __builtin_clzll(h);
            if (s == 0) return RoundNormal(sign, e, h, l, sticky);
            return RoundNormal(sign, e - s, (h << s) | (l >> (64 - s)), l << s, sticky);
        }
        if (l != 0) {
            const int s = __builtin_clzll(l);
            return RoundNormal(sign, e - 64 - s, l << s, 0, sticky);
        }
        return RoundAny(sign, e, sig, sticky);
    }

private:
    // hi:lo 2^e (plus a nonzero tail below lo when sticky), bit 63 of hi
    // set, rounded to nearest even; results outside the normal range go
    // the general way.
    [[gnu::always_inline]] static Extended RoundNormal(bool sign, int e, uint64_t hi, uint64_t lo, bool sticky) {
        int biased = e + 64 + 16446;
        if (biased < 1 || biased > 0x7FFE)
            return RoundAny(sign, e, (static_cast<u128>(hi) << 64) | lo, sticky);
        const bool guard = (lo >> 63) != 0;
        const bool rest = (lo << 1) != 0 || sticky;
        uint64_t m = hi;
        if (guard && (rest || (m & 1))) {
            if (++m == 0) {  // carried into a new leading bit
                m = kIntBit;
                if (++biased == 0x7FFF) return Infinity(sign);
            }
        }
        return FromBits(static_cast<uint16_t>((sign << 15) | biased), m);
    }

    [[gnu::noinline]] static Extended RoundAny(bool sign, int e, u128 sig, bool sticky) {
        uint64_t m;
        int q;
        if (sig == 0 && !sticky) return Zero(sign);
        if (!RoundBits(sig, e, sticky, 64, kMinQuantum, kMaxQuantum, m, q)) return Infinity(sign);
        Extended v;
        v.mant = m;
        const int biased = (m & kIntBit) ? q + 16446 : 0;
        v.se = static_cast<uint16_t>((sign << 15) | biased);
        return v;
    }

    static constexpr uint64_t kIntBit = 0x8000000000000000ull;
    static constexpr uint64_t kQuietBit = 0x4000000000000000ull;
    static constexpr int kMinQuantum = -16445;  // the unit of the last place of the smallest numbers
    static constexpr int kMaxQuantum = 16320;   // that of the largest
    enum Direction { kDown, kTowardZero, kNearest };

    bool Negative() const { return (se & 0x8000) != 0; }
    int Biased() const { return se & 0x7FFF; }
    bool IsNanOrInf() const { return Biased() == 0x7FFF; }
    static Extended Zero(bool sign) { return FromBits(static_cast<uint16_t>(sign << 15), 0); }
    static Extended Infinity(bool sign) { return FromBits(static_cast<uint16_t>((sign << 15) | 0x7FFF), kIntBit); }
    // The x87 default NaN ("real indefinite"), the result of an invalid operation.
    static Extended DefaultNan() { return FromBits(0xFFFF, kIntBit | kQuietBit); }
    static Extended Quiet(Extended v) {
        v.mant |= kQuietBit;
        return v;
    }

    // value = mant 2^e (mant may be 0, or a subnormal's).
    int Exponent() const { return Biased() == 0 ? kMinQuantum : Biased() - 16446; }
    // The significand with bit 63 set, and e with value = m 2^e; mant != 0.
    uint64_t Normalised(int& e) const {
        uint64_t m = mant;
        e = Exponent();
        const int shift = __builtin_clzll(m);
        e -= shift;
        return m << shift;
    }

    // A finite normal number: the integer bit set, the exponent neither 0
    // nor the top one. Every fast path below takes only these.
    bool IsNormal() const { return (mant & kIntBit) != 0 && static_cast<unsigned>(Biased() - 1) < 0x7FFEu; }

    // 64 x 64 bits to 128 in 32-bit products: WebAssembly has no wider
    // multiply, and a call for a 128-bit product costs more.
    static void Multiply64(uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo) {
        const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
        const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
        lo = (mid << 32) | (p00 & 0xFFFFFFFFu);
        hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
    }

    // (u1:u0) / v for v with bit 63 set and u1 < v: the 64-bit quotient and
    // the remainder, in two steps of 64-by-32-bit divisions (Knuth's
    // algorithm D), which WebAssembly has as instructions.
    static uint64_t Divide128By64(uint64_t u1, uint64_t u0, uint64_t v, uint64_t& r) {
        constexpr uint64_t b = uint64_t{1} << 32;
        const uint64_t vn1 = v >> 32, vn0 = v & 0xFFFFFFFFu;
        const uint64_t un1 = u0 >> 32, un0 = u0 & 0xFFFFFFFFu;
        uint64_t q1 = u1 / vn1, rhat = u1 - q1 * vn1;
        while (q1 >= b || q1 * vn0 > b * rhat + un1) {
            --q1;
            rhat += vn1;
            if (rhat >= b) break;
        }
        const uint64_t un21 = u1 * b + un1 - q1 * v;
        uint64_t q0 = un21 / vn1;
        rhat = un21 - q0 * vn1;
        while (q0 >= b || q0 * vn0 > b * rhat + un0) {
            --q0;
            rhat += vn1;
            if (rhat >= b) break;
        }
        r = un21 * b + un0 - q0 * v;
        return q1 * b + q0;
    }

    // floor(sqrt(hi:lo)) for 2^126 <= hi:lo < 2^128 and the remainder
    // (below 2^65: rem_hi is 0 or 1): a double's root, one Newton step in
    // doubles, then exact integer checks.
    static uint64_t SquareRoot128(uint64_t hi, uint64_t lo, uint64_t& rem_hi, uint64_t& rem_lo) {
        const double estimate = __builtin_sqrt(static_cast<double>(hi) * 0x1p64);
        uint64_t root = estimate >= 0x1p64 ? ~uint64_t{0} : static_cast<uint64_t>(estimate);
        uint64_t ph, pl;
        Multiply64(root, root, ph, pl);
        // n - root^2 as a signed 128-bit value, roughly, in a double.
        const uint64_t dl = lo - pl, dh = hi - ph - (lo < pl);
        const double diff = static_cast<double>(static_cast<int64_t>(dh)) * 0x1p64 + static_cast<double>(dl);
        const double step = diff / (2.0 * static_cast<double>(root));
        if (step >= 1.0) {
            const uint64_t up = static_cast<uint64_t>(step);
            root = root + up < root ? ~uint64_t{0} : root + up;
        } else if (step <= -1.0) {
            const uint64_t down = static_cast<uint64_t>(-step);
            root = root - down < kIntBit || root - down > root ? kIntBit : root - down;
        }
        // Now within a step or two of the floor.
        const auto above = [&](uint64_t r) {  // r^2 > n
            uint64_t h, l;
            Multiply64(r, r, h, l);
            return h > hi || (h == hi && l > lo);
        };
        while (above(root)) --root;
        while (root != ~uint64_t{0} && !above(root + 1)) ++root;
        Multiply64(root, root, ph, pl);
        rem_lo = lo - pl;
        rem_hi = hi - ph - (lo < pl);
        return root;
    }

    static int BitLength(u128 v) {
        const uint64_t hi = static_cast<uint64_t>(v >> 64);
        if (hi != 0) return 128 - __builtin_clzll(hi);
        const uint64_t lo = static_cast<uint64_t>(v);
        return lo == 0 ? 0 : 64 - __builtin_clzll(lo);
    }

    // sig 2^e (with sticky tail) rounded to p bits, nearest even: m 2^q with
    // q >= qmin (gradual underflow); false on overflow past qmax.
    static bool RoundBits(u128 sig, int e, bool sticky, int p, int qmin, int qmax, uint64_t& m, int& q) {
        const int n = BitLength(sig);
        q = e + n - p;
        if (q < qmin) q = qmin;
        const int shift = q - e;
        bool guard = false;
        u128 kept;
        if (shift <= 0) {
            kept = sig << -shift;  // exact: fewer than p bits
        } else if (shift > 128) {
            kept = 0;
            sticky = sticky || sig != 0;
        } else {
            guard = ((sig >> (shift - 1)) & 1) != 0;
            const u128 below = shift >= 2 ? (shift - 1 >= 128 ? sig : sig & ((u128{1} << (shift - 1)) - 1)) : 0;
            sticky = sticky || below != 0;
            kept = shift == 128 ? 0 : sig >> shift;
        }
        if (guard && (sticky || (kept & 1))) ++kept;
        if (BitLength(kept) > p) {  // carried into a new leading bit
            kept >>= 1;
            ++q;
        }
        if (q > qmax) return false;
        m = static_cast<uint64_t>(kept);
        return true;
    }

    void FromBinary(uint64_t sign, uint64_t e, uint64_t frac, int frac_bits, uint64_t e_max, int bias, int sub_shift) {
        if (e != 0 && e != e_max) {  // normal: exact, no rounding
            mant = (frac | (uint64_t{1} << frac_bits)) << (63 - frac_bits);
            se = static_cast<uint16_t>((sign << 15) | (static_cast<int>(e) - bias - (63 - frac_bits) + 16446));
            return;
        }
        if (e == e_max) {
            se = static_cast<uint16_t>((sign << 15) | 0x7FFF);
            mant = frac == 0 ? kIntBit : kIntBit | kQuietBit | (frac << (63 - frac_bits));
        } else if (e == 0) {
            *this = Round(sign != 0, -sub_shift, frac, false);
        } else {
            *this = Round(sign != 0, static_cast<int>(e) - bias, frac | (uint64_t{1} << frac_bits), false);
        }
    }

    // The bits of this value rounded to a binary format of p significand
    // bits (float32, double).
    uint64_t ToBinary(int p, int qmin, int qmax, uint64_t e_max) const {
        const int frac_bits = p - 1;
        const uint64_t sign = static_cast<uint64_t>(Negative()) << (frac_bits + (e_max == 0xFF ? 8 : 11));
        if (IsNanOrInf()) {
            const uint64_t payload = (mant & ~kIntBit) >> (64 - p);
            const uint64_t quiet = (mant & ~kIntBit) != 0 ? uint64_t{1} << (frac_bits - 1) : 0;
            return sign | (e_max << frac_bits) | payload | quiet;
        }
        if (mant == 0) return sign;
        if (IsNormal()) {
            // A normal result: p bits of the significand, rounded at once.
            const int exponent = Biased() - 16383;
            const int lowest = qmin + p - 1, highest = qmax + p - 1;
            if (exponent >= lowest && exponent <= highest) {
                uint64_t kept = mant >> (64 - p);
                const uint64_t below = mant << p;  // the dropped bits, guard first
                if ((below >> 63) != 0 && ((below << 1) != 0 || (kept & 1))) ++kept;
                int top = exponent;
                if ((kept >> p) != 0) {
                    kept >>= 1;
                    if (++top > highest) return sign | (e_max << frac_bits);
                }
                const uint64_t biased = static_cast<uint64_t>(top - lowest + 1);
                return sign | (biased << frac_bits) | (kept & ((uint64_t{1} << frac_bits) - 1));
            }
        }
        uint64_t m;
        int q;
        if (!RoundBits(mant, Exponent(), false, p, qmin, qmax, m, q)) return sign | (e_max << frac_bits);
        if (!(m >> frac_bits)) return sign | m;  // subnormal
        const uint64_t biased = static_cast<uint64_t>(q - qmin + 1);
        return sign | (biased << frac_bits) | (m & ((uint64_t{1} << frac_bits) - 1));
    }

    // NaN operands: the quieted NaN with the larger significand, as the x87 unit picks.
    static Extended PickNan(Extended a, Extended b) {
        const bool na = IsNan(a), nb = IsNan(b);
        if (na && nb) {
            const uint64_t ma = a.mant | kQuietBit, mb = b.mant | kQuietBit;
            if (ma != mb) return Quiet(ma > mb ? a : b);
            return Quiet(a.Negative() ? b : a);
        }
        return Quiet(na ? a : b);
    }

    [[gnu::noinline]] static Extended Add(Extended a, Extended b, bool subtract) {
        if (a.IsNormal() && b.IsNormal()) return AddNormal(a, b, subtract);
        if (IsNan(a) || IsNan(b)) return PickNan(a, b);  // the NaN as it is, not negated
        if (subtract) b.se ^= 0x8000;
        const bool sa = a.Negative(), sb = b.Negative();
        if (a.IsNanOrInf() || b.IsNanOrInf()) {
            if (a.IsNanOrInf() && b.IsNanOrInf()) return sa == sb ? a : DefaultNan();
            return a.IsNanOrInf() ? a : b;
        }
        if (a.mant == 0 && b.mant == 0) return Zero(sa && sb);
        if (a.mant == 0) return b;
        if (b.mant == 0) return a;
        // value = mant 2^Exponent() for subnormals too, so (Exponent, mant)
        // orders the magnitudes.
        int ea = a.Exponent(), eb = b.Exponent();
        u128 ma = a.mant, mb = b.mant;
        const bool larger_a = ea > eb || (ea == eb && ma >= mb);
        if (!larger_a) {
            std::swap(ea, eb);
            std::swap(ma, mb);
        }
        const bool sign = larger_a ? sa : sb;
        const bool same = sa == sb;
        // Aligned at a common exponent, 62 bits of room below the larger.
        const int e = (ea > eb ? ea : eb) - 62;
        u128 x = ma << (ea - e);
        const int shift = eb - e;  // may be negative
        u128 y;
        bool sticky = false;
        if (shift >= 0) {
            y = mb << shift;
        } else if (-shift >= 128) {
            y = 0;
            sticky = mb != 0;
        } else {
            y = mb >> -shift;
            sticky = (mb & ((u128{1} << -shift) - 1)) != 0;
        }
        u128 r;
        if (same) {
            r = x + y;
        } else {
            r = x - y;
            if (sticky) --r;  // the true value lies between r and r + 1
        }
        if (r == 0 && !sticky) return Zero(false);
        return Round(sign, e, r, sticky);
    }

    // Two normal numbers: the smaller aligned below the larger in a 128-bit
    // word pair (exact down to 64 bits below the larger's last place, a
    // sticky tail beyond), added or subtracted in 64-bit steps.
    [[gnu::always_inline]] static Extended AddNormal(Extended a, Extended b, bool subtract) {
        bool sa = a.Negative(), sb = b.Negative() != subtract;
        int ba = a.Biased(), bb = b.Biased();
        uint64_t ma = a.mant, mb = b.mant;
        if (bb > ba || (bb == ba && mb > ma)) {
            std::swap(sa, sb);
            std::swap(ba, bb);
            std::swap(ma, mb);
        }
        const int d = ba - bb;
        const int e = ba - 16446 - 64;  // ma:0 2^e is the larger
        uint64_t yh, yl;
        bool sticky = false;
        if (d == 0) {
            yh = mb;
            yl = 0;
        } else if (d < 64) {
            yh = mb >> d;
            yl = mb << (64 - d);
        } else if (d < 128) {
            yh = 0;
            yl = d == 64 ? mb : mb >> (d - 64);
            sticky = d > 64 && (mb << (128 - d)) != 0;
        } else {
            yh = yl = 0;
            sticky = true;
        }
        if (sa == sb) {
            const uint64_t hi = ma + yh;
            if (hi < ma) {  // a carry out: one place to the right
                return RoundNormal(sa, e + 1, (hi >> 1) | kIntBit, (yl >> 1) | (hi << 63), sticky || (yl & 1));
            }
            return RoundNormal(sa, e, hi, yl, sticky);
        }
        // |a| >= |b|. With a dropped tail the true value lies between
        // the difference less one and the difference.
        uint64_t lo = 0 - yl, hi = ma - yh - (yl != 0);
        if (sticky) {
            if (lo == 0) --hi;
            --lo;
        }
        if (hi == 0 && lo == 0 && !sticky) return Zero(false);
        if (hi == 0) {
            const int s = __builtin_clzll(lo);
            return RoundNormal(sa, e - 64 - s, lo << s, 0, sticky);
        }
        const int s = __builtin_clzll(hi);
        if (s == 0) return RoundNormal(sa, e, hi, lo, sticky);
        return RoundNormal(sa, e - s, (hi << s) | (lo >> (64 - s)), lo << s, sticky);
    }

    [[gnu::always_inline]] static Extended MultiplyNormal(Extended a, Extended b) {
        const bool sign = a.Negative() != b.Negative();
        uint64_t hi, lo;
        Multiply64(a.mant, b.mant, hi, lo);  // 2^126 <= hi:lo < 2^128
        const int e = a.Exponent() + b.Exponent();
        if ((hi & kIntBit) == 0) return RoundNormal(sign, e - 1, (hi << 1) | (lo >> 63), lo << 1, false);
        return RoundNormal(sign, e, hi, lo, false);
    }

    [[gnu::noinline]] static Extended Multiply(Extended a, Extended b) {
        if (a.IsNormal() && b.IsNormal()) return MultiplyNormal(a, b);
        if (IsNan(a) || IsNan(b)) return PickNan(a, b);
        const bool sign = a.Negative() != b.Negative();
        if (a.IsNanOrInf() || b.IsNanOrInf()) {
            if (a.mant == 0 || b.mant == 0) return DefaultNan();
            return Infinity(sign);
        }
        if (a.mant == 0 || b.mant == 0) return Zero(sign);
        return Round(sign, a.Exponent() + b.Exponent(), static_cast<u128>(a.mant) * b.mant, false);
    }

    static Extended Divide(Extended a, Extended b) {
        if (a.IsNormal() && b.IsNormal()) {
            // The quotient of the significands lies in (1/2, 2): its 64
            // bits, then the remainder gives the guard bit and the tail.
            const bool sign = a.Negative() != b.Negative();
            const uint64_t ma = a.mant, mb = b.mant;
            int e = a.Exponent() - b.Exponent();
            uint64_t r;
            uint64_t q;
            if (ma >= mb) {
                q = Divide128By64(ma >> 1, ma << 63, mb, r);
                e -= 63;
            } else {
                q = Divide128By64(ma, 0, mb, r);
                e -= 64;
            }
            const uint64_t half = mb - r;  // r >= half: the rest is at least half a place
            const bool guard = r >= half;
            const bool rest = guard ? r != half : r != 0;
            return RoundNormal(sign, e - 64, q, guard ? kIntBit : 0, rest);
        }
        if (IsNan(a) || IsNan(b)) return PickNan(a, b);
        const bool sign = a.Negative() != b.Negative();
        if (a.IsNanOrInf()) return b.IsNanOrInf() ? DefaultNan() : Infinity(sign);
        if (b.IsNanOrInf()) return Zero(sign);
        if (b.mant == 0) return a.mant == 0 ? DefaultNan() : Infinity(sign);
        if (a.mant == 0) return Zero(sign);
        int ea, eb;
        const uint64_t ma = a.Normalised(ea), mb = b.Normalised(eb);
        const u128 n = static_cast<u128>(ma) << 64;
        u128 q = n / mb, r = n % mb;
        // One more quotient bit, then the remainder says whether more follow.
        r <<= 1;
        const bool bit = r >= mb;
        if (bit) r -= mb;
        q = (q << 1) | bit;
        return Round(sign, ea - eb - 65, q, r != 0);
    }

    static Extended SquareRoot(Extended v) {
        if (IsNan(v)) return Quiet(v);
        if (v.mant == 0) return v;  // +-0
        if (v.Negative()) return DefaultNan();
        if (v.IsNanOrInf()) return v;
        int e;
        const uint64_t m = v.Normalised(e);
        const int k = ((e - 64) & 1) == 0 ? 64 : 63;
        // n = m 2^k: 2^126 <= n < 2^128, value = n 2^(e - k), e - k even.
        const uint64_t hi = k == 64 ? m : m >> 1, lo = k == 64 ? 0 : m << 63;
        uint64_t rem_hi, rem_lo;
        const uint64_t root = SquareRoot128(hi, lo, rem_hi, rem_lo);
        // No square root lies exactly halfway: above root + 1/2 when rem > root.
        const bool half = rem_hi != 0 || rem_lo > root;
        return RoundNormal(false, (e - k) / 2 - 64, root, half ? kIntBit : 0, (rem_hi | rem_lo) != 0);
    }

    static Extended Integral(Extended v, Direction direction) {
        if (IsNan(v)) return Quiet(v);
        if (v.IsNanOrInf() || v.mant == 0) return v;
        const bool sign = v.Negative();
        int e;
        const uint64_t m = v.Normalised(e);
        if (e >= 0) return v;
        // value = whole + fraction / 2^64 (a fraction below 2^-64 only counts as nonzero).
        const uint64_t whole = e <= -64 ? 0 : m >> -e;
        const uint64_t fraction = e < -64 ? 1 : e == -64 ? m : m << (64 + e);
        bool up = false;
        if (direction == kDown) up = sign && fraction != 0;
        else if (direction == kNearest) up = fraction > kIntBit || (fraction == kIntBit && (whole & 1));
        const uint64_t result = whole + up;  // whole < 2^63: no carry out
        return result == 0 ? Zero(sign) : Round(sign, 0, result, false);
    }

    static Extended Remainder(Extended x, Extended y) {
        if (IsNan(x) || IsNan(y)) return PickNan(x, y);
        if (x.IsNanOrInf() || y.mant == 0) return DefaultNan();
        if (y.IsNanOrInf() || x.mant == 0) return x;
        int ex, ey;
        const uint64_t mx = x.Normalised(ex), my = y.Normalised(ey);
        if (ex < ey || (ex == ey && mx < my)) return x;
        uint64_t r = mx % my;
        for (int d = ex - ey; d > 0;) {
            const int step = d > 63 ? 63 : d;
            r = static_cast<uint64_t>((static_cast<u128>(r) << step) % my);
            d -= step;
        }
        if (r == 0) return Zero(x.Negative());
        return Round(x.Negative(), ey, r, false);  // exact
    }

    // -1, 0, 1, or 2 when unordered.
    static int Compare(Extended a, Extended b) {
        if (IsNan(a) || IsNan(b)) return 2;
        if (a.mant == 0 && b.mant == 0) return 0;
        const bool na = a.Negative(), nb = b.Negative();
        if (na != nb) return na ? -1 : 1;
        // Same sign: (exponent, significand) orders the magnitudes.
        const int ea = a.Biased(), eb = b.Biased();
        const int magnitude = ea != eb ? (ea < eb ? -1 : 1) : a.mant != b.mant ? (a.mant < b.mant ? -1 : 1) : 0;
        return na ? -magnitude : magnitude;
    }
};

// A decimal number ([+-]digits[.digits][e[+-]digits]) correctly rounded to
// extended precision, as glibc's strtold gives it on x86: the exact value
// in big integers, then one rounding.
Extended ParseDecimalExtended(std::string_view text);

}  // namespace vx
