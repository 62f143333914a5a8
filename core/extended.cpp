// Decimal text to software extended precision, correctly rounded: the
// number's exact value as a big integer (or a quotient of two), one
// rounding. Only the object reader's rare long or far-scaled numbers come
// here, so plain schoolbook arithmetic is enough.
#include "core/extended.h"

#include <cstdint>
#include <vector>

namespace vx {
namespace {

using u128 = unsigned __int128;

// A non-negative integer, 32-bit limbs, least significant first, no
// leading zero limbs.
struct Big {
    std::vector<uint32_t> limb;

    // The limb count must match the value: Zero, BitLength and Compare all take the top limb as
    // nonzero. Zero itself is the empty vector.
    void Trim() {
        while (!limb.empty() && limb.back() == 0) limb.pop_back();
    }
    bool Zero() const { return limb.empty(); }
    // A product plus carry is at most (2^32-1)^2 + (2^32-1), which fits 64 bits, so the carry
    // stays within one limb. An empty number with add 0 stays empty, which keeps leading zero
    // digits harmless.
    void MultiplyAdd(uint32_t factor, uint32_t add) {
        uint64_t carry = add;
        for (uint32_t& l : limb) {
            const uint64_t v = static_cast<uint64_t>(l) * factor + carry;
            l = static_cast<uint32_t>(v);
            carry = v >> 32;
        }
        if (carry != 0) limb.push_back(static_cast<uint32_t>(carry));
    }
    void MultiplyPowerOfTen(int64_t k) {
        // 10^9 is the largest power of ten that fits a limb. For k = 20 this multiplies twice by
        // 10^9, then once by kPowers[2] = 100.
        for (; k >= 9; k -= 9) MultiplyAdd(1000000000u, 0);
        static const uint32_t kPowers[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
        if (k > 0) MultiplyAdd(kPowers[k], 0);
    }
    int BitLength() const {
        if (limb.empty()) return 0;
        return static_cast<int>(32 * (limb.size() - 1)) + 32 - __builtin_clz(limb.back());
    }
    bool Bit(int i) const {
        const size_t w = static_cast<size_t>(i) / 32;
        return w < limb.size() && ((limb[w] >> (i % 32)) & 1) != 0;
    }
    void ShiftLeft(int bits) {
        if (Zero() || bits == 0) return;
        const size_t words = static_cast<size_t>(bits) / 32;
        const int rest = bits % 32;
        std::vector<uint32_t> out(limb.size() + words + 1, 0);
        for (size_t i = 0; i < limb.size(); ++i) {
            out[i + words] |= limb[i] << rest;
            // With rest == 0 this would shift a 32-bit limb by 32, which is undefined.
            if (rest != 0) out[i + words + 1] |= limb[i] >> (32 - rest);
        }
        limb = std::move(out);
        Trim();
    }
    void ShiftRightOne() {
        // Going upward, limb[i + 1] is read for its low bit before it is itself shifted.
        for (size_t i = 0; i < limb.size(); ++i)
            limb[i] = (limb[i] >> 1) | (i + 1 < limb.size() ? limb[i + 1] << 31 : 0);
        Trim();
    }
    // The bits from `from` upward (at most 128 of them).
    u128 BitsFrom(int from) const {
        u128 v = 0;
        for (int i = BitLength() - 1; i >= from; --i) v = (v << 1) | Bit(i);
        return v;
    }
    bool AnyBitBelow(int n) const {
        for (int i = 0; i < n; ++i)
            if (Bit(i)) return true;
        return false;
    }
};

int Compare(const Big& a, const Big& b) {
    if (a.limb.size() != b.limb.size()) return a.limb.size() < b.limb.size() ? -1 : 1;
    for (size_t i = a.limb.size(); i-- > 0;)
        if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    return 0;
}

void Subtract(Big& a, const Big& b) {  // a >= b
    int64_t borrow = 0;
    for (size_t i = 0; i < a.limb.size(); ++i) {
        // The lowest v is 0 - 1 - (2^32-1) = -2^32, so adding 2^32 once always brings it back into
        // range.
        int64_t v = static_cast<int64_t>(a.limb[i]) - borrow - (i < b.limb.size() ? b.limb[i] : 0);
        borrow = v < 0;
        if (v < 0) v += int64_t{1} << 32;
        a.limb[i] = static_cast<uint32_t>(v);
    }
    a.Trim();
}

}  // namespace

Extended ParseDecimalExtended(std::string_view s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::vector<uint8_t> digits;  // significant digits, no leading zeros
    int64_t scale = 0;            // value = digits 10^scale
    bool point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            // Zeros after the point count even when they are not stored: "0.05" gives digits {5}
            // and scale -2.
            if (point) --scale;
            if (!digits.empty() || c != '0') digits.push_back(static_cast<uint8_t>(c - '0'));
        } else {
            break;
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        bool exponent_negative = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent_negative = s[j++] == '-';
        // An 'e' with no digit after it is ignored, so "5e+" reads as 5.
        if (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            int64_t exponent = 0;
            // The cap keeps the exponent below 10^10, far from overflowing, while the remaining
            // digits are still consumed.
            for (; j < s.size() && s[j] >= '0' && s[j] <= '9'; ++j)
                if (exponent < 1000000000) exponent = exponent * 10 + (s[j] - '0');
            scale += exponent_negative ? -exponent : exponent;
        }
    }
    while (!digits.empty() && digits.back() == 0) {
        digits.pop_back();
        ++scale;
    }
    const Extended zero = Extended::Round(negative, 0, 0, false);
    if (digits.empty()) return zero;
    const int64_t magnitude = scale + static_cast<int64_t>(digits.size());  // 10^(magnitude-1) <= value < 10^magnitude
    // These two limits also bound the powers of ten built below; a huge exponent would otherwise
    // exhaust memory.
    if (magnitude > 4934) return Extended::Round(negative, 20000, 1, false);  // overflows: infinity
    if (magnitude < -4951) return zero;  // below half the smallest subnormal

    Big n;
    for (uint8_t d : digits) n.MultiplyAdd(10, d);
    if (scale >= 0) {
        n.MultiplyPowerOfTen(scale);
        const int bits = n.BitLength();
        if (bits <= 128) return Extended::Round(negative, 0, n.BitsFrom(0), false);
        // The top 128 bits go to Round, and the rest matter only as zero or nonzero, enough to
        // tell a tie from a value just above it.
        const int drop = bits - 128;
        return Extended::Round(negative, drop, n.BitsFrom(drop), n.AnyBitBelow(drop));
    }
    // n / 10^-scale: a quotient of 66 or 67 bits, then the remainder.
    Big d;
    d.limb = {1};
    d.MultiplyPowerOfTen(-scale);
    // After the shift n is exactly 66 bits longer than d. For "0.5", n = 5 and d = 10 give shift
    // 67 and q = 2^66, and 2^66 * 2^-67 = 0.5.
    const int shift = d.BitLength() - n.BitLength() + 66;
    if (shift > 0) n.ShiftLeft(shift);
    else d.ShiftLeft(-shift);
    int t = n.BitLength() - d.BitLength();
    u128 q = 0;
    if (t >= 0) {
        // Aligning the top bits makes n < 2d, and each pass restores that, so one subtraction per
        // quotient bit is enough.
        d.ShiftLeft(t);
        for (; t >= 0; --t) {
            q <<= 1;
            if (Compare(n, d) >= 0) {
                Subtract(n, d);
                q |= 1;
            }
            d.ShiftRightOne();
        }
    }
    // What is left in n is the remainder; q is scaled by 2^shift, hence the exponent -shift.
    return Extended::Round(negative, -shift, q, !n.Zero());
}

}  // namespace vx
