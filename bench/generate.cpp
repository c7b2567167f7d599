// Writes a CellML 1.0 model of about the requested size, valid by tarnwick's rules and CellML's alike:
// its units, and components, each with its variables and one math element of equations (ODEs,
// piecewise definitions, nested arithmetic) over them. The equations agree in units, as a published
// model's should, so that the check of units costs what it costs on a sound model. With --sbml, an SBML
// Level 3 Version 2 model of the same expressions instead: reactions whose kinetic laws use their local
// parameters.
// The same size always gives the same bytes: the random source is seeded with a constant and its
// numbers are mapped to choices without the standard library's distributions, which vary by vendor.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MathMLNamespace.hpp"
#include "SplitMix.hpp"

namespace {

using Random = tarnwick::SplitMix;

const char* const kUnits[] = {"millivolt",      "millisecond",    "dimensionless", "per_millisecond",
                              "microA_per_cm2", "milliS_per_cm2", "millimolar",    "microF_per_cm2"};
// The model's units definitions: all of kUnits but the built-in dimensionless.
const char kUnitsDefinitions[] =
    "  <units name=\"millivolt\"><unit prefix=\"milli\" units=\"volt\"/></units>\n"
    "  <units name=\"millisecond\"><unit prefix=\"milli\" units=\"second\"/></units>\n"
    "  <units name=\"per_millisecond\"><unit prefix=\"milli\" units=\"second\" exponent=\"-1\"/></units>\n"
    "  <units name=\"microA_per_cm2\"><unit prefix=\"micro\" units=\"ampere\"/>"
    "<unit prefix=\"centi\" units=\"metre\" exponent=\"-2\"/></units>\n"
    "  <units name=\"milliS_per_cm2\"><unit prefix=\"milli\" units=\"siemens\"/>"
    "<unit prefix=\"centi\" units=\"metre\" exponent=\"-2\"/></units>\n"
    "  <units name=\"millimolar\"><unit prefix=\"milli\" units=\"mole\"/><unit units=\"litre\" exponent=\"-1\"/>"
    "</units>\n"
    "  <units name=\"microF_per_cm2\"><unit prefix=\"micro\" units=\"farad\"/>"
    "<unit prefix=\"centi\" units=\"metre\" exponent=\"-2\"/></units>\n";
const char* const kStems[] = {"V",     "m",    "h",    "n",    "i_Na", "i_K",   "g_Na", "g_K",    "E_L",
                              "alpha", "beta", "Ca_i", "k_on", "tau",  "J_rel", "Cm",   "P_open", "x_inf"};
const char* const kUnary[] = {"exp", "ln", "abs", "sin", "cos", "tanh", "arctan", "floor", "cosh"};
const char* const kCompare[] = {"lt", "gt", "leq", "geq", "neq"};

class Writer {
public:
    Writer(Random& random, std::string& out, bool sbml = false) : fRandom(random), fOut(out), fSbml(sbml) {}

    // A reaction with its kinetic law: one expression over its local parameters, declared after the math.
    void reaction(unsigned index)
    {
        fNames.clear();
        const unsigned variables = 3 + fRandom.below(6);
        for (unsigned i = 0; i < variables; ++i)
            fNames.push_back(std::string(fRandom.pick(kStems)) + "_" + std::to_string(index) + "_" + std::to_string(i));
        // SBML's numbers carry no units here: every parameter is of one kind.
        fKinds.assign(fNames.size(), Plain);
        fOut += "      <reaction id=\"reaction_" + std::to_string(index) +
                "\" reversible=\"false\">\n        <kineticLaw>\n          <math xmlns=\"" TARNWICK_MATHML_NAMESPACE
                "\">\n";
        expression(6, 1 + fRandom.below(3), Plain);
        fOut += "          </math>\n          <listOfLocalParameters>\n";
        for (const std::string& name : fNames)
            fOut += "            <localParameter id=\"" + name + "\" value=\"1\"/>\n";
        fOut += "          </listOfLocalParameters>\n        </kineticLaw>\n      </reaction>\n";
    }

    void component(unsigned index)
    {
        fNames.clear();
        fKinds.clear();
        // Each component's own units, and dimensionless and per-millisecond quantities beside them.
        fUnits = kUnits[fRandom.below(2) == 0 ? 0 : 4 + fRandom.below(4)];
        const unsigned variables = 3 + fRandom.below(6);
        for (unsigned i = 0; i < variables; ++i) {
            fNames.push_back(std::string(fRandom.pick(kStems)) + "_" + std::to_string(index) + "_" + std::to_string(i));
            fKinds.push_back(static_cast<Kind>(fRandom.below(3)));
        }

        fOut += "  <component name=\"component_" + std::to_string(index) + "\">\n";
        fOut += "    <variable name=\"time\" units=\"millisecond\" public_interface=\"in\"/>\n";
        for (std::size_t i = 0; i < fNames.size(); ++i) {
            fOut += "    <variable name=\"" + fNames[i] + "\" units=\"" + unitsOf(fKinds[i]) +
                    "\" public_interface=\"out\"/>\n";
        }
        fOut += "    <math xmlns=\"" TARNWICK_MATHML_NAMESPACE "\">\n";
        const unsigned equations = 1 + fRandom.below(6);
        for (unsigned i = 0; i < equations; ++i)
            equation();
        fOut += "    </math>\n  </component>\n";
    }

private:
    // The units an expression must have: dimensionless, the component's own, per millisecond.
    enum Kind : unsigned { Plain, Own, Rate };

    const char* unitsOf(Kind kind) const
    {
        return kind == Plain ? "dimensionless" : kind == Own ? fUnits : "per_millisecond";
    }

    void indent(unsigned level) { fOut.append(std::size_t{2} * level, ' '); }

    // A variable of the kind, or a number when the component has none.
    void ci(Kind kind)
    {
        std::vector<std::size_t> fitting;
        for (std::size_t i = 0; i < fNames.size(); ++i) {
            if (fKinds[i] == kind)
                fitting.push_back(i);
        }
        if (fitting.empty()) {
            cn(kind);
            return;
        }
        fOut += "<ci>" + fNames[fitting[fRandom.below(static_cast<unsigned>(fitting.size()))]] + "</ci>";
    }

    void number()
    {
        switch (fRandom.below(4)) {
        case 0:
            fOut += std::to_string(fRandom.below(1000));
            break;
        case 1: {
            // One draw a statement: the order of evaluation of operands is not fixed.
            const unsigned fraction = fRandom.below(1000);
            const unsigned whole = fRandom.below(200);
            fOut += std::to_string(whole) + "." + std::to_string(fraction);
            break;
        }
        case 2: {
            const unsigned exponent = 1 + fRandom.below(6);
            const unsigned fraction = fRandom.below(100);
            const unsigned whole = 1 + fRandom.below(9);
            // A small number in decimals: CellML 1.x's real type has no exponent.
            fOut += "0." + std::string(exponent - 1, '0') + std::to_string(whole) + std::to_string(fraction);
            break;
        }
        default:
            fOut += "-" + std::to_string(fRandom.below(100)) + ".5";
        }
    }

    void cn(Kind kind)
    {
        if (fSbml) {
            fOut += "<cn>";
        } else {
            fOut += "<cn cellml:units=\"";
            fOut += unitsOf(kind);
            fOut += "\">";
        }
        const bool padded = fRandom.chance(30);
        if (padded)
            fOut += " ";
        number();
        if (padded)
            fOut += " ";
        fOut += "</cn>";
    }

    // A dimensionless constant, in the model's own spelling of one.
    void constant(const char* value)
    {
        fOut += fSbml ? "<cn>" : "<cn cellml:units=\"dimensionless\">";
        fOut += value;
        fOut += "</cn>";
    }

    void leaf(Kind kind)
    {
        if (fRandom.chance(55))
            ci(kind);
        else
            cn(kind);
    }

    // An apply of `op` whose operands the caller writes; returns after the opening lines.
    void open(const char* op, unsigned level)
    {
        indent(level);
        fOut += "<apply><";
        fOut += op;
        fOut += "/>\n";
    }
    void close(unsigned level)
    {
        indent(level);
        fOut += "</apply>\n";
    }
    void operand(unsigned level, unsigned depth, Kind kind)
    {
        if (depth == 0 || fRandom.chance(35)) {
            indent(level);
            leaf(kind);
            fOut += "\n";
        } else {
            expression(level, depth - 1, kind);
        }
    }

    // A function of a dimensionless argument, times a quantity of the kind when that is not dimensionless.
    void scaledFunction(unsigned level, unsigned depth, Kind kind, const char* op, bool logbase)
    {
        if (kind != Plain) {
            open("times", level);
            indent(++level);
            leaf(kind);
            fOut += "\n";
        }
        open(op, level);
        if (logbase) {
            indent(level + 1);
            fOut += "<logbase>";
            cn(Plain);
            fOut += "</logbase>\n";
        }
        operand(level + 1, depth, Plain);
        close(level);
        if (kind != Plain)
            close(level - 1);
    }

    void expression(unsigned level, unsigned depth, Kind kind)
    {
        const unsigned roll = fRandom.below(100);
        if (roll < 18) {
            open("plus", level);
            for (unsigned i = 2 + fRandom.below(3); i > 0; --i)
                operand(level + 1, depth, kind);
            close(level);
        } else if (roll < 30) {
            open("minus", level);
            operand(level + 1, depth, kind);
            if (fRandom.chance(75))
                operand(level + 1, depth, kind);
            close(level);
        } else if (roll < 50) {
            open("times", level);
            operand(level + 1, depth, kind);
            for (unsigned i = 1 + fRandom.below(2); i > 0; --i)
                operand(level + 1, depth, Plain);
            close(level);
        } else if (roll < 62) {
            open("divide", level);
            operand(level + 1, depth, kind);
            operand(level + 1, depth, Plain);
            close(level);
        } else if (roll < 68) {
            // Units raised to a power other than 1 would leave the kinds; only a dimensionless base takes any.
            open("power", level);
            operand(level + 1, depth, kind);
            indent(level + 1);
            if (kind == Plain)
                cn(Plain);
            else
                constant("1");
            fOut += "\n";
            close(level);
        } else if (roll < 72) {
            open("root", level);
            if (kind != Plain || fRandom.chance(50)) {
                indent(level + 1);
                fOut += "<degree>";
                if (kind == Plain)
                    cn(Plain);
                else
                    constant("1");
                fOut += "</degree>\n";
            }
            operand(level + 1, depth, kind);
            close(level);
        } else if (roll < 76) {
            scaledFunction(level, depth, kind, "log", fRandom.chance(60));
        } else if (roll < 94) {
            const char* op = fRandom.pick(kUnary);
            if (std::string(op) == "abs" || std::string(op) == "floor") {
                open(op, level);
                operand(level + 1, depth, kind);
                close(level);
            } else {
                scaledFunction(level, depth, kind, op, false);
            }
        } else if (depth > 0) {
            piecewise(level, depth - 1, kind);
        } else {
            indent(level);
            leaf(kind);
            fOut += "\n";
        }
    }

    void condition(unsigned level)
    {
        if (fRandom.chance(4)) {
            indent(level);
            fOut += "<true/>\n";
            return;
        }
        if (fRandom.chance(25)) {
            open(fRandom.chance(70) ? "and" : "or", level);
            for (int i = 0; i < 2; ++i) {
                open(fRandom.pick(kCompare), level + 1);
                operand(level + 2, 0, Plain);
                operand(level + 2, 0, Plain);
                close(level + 1);
            }
            close(level);
            return;
        }
        const Kind kind = static_cast<Kind>(fRandom.below(3));
        open(fRandom.pick(kCompare), level);
        operand(level + 1, 1, kind);
        operand(level + 1, 0, kind);
        close(level);
    }

    void piecewise(unsigned level, unsigned depth, Kind kind)
    {
        indent(level);
        fOut += "<piecewise>\n";
        for (unsigned i = 1 + fRandom.below(3); i > 0; --i) {
            indent(level + 1);
            fOut += "<piece>\n";
            operand(level + 2, depth, kind);
            condition(level + 2);
            indent(level + 1);
            fOut += "</piece>\n";
        }
        if (fRandom.chance(80)) {
            indent(level + 1);
            fOut += "<otherwise>\n";
            operand(level + 2, depth, kind);
            indent(level + 1);
            fOut += "</otherwise>\n";
        }
        indent(level);
        fOut += "</piecewise>\n";
    }

    void equation()
    {
        const unsigned level = 3;
        if (fRandom.chance(20)) {
            indent(level);
            fOut += "<!-- generated equation " + std::to_string(fRandom.below(100000)) + " -->\n";
        }
        open("eq", level);
        const unsigned shape = fRandom.below(100);
        const Kind kind = static_cast<Kind>(fRandom.below(3));
        if (shape < 40) {
            // d(x)/dt of a dimensionless x, now and then d2(x)/dt2: a rate, or a rate times a rate.
            open("diff", level + 1);
            indent(level + 2);
            fOut += "<bvar>";
            const bool second = fRandom.chance(15);
            if (second) {
                fOut += "<degree>";
                constant("2");
                fOut += "</degree>";
            }
            fOut += "<ci>time</ci></bvar>\n";
            indent(level + 2);
            ci(Plain);
            fOut += "\n";
            close(level + 1);
            if (second) {
                open("times", level + 1);
                indent(level + 2);
                leaf(Rate);
                fOut += "\n";
                expression(level + 2, fRandom.below(3), Rate);
                close(level + 1);
            } else {
                expression(level + 1, 1 + fRandom.below(3), Rate);
            }
        } else if (shape < 85) {
            indent(level + 1);
            ci(kind);
            fOut += "\n";
            expression(level + 1, 1 + fRandom.below(3), kind);
        } else {
            indent(level + 1);
            ci(kind);
            fOut += "\n";
            piecewise(level + 1, 1 + fRandom.below(2), kind);
        }
        close(level);
    }

    Random& fRandom;
    std::string& fOut;
    bool fSbml;
    std::vector<std::string> fNames;
    std::vector<Kind> fKinds;
    const char* fUnits = "millivolt";
};

// "10KB", "1MB", "100MB" or plain bytes.
std::uint64_t parseSize(const char* text)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    const std::string unit(end);
    if (unit.empty() || unit == "B")
        return value;
    if (unit == "KB")
        return value * 1000;
    if (unit == "MB")
        return value * 1000 * 1000;
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const bool sbml = argc == 4 && std::string(argv[1]) == "--sbml";
    if (sbml) {
        --argc;
        ++argv;
    }
    if (argc != 3 || parseSize(argv[1]) == 0) {
        std::fprintf(stderr, "usage: %s [--sbml] <size: bytes, or with KB / MB> <output file>\n", argv[0]);
        return 2;
    }
    const std::uint64_t target = parseSize(argv[1]);
    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr) {
        std::perror(argv[2]);
        return 1;
    }

    const std::string head =
        sbml ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<sbml xmlns=\"http://www.sbml.org/sbml/level3/version2/core\" level=\"3\" version=\"2\">\n"
               "  <model id=\"generated\">\n    <listOfReactions>\n"
             : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<model name=\"generated\" xmlns=\"http://www.cellml.org/cellml/1.0#\"\n"
               "       xmlns:cellml=\"http://www.cellml.org/cellml/1.0#\">\n" +
                   std::string(kUnitsDefinitions);
    const std::string tail = sbml ? "    </listOfReactions>\n  </model>\n</sbml>\n" : "</model>\n";
    Random random(20240611);
    std::string chunk;
    std::uint64_t written = head.size();
    bool ok = std::fwrite(head.data(), 1, head.size(), file) == head.size();
    // Whole components only, stopping before one would overshoot (but never with none at all).
    for (unsigned index = 0; ok; ++index) {
        chunk.clear();
        if (sbml)
            Writer(random, chunk, true).reaction(index);
        else
            Writer(random, chunk).component(index);
        if (index > 0 && written + chunk.size() + tail.size() > target)
            break;
        ok = std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
        written += chunk.size();
    }
    ok = ok && std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
    if (std::fclose(file) != 0 || !ok) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
