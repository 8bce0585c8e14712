// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace settings {

namespace {

// ASCII digits only, so the result does not depend on the C locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Value of one hex digit in either case, -1 for any other character, which ends a hex number as a
// failure.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Skips only the space character; a tab or other whitespace stops it and later fails the rule.
std::size_t skipSpaces(std::string_view t, std::size_t i)
{
    while (i < t.size() && t[i] == ' ') ++i;
    return i;
}

// Decimal digits as (sign, significand digits without leading zeros,
// exponent of the first digit): v = 0.d1d2d3... x 10^exp10.
struct Digits {
    // Sign of the value, taken from its sign bit, so -0.0 counts as negative.
    bool negative = false;
    // Exactly the requested count of significant digits, trailing zeros included.
    std::string digits;
    // 123.456 is digits "123456000" with exp10 3, 0.004 is "400000000" with exp10 -2.
    int exp10 = 0; // position of the decimal point after the first digit
};

// Exactly `sig` significant digits of a finite non-zero value, as decimal.
Digits significantDigits(double v, int sig)
{
    // Formats the magnitude with printf's %e and splits mantissa and exponent.
    Digits d;
    d.negative = std::signbit(v);
    char buf[64];
    // One digit before the point, sig-1 after it, rounded by printf from the binary value.
    std::snprintf(buf, sizeof buf, "%.*e", sig - 1, std::fabs(v));
    // buf: "d.ddddde[+-]xx"
    std::string_view s(buf);
    // Keeps the digits before 'e' and drops the point between them.
    std::size_t e = s.find('e');
    for (std::size_t i = 0; i < e; ++i)
        if (isDigit(s[i])) d.digits.push_back(s[i]);
    int ex = 0;
    // from_chars takes no '+', so a leading '+' of the exponent is stepped over; a '-' is read.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), ex);
    // %e puts the point after the first digit, Digits puts it before, hence one more: "1.2e+02"
    // gives exp10 3.
    d.exp10 = ex + 1;
    return d;
}

// Shows a Digits in the form "1,5E+03": trailing zeros trimmed, the separator only when digits
// remain after the first, and the exponent always signed.
std::string scientific(const Digits& d, char sep)
{
    std::string m = d.digits;
    while (m.size() > 1 && m.back() == '0') m.pop_back();
    std::string out = d.negative ? "-" : "";
    out += m[0];
    if (m.size() > 1) {
        out += sep;
        out.append(m, 1, std::string::npos);
    }
    out += 'E';
    int ex = d.exp10 - 1;
    out += ex < 0 ? '-' : '+';
    out += std::to_string(ex < 0 ? -ex : ex);
    return out;
}

// Power of ten of the leading non-zero digit of a number in C notation
// ("-12.5e-3" gives -2), the exponent saturated so it cannot overflow. Only
// asked of values that did not fit a double, so never of zero.
long long decimalMagnitude(std::string_view normal)
{
    // Counts how far the first non-zero digit stands from the point: each integer digit after it
    // adds one, each zero or the first digit after the point subtracts one. "0.00123" gives -3,
    // "120" gives 2.
    std::size_t i = normal[0] == '-' ? 1 : 0;
    long long magnitude = 0;
    bool seenPoint = false;
    bool seenDigit = false;
    for (; i < normal.size() && normal[i] != 'e'; ++i) {
        if (normal[i] == '.') {
            seenPoint = true;
        } else if (!seenDigit && normal[i] == '0') {
            if (seenPoint) --magnitude;
        } else if (!seenDigit) {
            seenDigit = true;
            if (seenPoint) --magnitude;
        } else if (!seenPoint) {
            ++magnitude;
        }
    }
    // Adds the written exponent, which stops growing once it reaches 1000000000 so a long run of
    // exponent digits cannot overflow.
    long long exponent = 0;
    if (i < normal.size()) {
        ++i;
        const bool negative = i < normal.size() && normal[i] == '-';
        if (negative) ++i;
        for (; i < normal.size(); ++i) {
            if (exponent < 1000000000) exponent = exponent * 10 + (normal[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    return magnitude + exponent;
}

} // namespace

// Fails on empty text, a lone sign or prefix, any non-digit, and any trailing character including
// spaces.
std::optional<std::int32_t> parseInteger(std::string_view t)
{
    std::size_t i = skipSpaces(t, 0);
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    // The prefix may follow a sign: "-$1" is read as hex.
    bool hex = false;
    if (i < t.size() && (t[i] == '$' || t[i] == 'x' || t[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // A text that ends after the sign or prefix has no digits and fails.
    if (i >= t.size()) return std::nullopt;

    if (hex) {
        // A ninth hex digit fails, so the pattern always fits 32 bits: "$80000000" gives
        // -2147483648, "-$1" gives -1.
        std::uint32_t pattern = 0;
        std::size_t n = 0;
        for (; i < t.size(); ++i, ++n) {
            int h = hexValue(t[i]);
            if (h < 0 || n >= 8) return std::nullopt;
            pattern = (pattern << 4) | static_cast<std::uint32_t>(h);
        }
        // A 32-bit pattern: $FFFFFFFF is -1; the sign negates it, wrapping.
        std::uint32_t value = negative ? 0u - pattern : pattern;
        return static_cast<std::int32_t>(value);
    }

    // Accumulated in 64 bits; stopping as soon as the value passes 2^31 keeps any length of digits
    // from overflowing while still letting "-2147483648" through.
    std::int64_t value = 0;
    for (; i < t.size(); ++i) {
        if (!isDigit(t[i])) return std::nullopt;
        value = value * 10 + (t[i] - '0');
        if (value > std::int64_t{1} << 31) return std::nullopt;
    }
    if (negative) value = -value;
    // After the sign, "2147483648" alone is refused and "-2147483648" accepted.
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Copies the accepted text into C notation ('.' point, no '+') and lets from_chars read it.
std::optional<double> parseDecimal(std::string_view t, char decimalSep)
{
    std::size_t i = skipSpaces(t, 0);
    // Only the accepted characters are copied, with the locale separator replaced by '.'.
    std::string normal; // the number in C notation, for from_chars
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        if (t[i] == '-') normal += '-';
        ++i;
    }
    std::size_t mantissaDigits = 0;
    bool seenSep = false;
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (isDigit(c)) {
            normal += c;
            ++mantissaDigits;
        } else if (c == decimalSep && !seenSep) {
            seenSep = true;
            normal += '.';
        } else {
            break;
        }
    }
    // At least one mantissa digit is needed, so a lone separator or sign fails.
    if (mantissaDigits == 0) return std::nullopt;
    // An 'e' or 'E' must be followed by at least one digit after its optional sign.
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            if (t[i] == '-') normal += '-';
            ++i;
        }
        std::size_t expDigits = 0;
        for (; i < t.size() && isDigit(t[i]); ++i, ++expDigits) normal += t[i];
        if (expDigits == 0) return std::nullopt;
    }
    // Only spaces may follow the number.
    if (skipSpaces(t, i) != t.size()) return std::nullopt;

    double v = 0;
    const char* first = normal.data();
    // from_chars takes no leading '+' but does take '-'.
    auto [ptr, ec] = std::from_chars(first, first + normal.size(), v);
    // from_chars must have used the whole copy, otherwise the text is refused.
    if (ptr != first + normal.size()) return std::nullopt;
    // A value too small for a double gives a zero with the written sign; one too large is refused.
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is not finite. Which one it was is
        // decided by the value's decimal magnitude, not by how it was written.
        if (decimalMagnitude(normal) >= 0) return std::nullopt;
        return normal[0] == '-' ? -0.0 : 0.0;
    }
    // Any other error, or a value that is not finite, fails the rule.
    if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Relies on the floating-point environment staying in its default rounding mode.
double roundHalfEven(double v)
{
    // The default rounding mode rounds to nearest with ties to even.
    return std::nearbyint(v);
}

// NaN and infinities fail; the limits are exact doubles, so the cast after the check cannot
// overflow.
std::optional<std::int32_t> roundToInt32(double v)
{
    if (!std::isfinite(v)) return std::nullopt;
    double r = roundHalfEven(v);
    if (r < -2147483648.0 || r > 2147483647.0) return std::nullopt;
    return static_cast<std::int32_t>(r);
}

// Thousandths of the decimal text: "15.042" gives 15042, "0.0004" gives 0, and a value beyond
// about ±2147483.647 fails.
std::optional<std::int32_t> parseThousandths(std::string_view text, char decimalSep)
{
    std::optional<double> v = parseDecimal(text, decimalSep);
    if (!v) return std::nullopt;
    return roundToInt32(*v * 1000.0);
}

// Dividing by 1000.0 gives the decimal value, 1500 reads back as 1.5.
double fromThousandths(std::int32_t thousandths) { return thousandths / 1000.0; }

// Widened to 64 bits so negating -2147483648 cannot overflow.
std::string formatThousandths(std::int32_t thousandths, char decimalSep)
{
    std::int64_t v = thousandths;
    bool negative = v < 0;
    if (negative) v = -v;
    std::string out = negative ? "-" : "";
    out += std::to_string(v / 1000);
    int frac = static_cast<int>(v % 1000);
    if (frac != 0) {
        char buf[4];
        // The fraction is padded to three digits, then its trailing zeros are dropped: 15042 gives
        // "15" and "042", 15040 gives "15" and "04", -1500 gives "-1" and "5".
        std::snprintf(buf, sizeof buf, "%03d", frac);
        std::string f(buf);
        while (f.back() == '0') f.pop_back();
        out += decimalSep;
        out += f;
    }
    return out;
}

// Plain to_string output; no separator or grouping.
std::string formatInteger(std::int64_t v) { return std::to_string(v); }

// Rounded values below 1e15 in magnitude are exact in 64 bits and printed as integers; larger ones
// go through formatGeneral.
std::string formatRounded(double v, char decimalSep)
{
    double r = roundHalfEven(v);
    if (std::fabs(r) < 1e15) return std::to_string(static_cast<std::int64_t>(r));
    return formatGeneral(r, decimalSep);
}

// Always a '.' point. Starts from a 32-character buffer and grows it fourfold until to_chars fits;
// a negative `decimals` counts as zero.
std::string formatPoint(double v, std::optional<int> decimals)
{
    std::string text(32, '\0');
    for (;;) {
        char* const first = text.data();
        char* const last = first + text.size();
        const auto [end, ec] = decimals
                                   ? std::to_chars(first, last, v, std::chars_format::fixed, std::max(*decimals, 0))
                                   : std::to_chars(first, last, v, std::chars_format::fixed);
        if (ec == std::errc()) {
            text.resize(static_cast<std::size_t>(end - first));
            return text;
        }
        text.resize(text.size() * 4); // a large value has as many digits as its magnitude
    }
}

// Non-finite values give NAN, INF or -INF; zero gives "0" with `decimals` zeros; the decimal count
// is clamped at zero.
std::string formatFixed(double v, int decimals, char decimalSep)
{
    if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF");
    if (decimals < 0) decimals = 0;
    if (v == 0) {
        std::string z = "0";
        if (decimals > 0) z += decimalSep + std::string(static_cast<std::size_t>(decimals), '0');
        return z;
    }
    // Nine significant digits; an integer part longer than nine digits switches to scientific
    // notation with those digits.
    Digits d = significantDigits(v, 9);
    if (d.exp10 > 9) return scientific(d, decimalSep);

    // Digits d1..d9 stand at decimal positions exp10-1 .. exp10-9. Keep those
    // down to position -decimals, rounding the rest half to even, in decimal.
    int keep = d.exp10 + decimals; // number of digits kept
    // Rounding is done on the decimal digit string, so ties are judged on the nine digits, not on
    // the binary value.
    std::string kept;
    // No significant digit is kept: the result is 0 or one unit of the last decimal.
    if (keep <= 0) {
        // Everything is below the last decimal kept: 0 or one unit of it.
        bool roundUp = false;
        // Only when the first digit stands just below the last decimal kept can it round up;
        // anything further down gives 0.
        if (keep == 0) {
            // First dropped digit is d1, at the position just below.
            char first = d.digits[0];
            bool rest = d.digits.find_first_not_of('0', 1) != std::string::npos;
            // An exact half rounds to 0, the even neighbour: 0.006 with 2 decimals gives "0.01",
            // 0.005 gives "0.00".
            roundUp = first > '5' || (first == '5' && rest);
        }
        kept = roundUp ? "1" : "0";
        // The single digit is placed at the last decimal position.
        d.exp10 = 1 - decimals;
        d.digits = kept;
    } else if (keep < static_cast<int>(d.digits.size())) {
        kept = d.digits.substr(0, static_cast<std::size_t>(keep));
        char first = d.digits[static_cast<std::size_t>(keep)];
        bool rest = d.digits.find_first_not_of('0', static_cast<std::size_t>(keep) + 1) != std::string::npos;
        bool odd = (kept.back() - '0') % 2 == 1;
        // Ties to even: a dropped "5" with only zeros after it rounds up only an odd kept digit.
        bool roundUp = first > '5' || (first == '5' && (rest || odd));
        if (roundUp) {
            // Carries through trailing nines: kept "999" becomes "1000" with exp10 one higher.
            int k = static_cast<int>(kept.size()) - 1;
            while (k >= 0 && kept[static_cast<std::size_t>(k)] == '9') kept[static_cast<std::size_t>(k--)] = '0';
            if (k < 0) {
                kept.insert(kept.begin(), '1');
                ++d.exp10;
            } else {
                ++kept[static_cast<std::size_t>(k)];
            }
        }
        d.digits = kept;
    }
    // Lay the digits out: integer part, then exactly `decimals` decimals.
    std::string intPart, fracPart;
    // Walks positions from the highest integer digit down to the last decimal, filling with '0'
    // outside the digit string: 123.456 with 2 decimals gives "123" and "46".
    for (int pos = d.exp10 - 1; pos >= -decimals; --pos) {
        int idx = d.exp10 - 1 - pos;
        char c = (idx >= 0 && idx < static_cast<int>(d.digits.size())) ? d.digits[static_cast<std::size_t>(idx)] : '0';
        (pos >= 0 ? intPart : fracPart) += c;
    }
    // Leading zeros are dropped, and an empty integer part shows as "0".
    std::size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
    // A value that rounds to zero gets no minus sign: -0.001 with 2 decimals gives "0.00".
    bool allZero = intPart == "0" && fracPart.find_first_not_of('0') == std::string::npos;
    std::string out = (d.negative && !allZero) ? "-" : "";
    out += intPart;
    // fracPart is empty when the digits all stand above the decimal positions, so it is padded
    // with zeros.
    if (decimals > 0) {
        while (static_cast<int>(fracPart.size()) < decimals) fracPart.insert(fracPart.begin(), '0');
        out += decimalSep;
        out += fracPart;
    }
    return out;
}

// Non-finite values and zero as in formatFixed, but zero has no decimals.
std::string formatGeneral(double v, char decimalSep)
{
    if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF");
    if (v == 0) return "0";
    Digits d = significantDigits(v, 15);
    // Below 0.0001 in magnitude or beyond 15 integer digits the scientific form is used.
    if (std::fabs(v) < 0.0001 || d.exp10 > 15) return scientific(d, decimalSep);
    std::string m = d.digits;
    while (m.size() > 1 && m.back() == '0') m.pop_back();
    std::string out = d.negative ? "-" : "";
    // A value below 1 is written with its leading zeros: 0.00123 has exp10 -2 and gives "0" +
    // separator + "00" + "123".
    if (d.exp10 <= 0) {
        out += '0';
        out += decimalSep;
        out += std::string(static_cast<std::size_t>(-d.exp10), '0');
        out += m;
        return out;
    }
    std::size_t ip = static_cast<std::size_t>(d.exp10);
    // A number with no more digits than its integer part is padded with zeros (1500 gives "15"
    // then "00"); otherwise the separator goes after exp10 digits (12.5 gives "12" and "5").
    if (m.size() <= ip) {
        out += m + std::string(ip - m.size(), '0');
    } else {
        out += m.substr(0, ip);
        out += decimalSep;
        out += m.substr(ip);
    }
    return out;
}

} // namespace settings
