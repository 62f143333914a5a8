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

    friend Extended operator+(Extended a, Extended b) { return Add(a, b, false); }
    friend Extended operator-(Extended a, Extended b) { return Add(a, b, true); }
    friend Extended operator*(Extended a, Extended b) { return Multiply(a, b); }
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

private:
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

    static Extended Add(Extended a, Extended b, bool subtract) {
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

    static Extended Multiply(Extended a, Extended b) {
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
        u128 n = static_cast<u128>(m) << k;  // 2^126 <= n < 2^128
        uint64_t root = 0;
        u128 rem = 0;
        for (int i = 63; i >= 0; --i) {
            rem = (rem << 2) | ((n >> (2 * i)) & 3);
            const u128 trial = (static_cast<u128>(root) << 2) | 1;
            root <<= 1;
            if (rem >= trial) {
                rem -= trial;
                root |= 1;
            }
        }
        // No square root lies exactly halfway: above root + 1/2 when rem > root.
        const bool half = rem > root;
        return Round(false, (e - k) / 2 - 1, (static_cast<u128>(root) << 1) | half, rem != 0);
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
        const auto key = [](Extended v) -> __int128 {
            const __int128 magnitude = (static_cast<__int128>(v.Biased()) << 64) | v.mant;
            return v.Negative() ? -magnitude : magnitude;
        };
        const __int128 ka = key(a), kb = key(b);
        return ka < kb ? -1 : ka > kb ? 1 : 0;
    }
};

// A decimal number ([+-]digits[.digits][e[+-]digits]) correctly rounded to
// extended precision, as glibc's strtold gives it on x86: the exact value
// in big integers, then one rounding.
Extended ParseDecimalExtended(std::string_view text);

}  // namespace vx
