// The units library alone: the arithmetic, the reading of prefixes and numbers, and the resolution of
// definitions with forward references, offsets, huge scales and cycles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Catalog.hpp"

using tarnwick::units::Catalog;
using tarnwick::units::Dialect;
using tarnwick::units::Unit;
using tarnwick::units::UnitChild;

namespace {

UnitChild child(const char* units, const char* prefix = nullptr, const char* exponent = nullptr,
                const char* multiplier = nullptr, const char* offset = nullptr)
{
    UnitChild out;
    out.units = units;
    if (prefix != nullptr)
        out.prefix = prefix;
    if (exponent != nullptr)
        out.exponent = exponent;
    if (multiplier != nullptr)
        out.multiplier = multiplier;
    if (offset != nullptr)
        out.offset = offset;
    return out;
}

struct DefinitionCase {
    const char* name;
    Dialect dialect;
    std::vector<UnitChild> children;
    const char* expansion; // of the definition, or the problem's message when it has one
};

void PrintTo(const DefinitionCase& c, std::ostream* os) { *os << c.name; }

class UnitDefinitions : public ::testing::TestWithParam<DefinitionCase> {};

TEST_P(UnitDefinitions, ResolveToTheirExpansionOrTheirProblem)
{
    const DefinitionCase& c = GetParam();
    Catalog catalog;
    catalog.reset(c.dialect);
    const Catalog::Id id = catalog.define(Catalog::kModel, "u", false);
    for (const UnitChild& unit : c.children)
        catalog.addChild(id, unit);
    std::vector<Catalog::Problem> problems;
    catalog.close(id, problems);
    catalog.settle(problems);
    if (!problems.empty()) {
        EXPECT_EQ(problems.front().message, c.expansion);
        EXPECT_EQ(catalog.lookUp("u", Catalog::kModel), nullptr);
        return;
    }
    const Unit* unit = catalog.lookUp("u", Catalog::kModel);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->expansion(), c.expansion);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnitDefinitions,
    ::testing::Values(
        DefinitionCase{"millivolt", Dialect::Cellml1, {child("volt", "milli")}, "m^2.kg.s^-3.A^-1 x 1e-3"},
        DefinitionCase{"prefix_raised_with_exponent", Dialect::Cellml1, {child("metre", "centi", "-2")}, "m^-2 x 1e4"},
        DefinitionCase{"multiplier_not_raised", Dialect::Cellml1, {child("metre", nullptr, "2", "10")}, "m^2 x 1e1"},
        DefinitionCase{"integer_prefix", Dialect::Cellml2, {child("second", "-3")}, "s x 1e-3"},
        DefinitionCase{"fractional_exponent", Dialect::Cellml1, {child("metre", nullptr, "0.5")}, "m^0.5"},
        DefinitionCase{
            "product", Dialect::Cellml1, {child("mole", "milli"), child("litre", nullptr, "-1")}, "m^-3.mol"},
        DefinitionCase{
            "huge_exponent_kept_as_log10", Dialect::Cellml1, {child("metre", "10000", "-3")}, "m^-3 x 1e-30000"},
        DefinitionCase{"celsius_offset", Dialect::Cellml1, {child("celsius")}, "K + 273.15"},
        // The offset is in the referenced units: x_metre = 0.01 x - 23.
        DefinitionCase{"offset_in_the_referenced_units",
                       Dialect::Cellml1,
                       {child("metre", "centi", nullptr, nullptr, "-23")},
                       "m x 1e-2 - 23"},
        DefinitionCase{"deka_in_1x", Dialect::Cellml1, {child("metre", "deka")}, "m x 1e1"},
        DefinitionCase{"deca_in_1x",
                       Dialect::Cellml1,
                       {child("metre", "deca")},
                       "Prefix \"deca\" is neither an integer nor a prefix of CellML 1.x"},
        DefinitionCase{"deka_in_2",
                       Dialect::Cellml2,
                       {child("metre", "deka")},
                       "Prefix \"deka\" is neither an integer nor a prefix of CellML 2.0"},
        DefinitionCase{"prefix_not_trimmed_number",
                       Dialect::Cellml1,
                       {child("metre", "1e3")},
                       "Prefix \"1e3\" is neither an integer nor a prefix of CellML 1.x"},
        DefinitionCase{"exponent_no_number",
                       Dialect::Cellml1,
                       {child("metre", nullptr, "two")},
                       "The exponent \"two\" is not a real number"},
        DefinitionCase{"offset_in_a_product",
                       Dialect::Cellml1,
                       {child("metre", nullptr, nullptr, nullptr, "1"), child("second")},
                       "An offset is allowed only in units defined by a single unit element"},
        DefinitionCase{"celsius_gone_in_2",
                       Dialect::Cellml2,
                       {child("celsius")},
                       "Units \"celsius\" are not built in nor defined"},
        DefinitionCase{
            "self_reference", Dialect::Cellml1, {child("u")}, "Units \"u\" are defined in a cycle: \"u\" -> \"u\""}),
    [](const ::testing::TestParamInfo<DefinitionCase>& info) { return std::string(info.param.name); });

TEST(UnitCatalog, ResolvesForwardReferencesOnlyOnceTheyAreDefined)
{
    Catalog catalog;
    catalog.reset(Dialect::Cellml1);
    std::vector<Catalog::Problem> problems;
    const Catalog::Id rate = catalog.define(Catalog::kModel, "per_ms", false);
    catalog.addChild(rate, child("ms", nullptr, "-1"));
    catalog.close(rate, problems);
    // Not known yet: no answer, and no problem kept.
    EXPECT_EQ(catalog.lookUp("per_ms", Catalog::kModel), nullptr);
    const Catalog::Id ms = catalog.define(Catalog::kModel, "ms", false);
    catalog.addChild(ms, child("second", "milli"));
    catalog.close(ms, problems);
    const Unit* unit = catalog.lookUp("per_ms", Catalog::kModel);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->expansion(), "s^-1 x 1e3");
    catalog.settle(problems);
    EXPECT_TRUE(problems.empty());
}

TEST(UnitCatalog, ACycleIsOneProblemPerMemberAndUnitsUsingItFailSilently)
{
    Catalog catalog;
    catalog.reset(Dialect::Cellml2);
    std::vector<Catalog::Problem> problems;
    for (const auto& [name, uses] : {std::pair{"a", "b"}, {"b", "a"}, {"c", "a"}}) {
        const Catalog::Id id = catalog.define(Catalog::kModel, name, false);
        catalog.addChild(id, child(uses));
        catalog.close(id, problems);
    }
    EXPECT_EQ(catalog.lookUp("c", Catalog::kModel), nullptr);
    catalog.settle(problems);
    ASSERT_EQ(problems.size(), 2U);
    EXPECT_EQ(problems[0].message, "Units \"a\" are defined in a cycle: \"a\" -> \"b\" -> \"a\"");
    EXPECT_EQ(problems[1].message, "Units \"b\" are defined in a cycle: \"a\" -> \"b\" -> \"a\"");
}

TEST(UnitCatalog, ComponentUnitsShadowTheModelsAndNamesAreCheckedInTheirScope)
{
    Catalog catalog;
    catalog.reset(Dialect::Cellml1);
    std::vector<Catalog::Problem> problems;
    const Catalog::Scope component = catalog.newScope();
    const Catalog::Id model = catalog.define(Catalog::kModel, "t", false);
    catalog.addChild(model, child("second"));
    const Catalog::Id own = catalog.define(component, "t", false);
    catalog.addChild(own, child("second", "milli"));
    const Catalog::Id twice = catalog.define(component, "t", false);
    catalog.addChild(twice, child("second"));
    const Catalog::Id builtIn = catalog.define(Catalog::kModel, "volt", false);
    catalog.addChild(builtIn, child("ampere"));
    for (const Catalog::Id id : {model, own, twice, builtIn})
        catalog.close(id, problems);
    ASSERT_EQ(problems.size(), 2U);
    EXPECT_EQ(problems[0].message, "Units \"t\" are defined twice here");
    EXPECT_EQ(problems[1].message, "Units \"volt\" have the name of built-in units");
    EXPECT_EQ(catalog.lookUp("t", component)->expansion(), "s x 1e-3");
    EXPECT_EQ(catalog.lookUp("t", Catalog::kModel)->expansion(), "s");
}

TEST(UnitArithmetic, ProductsDropOffsetsAndScalesCompareAsLogarithms)
{
    Catalog catalog;
    catalog.reset(Dialect::Cellml1);
    const Unit volt = *catalog.lookUp("volt", Catalog::kModel);
    const Unit ampere = *catalog.lookUp("ampere", Catalog::kModel);
    const Unit ohm = *catalog.lookUp("ohm", Catalog::kModel);
    EXPECT_TRUE(volt.over(ampere).equivalent(ohm));
    EXPECT_TRUE(volt.scaled(-3).sameDimension(volt));
    EXPECT_FALSE(volt.scaled(-3).equivalent(volt));
    EXPECT_TRUE(volt.power(1.0 / 3).power(3).equivalent(volt));
    const Unit celsius = *catalog.lookUp("celsius", Catalog::kModel);
    const Unit kelvin = *catalog.lookUp("kelvin", Catalog::kModel);
    EXPECT_FALSE(celsius.equivalent(kelvin));
    EXPECT_TRUE(celsius.times(Unit()).equivalent(kelvin));
    EXPECT_EQ(ampere.power(0).expansion(), "1");
}

} // namespace
