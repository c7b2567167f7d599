#include "Units.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tarnwick::units {

namespace {

constexpr const char* kSiOrder[] = {"m", "kg", "s", "A", "K", "mol", "cd"};

int siRank(std::string_view base)
{
    for (int i = 0; i < 7; ++i) {
        if (base == kSiOrder[i])
            return i;
    }
    return 7;
}

// Adds `factor` times the terms of `from` into `into`, both sorted by name; terms whose exponent reaches zero go.
std::vector<Term> combine(const std::vector<Term>& into, const std::vector<Term>& from, double factor)
{
    if (from.empty() && factor == 1)
        return into;
    std::vector<Term> out;
    out.reserve(into.size() + from.size());
    std::size_t i = 0;
    std::size_t j = 0;
    const auto push = [&out](const std::string& base, double exponent) {
        if (!nearlyEqual(exponent, 0))
            out.push_back(Term{base, exponent});
    };
    while (i < into.size() || j < from.size()) {
        if (j == from.size() || (i < into.size() && into[i].base < from[j].base)) {
            push(into[i].base, into[i].exponent);
            ++i;
        } else if (i == into.size() || from[j].base < into[i].base) {
            push(from[j].base, from[j].exponent * factor);
            ++j;
        } else {
            push(into[i].base, into[i].exponent + from[j].exponent * factor);
            ++i;
            ++j;
        }
    }
    return out;
}

double tidy(double exponent) { return nearlyEqual(exponent, 0) ? 0 : exponent; }

} // namespace

bool nearlyEqual(double a, double b)
{
    if (a == b)
        return true;
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

Unit Unit::base(std::string name)
{
    Unit unit;
    unit.fOwn.push_back(Term{std::move(name), 1});
    return unit;
}

Unit Unit::si(std::string_view symbol)
{
    Unit unit;
    const int rank = siRank(symbol);
    if (rank < 7)
        unit.fSi[rank] = 1;
    return unit;
}

std::vector<Term> Unit::terms() const
{
    std::vector<Term> out;
    for (int i = 0; i < 7; ++i) {
        if (fSi[i] != 0)
            out.push_back(Term{kSiOrder[i], fSi[i]});
    }
    out.insert(out.end(), fOwn.begin(), fOwn.end());
    return out;
}

bool Unit::dimensionless() const
{
    for (const double exponent : fSi) {
        if (exponent != 0)
            return false;
    }
    return fOwn.empty();
}

bool Unit::sameDimension(const Unit& other) const
{
    for (int i = 0; i < 7; ++i) {
        if (!nearlyEqual(fSi[i], other.fSi[i]))
            return false;
    }
    if (fOwn.size() != other.fOwn.size())
        return false;
    for (std::size_t i = 0; i < fOwn.size(); ++i) {
        if (fOwn[i].base != other.fOwn[i].base || !nearlyEqual(fOwn[i].exponent, other.fOwn[i].exponent))
            return false;
    }
    return true;
}

bool Unit::equivalent(const Unit& other) const
{
    return sameDimension(other) && nearlyEqual(fLog10, other.fLog10) && fNegative == other.fNegative &&
           nearlyEqual(fOffset, other.fOffset);
}

Unit Unit::times(const Unit& other) const
{
    Unit out;
    for (int i = 0; i < 7; ++i)
        out.fSi[i] = tidy(fSi[i] + other.fSi[i]);
    out.fOwn = combine(fOwn, other.fOwn, 1);
    out.fLog10 = fLog10 + other.fLog10;
    out.fNegative = fNegative != other.fNegative;
    return out;
}

Unit Unit::over(const Unit& other) const
{
    Unit out;
    for (int i = 0; i < 7; ++i)
        out.fSi[i] = tidy(fSi[i] - other.fSi[i]);
    out.fOwn = combine(fOwn, other.fOwn, -1);
    out.fLog10 = fLog10 - other.fLog10;
    out.fNegative = fNegative != other.fNegative;
    return out;
}

Unit Unit::power(double exponent) const
{
    Unit out;
    for (int i = 0; i < 7; ++i)
        out.fSi[i] = tidy(fSi[i] * exponent);
    out.fOwn = combine({}, fOwn, exponent);
    out.fLog10 = fLog10 * exponent;
    return out;
}

Unit Unit::scaled(double log10Factor, bool negative) const
{
    Unit out = *this;
    out.fLog10 += log10Factor;
    out.fNegative = fNegative != negative;
    return out;
}

Unit Unit::withOffset(double offset) const
{
    Unit out = *this;
    out.fOffset = offset;
    return out;
}

std::string formatNumber(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

std::string formatFactor(double log10Factor)
{
    const double rounded = std::round(log10Factor);
    if (nearlyEqual(log10Factor, rounded))
        return "1e" + formatNumber(rounded);
    if (std::fabs(log10Factor) < 300)
        return formatNumber(std::pow(10.0, log10Factor));
    const double whole = std::floor(log10Factor);
    return formatNumber(std::pow(10.0, log10Factor - whole)) + "e" + formatNumber(whole);
}

std::string Unit::expansion() const
{
    std::string text;
    for (const Term& term : terms()) {
        if (!text.empty())
            text += '.';
        text += term.base;
        if (!nearlyEqual(term.exponent, 1))
            text += '^' + formatNumber(term.exponent);
    }
    if (text.empty())
        text = "1";
    if (!nearlyEqual(fLog10, 0) || fNegative)
        text += std::string(" x ") + (fNegative ? "-" : "") + formatFactor(fLog10);
    if (!nearlyEqual(fOffset, 0))
        text += (fOffset < 0 ? " - " : " + ") + formatNumber(std::fabs(fOffset));
    return text;
}

std::optional<int> prefixPower(std::string_view text, bool cellml2)
{
    struct Named {
        std::string_view name; // with its length, so that most names are told apart by it
        int power;
    };
    static constexpr Named kPrefixes[] = {
        {"yotta", 24}, {"zetta", 21},  {"exa", 18},   {"peta", 15},   {"tera", 12},   {"giga", 9},   {"mega", 6},
        {"kilo", 3},   {"hecto", 2},   {"deci", -1},  {"centi", -2},  {"milli", -3},  {"micro", -6}, {"nano", -9},
        {"pico", -12}, {"femto", -15}, {"atto", -18}, {"zepto", -21}, {"yocto", -24},
    };
    for (const Named& prefix : kPrefixes) {
        if (text == prefix.name)
            return prefix.power;
    }
    if (text == (cellml2 ? "deca" : "deka"))
        return 1;
    std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size() || text.size() - i > 9)
        return std::nullopt;
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9')
            return std::nullopt;
    }
    const int magnitude = std::atoi(std::string(text.substr(i)).c_str());
    return text[0] == '-' ? -magnitude : magnitude;
}

std::optional<RealNumber> parseReal(std::string_view text)
{
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    // The mantissa's digits without the point: how many, where the first that is not zero stands, and the
    // first 17 of those from there, which a 64-bit integer holds exactly.
    std::size_t count = 0;
    std::size_t first = std::string_view::npos;
    std::uint64_t leading = 0;
    std::size_t taken = 0;
    int pointShift = 0;
    bool point = false;
    for (; i < text.size() && ((text[i] >= '0' && text[i] <= '9') || (text[i] == '.' && !point)); ++i) {
        if (text[i] == '.') {
            point = true;
            continue;
        }
        if (first == std::string_view::npos && text[i] != '0')
            first = count;
        if (first != std::string_view::npos && taken < 17) {
            leading = leading * 10 + static_cast<std::uint64_t>(text[i] - '0');
            ++taken;
        }
        ++count;
        if (point)
            --pointShift;
    }
    if (count == 0)
        return std::nullopt;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool minus = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        if (i == text.size())
            return std::nullopt;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1000000000LL);
        if (minus)
            exponent = -exponent;
    }
    if (i != text.size())
        return std::nullopt;
    // The leading digits carry the magnitude; the exponent is added as log10 so that no double overflows.
    if (first == std::string_view::npos)
        return RealNumber{-std::numeric_limits<double>::infinity(), negative, 0.0};
    // Rounded to the nearest double, as reading the digits as text would.
    const auto mantissa = static_cast<double>(leading);
    const double log10Magnitude = std::log10(mantissa) + static_cast<double>(count - first - taken) +
                                  static_cast<double>(pointShift) + static_cast<double>(exponent);
    const int shift = static_cast<int>(count - first - taken) + pointShift;
    double value = 0;
    if (exponent == 0 && taken <= 15 && shift <= 0 && shift >= -22) {
        // Both exact in a double, so the quotient is the nearest double, and no power is computed.
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        value = mantissa / kPowers[-shift];
    } else {
        value = log10Magnitude > 300 ? HUGE_VAL : log10Magnitude < -300 ? 0.0 : std::pow(10.0, log10Magnitude);
    }
    return RealNumber{log10Magnitude, negative, negative ? -value : value};
}

} // namespace tarnwick::units
