#include "outputs/vts/ShortestFloatText.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace kanvel::vts::ShortestFloatText {
namespace {

constexpr uint64_t kPow10[11] = {1ull,         10ull,         100ull,         1000ull,
                                 10000ull,     100000ull,     1000000ull,     10000000ull,
                                 100000000ull, 1000000000ull, 10000000000ull};

// Powers of ten up to 10^10: with M < 2^24, (4M + 2) × 10^10 and 10^9 × 2^31 stay below 2^64.
// Nine digits of a value of at least 2^(e2 + 23) need 10^-10 from e2 = -29 (about 0.0156) on, so
// smaller values, like those of 2^24 and more, are left to std::to_chars.
constexpr int kLowestExponent = -29;

// A positive float M × 2^e2 counted in units of 2^(e2 - 2), where the half gaps to its neighbours
// are 2 (1 below a power of two, where the gap under it is half the one above).
struct Interval {
  uint64_t value;  // 4M
  int shift;       // 2 - e2
  uint32_t lower;
  bool acceptBounds;  // a bound itself reads back as this float when M is even (ties to even)
};

// x / 10^n by constants, which the compiler turns into multiplications: a division by a divisor
// known only at run time costs more than the rest of the conversion.
uint64_t dividedByPowerOfTen(uint64_t x, int n) {
  switch (n) {
    case 0: return x;
    case 1: return x / 10;
    case 2: return x / 100;
    case 3: return x / 1000;
    case 4: return x / 10000;
    case 5: return x / 100000;
    case 6: return x / 1000000;
    case 7: return x / 10000000;
    case 8: return x / 100000000;
    case 9: return x / 1000000000;
    default: return x / 10000000000;
  }
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes d's digits into buffer[0, n) and returns n.
int digitsOf(uint64_t d, char* buffer) {
  char reversed[20];
  int n = 0;
  while (d >= 100) {
    const auto pair = static_cast<size_t>(d % 100) * 2;
    d /= 100;
    reversed[n++] = kDigitPairs[pair + 1];
    reversed[n++] = kDigitPairs[pair];
  }
  if (d >= 10) {
    reversed[n++] = kDigitPairs[d * 2 + 1];
    reversed[n++] = kDigitPairs[d * 2];
  } else {
    reversed[n++] = static_cast<char>('0' + d);
  }
  for (int i = 0; i < n; ++i) buffer[i] = reversed[n - 1 - i];
  return n;
}

}  // namespace

char* write(char* out, float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t biased = (bits >> 23) & 0xff;
  const uint32_t fraction = bits & 0x7fffff;
  const int e2 = static_cast<int>(biased) - 150;
  if ((bits & 0x7fffffff) == 0) {
    if (bits != 0) *out++ = '-';
    *out++ = '0';
    return out;
  }
  if (biased == 0 || e2 < kLowestExponent || e2 > 0) return std::to_chars(out, out + 32, value).ptr;
  const Interval iv{4 * static_cast<uint64_t>(fraction | 0x800000u), 2 - e2, fraction == 0 && biased > 1 ? 1u : 2u,
                    (fraction & 1) == 0};
  // At the spacing of nine digits (which always tell floats apart) the decimals that read back as
  // this float are [lowest, highest]; digits are dropped while a coarser spacing still has one in
  // that range, and of its decimals the one nearest the value is taken, a tie going to the even one.
  int k = (((e2 + 23) * 1233) >> 12) - 8;
  const uint64_t scale = kPow10[-k];
  const int shift = iv.shift;
  const uint64_t mask = (uint64_t{1} << shift) - 1;
  const uint64_t lowEnd = (iv.value - iv.lower) * scale, highEnd = (iv.value + 2) * scale;
  uint64_t lowest = (lowEnd >> shift) + ((lowEnd & mask) != 0 || !iv.acceptBounds ? 1 : 0);
  uint64_t highest = (highEnd >> shift) - ((highEnd & mask) == 0 && !iv.acceptBounds ? 1 : 0);
  int dropped = 0;
  while (highest / 10 >= (lowest + 9) / 10) {
    highest /= 10;
    lowest = (lowest + 9) / 10;
    ++dropped;
  }
  const uint64_t exact = iv.value * scale;
  const uint64_t whole = exact >> shift;
  uint64_t best = dividedByPowerOfTen(whole, dropped);
  const uint64_t divisor = kPow10[dropped] << shift;
  const uint64_t rest = ((whole - best * kPow10[dropped]) << shift) | (exact & mask);
  if (2 * rest > divisor || (2 * rest == divisor && (best & 1) != 0)) ++best;
  best = best < lowest ? lowest : (best > highest ? highest : best);
  k += dropped;
  while (best % 10 == 0) best /= 10, ++k;

  if (bits >> 31) *out++ = '-';
  char digits[20];
  const int n = digitsOf(best, digits);
  const int exponent = n - 1 + k;
  const int absExponent = exponent < 0 ? -exponent : exponent;
  const int scientificLength = n + (n > 1 ? 1 : 0) + 2 + (absExponent >= 100 ? 3 : 2);
  const int fixedLength = k >= 0 ? n + k : (n + k > 0 ? n + 1 : 2 - k);
  if (fixedLength <= scientificLength) {
    if (k >= 0) {
      std::memcpy(out, digits, n);
      std::memset(out + n, '0', k);
      return out + n + k;
    }
    if (n + k > 0) {
      std::memcpy(out, digits, n + k);
      out[n + k] = '.';
      std::memcpy(out + n + k + 1, digits + n + k, -k);
      return out + n + 1;
    }
    out[0] = '0';
    out[1] = '.';
    std::memset(out + 2, '0', -(n + k));
    std::memcpy(out + 2 - (n + k), digits, n);
    return out + 2 - k;
  }
  *out++ = digits[0];
  if (n > 1) {
    *out++ = '.';
    std::memcpy(out, digits + 1, n - 1);
    out += n - 1;
  }
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  if (absExponent >= 100) *out++ = static_cast<char>('0' + absExponent / 100);
  *out++ = kDigitPairs[(absExponent % 100) * 2];
  *out++ = kDigitPairs[(absExponent % 100) * 2 + 1];
  return out;
}

}  // namespace kanvel::vts::ShortestFloatText
