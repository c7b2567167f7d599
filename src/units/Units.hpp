// A physical unit as a dimension over base units and a scale against them, with an offset where a unit
// has one (celsius). Scales are kept as log10: a definition may multiply prefixes far beyond a double.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::units {

// One base unit with its exponent; real exponents, as definitions may take fractional ones.
struct Term {
    std::string base; // an SI symbol ("m", "kg", ...) or the name of a model's own base unit
    double exponent;
};

class Unit {
public:
    Unit() = default; // dimensionless, scale 1
    // A model's own base unit (shown by its name, even one spelt like an SI symbol).
    static Unit base(std::string name);
    // The SI base unit of `symbol`: m, kg, s, A, K, mol, cd.
    static Unit si(std::string_view symbol);

    // Every exponent that is not zero, SI bases first in their order, then the model's own by name.
    std::vector<Term> terms() const;
    double log10Scale() const { return fLog10; }
    double offset() const { return fOffset; }
    bool negative() const { return fNegative; }

    bool dimensionless() const;
    bool sameDimension(const Unit& other) const;
    // Same dimension, scale and offset: the same numbers mean the same quantity.
    bool equivalent(const Unit& other) const;
    // log10 of the factor by which a number in this unit must be multiplied to be one in `other`.
    double log10Ratio(const Unit& other) const { return fLog10 - other.fLog10; }

    // Products drop offsets, as a complex definition does.
    Unit times(const Unit& other) const;
    Unit over(const Unit& other) const;
    Unit power(double exponent) const;
    Unit scaled(double log10Factor, bool negative = false) const;
    Unit withOffset(double offset) const;

    // "m^2.kg.s^-3.A^-1 x 1e-3", "A", "1" for no dimension and scale 1, "K + 273.15".
    std::string expansion() const;

private:
    // The SI bases inline, so that the arithmetic of most units allocates nothing; the model's own bases by name.
    double fSi[7] = {};
    std::vector<Term> fOwn;
    double fLog10 = 0;
    double fOffset = 0; // x_base = 10^fLog10 * x + fOffset
    bool fNegative = false;
};

// Whether two real numbers computed along different paths are one.
bool nearlyEqual(double a, double b);

// A prefix as 1.x (`deka`) or 2.0 (`deca`) names it, or an integer; nullopt when it is neither.
std::optional<int> prefixPower(std::string_view text, bool cellml2);

// A real number as the definitions write it (sign, digits, one point, optional e-exponent), as log10 of its
// magnitude and its sign; nullopt when the text is no real number. `value` takes it as a double when it fits.
struct RealNumber {
    double log10Magnitude; // -inf for zero
    bool negative;
    double value;
};
std::optional<RealNumber> parseReal(std::string_view text);

// "1e-3", "0.001" style: the factor 10^log10 as short text.
std::string formatFactor(double log10Factor);
std::string formatNumber(double value);

} // namespace tarnwick::units
