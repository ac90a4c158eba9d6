#include "outputs/vts/ShortestFloat.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kanvel::vts {
namespace {

using u128 = unsigned __int128;
using std::size_t;

// Values in [2^-10, 2^10) are held as fixed-point integers of 2^-kFractionBits: the float's
// 24-bit significand shifted by at most 21 and the quarter ulp of the smallest binade still whole.
constexpr int kFractionBits = 35;
constexpr int kLowestExponent = -10, kHighestExponent = 9;  // of the binade, 2^e <= |value| < 2^(e+1)

constexpr std::array<uint64_t, 20> kPowersOfTen = [] {
  std::array<uint64_t, 20> powers{};
  uint64_t p = 1;
  for (auto& power : powers) {
    power = p;
    p *= 10;
  }
  return powers;
}();

// Per binade, a decimal count at which the interval that reads back as a value is wider than one
// step, so a decimal of that many places surely lies in it.
constexpr std::array<int, kHighestExponent - kLowestExponent + 1> kSurePlaces = [] {
  std::array<int, kHighestExponent - kLowestExponent + 1> places{};
  for (int e = kLowestExponent; e <= kHighestExponent; ++e) {
    // The narrowest interval of the binade is 3/4 ulp wide (at its lowest value), ulp = 2^(e-23).
    const uint64_t width = uint64_t{3} << (e - 23 + kFractionBits - 2);
    int k = 0;
    while (static_cast<u128>(width) * kPowersOfTen[k] <= (static_cast<u128>(1) << kFractionBits)) ++k;
    places[e - kLowestExponent] = k;
  }
  return places;
}();

struct Candidates {
  uint64_t low, high;  // the decimals of k places that read back as the value, low <= high when any
};

// n / 10^k with lo < n·2^35/10^k·… : the whole decimals of k places within [lo, hi] (open ends
// when the significand is odd, as reading rounds a tie to the even neighbour).
Candidates candidates(uint64_t lo, uint64_t hi, bool closed, int k) {
  const u128 p = kPowersOfTen[k];
  const u128 scaledLo = lo * p, scaledHi = hi * p;
  const u128 mask = (u128{1} << kFractionBits) - 1;
  uint64_t low = static_cast<uint64_t>(scaledLo >> kFractionBits);
  if ((scaledLo & mask) != 0 || !closed) ++low;
  uint64_t high = static_cast<uint64_t>(scaledHi >> kFractionBits);
  if ((scaledHi & mask) == 0 && !closed) --high;
  return {low, high};
}

constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The decimal digits of n at the end of `buffer`, two at a time (division by constants only);
// answers where they begin.
char* digitsBefore(char* end, uint64_t n) {
  while (n >= 100) {
    const auto pair = static_cast<size_t>(n % 100) * 2;
    n /= 100;
    *--end = kDigitPairs[pair + 1];
    *--end = kDigitPairs[pair];
  }
  if (n >= 10) {
    const auto pair = static_cast<size_t>(n) * 2;
    *--end = kDigitPairs[pair + 1];
    *--end = kDigitPairs[pair];
  } else {
    *--end = static_cast<char>('0' + n);
  }
  return end;
}

// n / 10^k in plain decimal notation; n has no trailing zero when k > 0.
char* writeFixed(char* out, uint64_t n, int k) {
  char buffer[24];
  char* const end = buffer + sizeof buffer;
  const char* digits = digitsBefore(end, n);
  const auto count = static_cast<int>(end - digits);
  if (count > k) {
    const int whole = count - k;
    std::memcpy(out, digits, static_cast<size_t>(whole));
    out += whole;
    if (k == 0) return out;
    *out++ = '.';
    std::memcpy(out, digits + whole, static_cast<size_t>(k));
    return out + k;
  }
  *out++ = '0';
  *out++ = '.';
  for (int zeros = k - count; zeros > 0; --zeros) *out++ = '0';
  std::memcpy(out, digits, static_cast<size_t>(count));
  return out + count;
}

}  // namespace

char* writeShortestFloat(char* out, float value) {
  const auto bits = std::bit_cast<uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const int biased = static_cast<int>((bits >> 23) & 0xff);
  const uint32_t fraction = bits & 0x7fffff;
  const int exponent = biased - 127;
  if (exponent < kLowestExponent || exponent > kHighestExponent) {
    if ((bits & 0x7fffffff) == 0) {
      if (negative) *out++ = '-';
      *out++ = '0';
      return out;
    }
    return std::to_chars(out, out + 32, value).ptr;
  }
  if (negative) *out++ = '-';
  const uint64_t significand = fraction | (uint32_t{1} << 23);
  const int shift = exponent - 23 + kFractionBits;  // 2 .. 21
  const uint64_t exact = significand << shift;
  const uint64_t halfStep = uint64_t{1} << (shift - 1);
  // Below a power of two the next float down is half as far away.
  const uint64_t lowerHalfStep = fraction == 0 ? halfStep / 2 : halfStep;
  const uint64_t lo = exact - lowerHalfStep, hi = exact + halfStep;
  const bool closed = (significand & 1) == 0;

  // Fewer places never find a decimal where more places found none, so walk down from a count that
  // surely finds one to the last that still does.
  int k = kSurePlaces[exponent - kLowestExponent];
  Candidates found = candidates(lo, hi, closed, k);
  while (k > 0) {
    const Candidates fewer = candidates(lo, hi, closed, k - 1);
    if (fewer.low > fewer.high) break;
    found = fewer;
    --k;
  }
  // Of those, the one nearest the value; a tie goes to the even one.
  const u128 scaled = static_cast<u128>(exact) * kPowersOfTen[k];
  uint64_t nearest = static_cast<uint64_t>(scaled >> kFractionBits);
  const u128 remainder = scaled & ((u128{1} << kFractionBits) - 1);
  const u128 half = u128{1} << (kFractionBits - 1);
  if (remainder > half || (remainder == half && (nearest & 1) != 0)) ++nearest;
  if (nearest < found.low) nearest = found.low;
  if (nearest > found.high) nearest = found.high;
  return writeFixed(out, nearest, k);
}

}  // namespace kanvel::vts
