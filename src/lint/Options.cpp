// Argument parsing with CLI11; every way the command line can be wrong ends with status 2.
#include "Options.hpp"

#include <cstring>
#include <ostream>

#include <CLI/CLI.hpp>

#include "SourceExcerpt.hpp"
#include "Version.hpp"

namespace tarnwick::lint {

const std::vector<std::string>& defaultIncludes()
{
    static const std::vector<std::string> globs{"*.xml", "*.cellml", "*.mml", "*.xhtml"};
    return globs;
}

namespace {

// CLI11's own range check prints the bounds of a double; this one says what is wanted.
CLI::Validator atLeastOne()
{
    return CLI::Validator(
        [](const std::string& text) -> std::string {
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
                text.find_first_not_of('0') == std::string::npos || text.size() > 6)
                return "must be a whole number from 1 to 999999, not '" + text + "'";
            return {};
        },
        "");
}

} // namespace

CommandLine parseCommandLine(int argc, const char* const argv[], unsigned defaultJobs, std::ostream& out,
                             std::ostream& err)
{
    Options options;
    options.jobs = defaultJobs > 0 ? defaultJobs : 1;
    std::string format = "text";
    std::string color = "auto";
    std::string profile;
    std::string failOn;

    CLI::App app("tarnwick-lint: checks the content MathML equations of XML documents; reports every finding.",
                 "tarnwick-lint");
    app.get_formatter()->column_width(22);
    app.add_option("PATH", options.paths, "A file, a directory (searched recursively), or - for standard input")
        ->type_name("");
    app.add_option("--format", format,
                   "text (the default), json (JSON Lines), sarif (SARIF 2.1.0),\n"
                   "github (workflow commands), gitlab (Code Quality) or html (a\n"
                   "page with the equations drawn)")
        ->check(CLI::IsMember({"text", "json", "sarif", "github", "gitlab", "html"}))
        ->type_name("FORMAT");
    app.add_option("-j,--jobs", options.jobs,
                   "Files checked at a time (default: the number of cores; at most\n4 per core)")
        ->check(atLeastOne())
        ->type_name("N");
    std::vector<std::string> includes, excludes, select;
    SettingOverrides& overrides = options.overrides;
    app.add_option("--include", includes,
                   "Check files named so inside directories (default *.xml *.cellml\n"
                   "*.mml *.xhtml); repeatable, replaces the configuration's")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("GLOB");
    app.add_option("--exclude", excludes,
                   "Pass over files and directories so named inside directories;\n"
                   "repeatable, replaces the configuration's")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("GLOB");
    app.add_option("--select", select,
                   "Report only these rules (ids, or prefixes ending in -);\nreplaces the configuration's")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->type_name("RULES");
    app.add_option("--extend-select", overrides.extendSelect, "Report these rules as well")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->type_name("RULES");
    app.add_option("--ignore", overrides.ignore, "Do not report these rules (xml-fatal and io-error stay)")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->type_name("RULES");
    app.add_option("--severity", overrides.severities, "Report a rule as error, warning or info; repeatable")
        ->allow_extra_args(false)
        ->type_name("RULE=LEVEL");
    CLI::Option* config =
        app.add_option("--config", overrides.config, "Use this configuration file for every file checked")
            ->type_name("FILE");
    app.add_flag("--isolated", overrides.isolated, "Use no configuration file")->excludes(config);
    app.add_option("--show-config", options.showConfig,
                   "Print the settings that apply to this file, and where each\ncomes from, and exit")
        ->type_name("PATH");
    app.add_option("--output", options.output,
                   "Write the output to this file (made complete in its folder, then\nrenamed over it) instead of "
                   "standard output")
        ->type_name("FILE");
    app.add_flag("--exit-zero", options.exitZero, "End with status 0 even when findings fail the run");
    app.add_option("--baseline", overrides.baseline, "Hide the findings this baseline file holds")->type_name("FILE");
    app.add_option("--write-baseline", options.writeBaseline,
                   "Write the findings to this baseline file (with --baseline: that\none pruned)")
        ->type_name("FILE");
    app.add_flag("--show-suppressed", options.showSuppressed, "List suppressed and baselined findings, marked");
    app.add_flag("--statistics", options.statistics, "Print the number of findings of each rule instead");
    app.add_flag("-q,--quiet", options.quiet, "Print only the summary");
    app.add_option("--color", color, "auto (a terminal, unless NO_COLOR is set), always or never")
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->type_name("WHEN");
    app.add_option("--profile", profile,
                   "auto (the default: cellml for a CellML model, sbml for an SBML\n"
                   "model, core for any other document), core (tarnwick's rules),\n"
                   "cellml (CellML 1.0, 1.1 or 2.0's rules, by the model's namespace)\n"
                   "or sbml (SBML Level 2 or 3's rules, by the model's namespace; a\n"
                   "bare math element as an L3V2 formula)")
        ->check(CLI::IsMember({"auto", "core", "cellml", "sbml"}))
        ->type_name("PROFILE");
    app.add_option("--fail-on", failOn, "error (the default), warning or info: the least severe finding\nthat fails")
        ->check(CLI::IsMember({"error", "warning", "info"}))
        ->type_name("SEVERITY");
    app.set_version_flag("--version",
                         std::string("tarnwick-lint ") + kVersion +
                             "\nprofiles: auto, core, cellml (CellML 1.0, 1.1, 2.0), sbml (SBML L2V1-L2V5, L3V1, L3V2)",
                         "Print the version and the profiles, and exit");
    app.footer("Exit status: 0 no finding that fails (warnings do not, unless --fail-on warning), 1 findings,\n"
               "2 a usage error or output that cannot be written.\n"
               "See tarnwick-lint(1) for the formats and the rules.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        app.exit(e, out, err);
        return {std::nullopt, 0};
    } catch (const CLI::CallForVersion& e) {
        app.exit(e, out, err);
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& e) {
        printError(err, e.what());
        err << "Run 'tarnwick-lint --help' for the options.\n";
        return {std::nullopt, 2};
    }

    if (options.paths.empty() && !options.showConfig) {
        printError(err, "PATH is required");
        err << "Run 'tarnwick-lint --help' for the options.\n";
        return {std::nullopt, 2};
    }
    // For reports that say how they were made: the options as given, but for where the output goes.
    for (const CLI::Option* option : app.get_options()) {
        if (option->count() == 0 || option->get_lnames().empty())
            continue;
        const std::string name = "--" + option->get_lnames()[0];
        if (name == "--format" || name == "--output")
            continue;
        std::string given = name;
        if (option->get_items_expected_min() > 0) {
            for (const std::string& value : option->results())
                given += " " + value;
        }
        options.given.push_back(given);
    }
    if (!includes.empty())
        overrides.include = includes;
    if (!excludes.empty())
        overrides.exclude = excludes;
    if (!select.empty())
        overrides.select = select;
    options.format = format == "json"     ? Format::Json
                     : format == "html"   ? Format::Html
                     : format == "sarif"  ? Format::Sarif
                     : format == "github" ? Format::Github
                     : format == "gitlab" ? Format::Gitlab
                                          : Format::Text;
    if (!profile.empty())
        overrides.profile = parseProfile(profile);
    if (!failOn.empty())
        overrides.failOn = parseSeverity(failOn);
    options.color = color == "always" ? ColorMode::Always : color == "never" ? ColorMode::Never : ColorMode::Auto;
    return {std::move(options), 0};
}

void printError(std::ostream& err, std::string_view message) { err << "tarnwick-lint: " << shown(message) << '\n'; }

bool useColor(ColorMode mode, bool isTerminal, const char* noColor, const char* term)
{
    if (mode != ColorMode::Auto)
        return mode == ColorMode::Always;
    // An empty NO_COLOR does not count, as no-color.org asks.
    const bool noColorSet = noColor != nullptr && noColor[0] != '\0';
    const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
    return isTerminal && !noColorSet && !dumb;
}

} // namespace tarnwick::lint
