// Argument parsing with CLI11; every way the command line can be wrong ends with status 2.
#include "Options.hpp"

#include <cstring>
#include <ostream>

#include <CLI/CLI.hpp>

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
    std::string profile = "auto";
    std::string failOn = "error";

    CLI::App app("tarnwick-lint: checks the content MathML equations of XML documents; reports every finding.",
                 "tarnwick-lint");
    app.get_formatter()->column_width(22);
    app.add_option("PATH", options.paths, "A file, a directory (searched recursively), or - for standard input")
        ->required()
        ->type_name("");
    app.add_option("--format", format, "text (the default), json (JSON Lines) or sarif (SARIF 2.1.0)")
        ->check(CLI::IsMember({"text", "json", "sarif"}))
        ->type_name("FORMAT");
    app.add_option("-j,--jobs", options.jobs, "Files checked at a time (default: the number of cores)")
        ->check(atLeastOne())
        ->type_name("N");
    app.add_option("--include", options.includes,
                   "Check files named so inside directories (default *.xml *.cellml\n"
                   "*.mml *.xhtml); repeatable, replaces the default")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("GLOB");
    app.add_flag("-q,--quiet", options.quiet, "Print only the summary");
    app.add_option("--color", color, "auto (a terminal, unless NO_COLOR is set), always or never")
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->type_name("WHEN");
    app.add_option("--profile", profile,
                   "auto (the default: cellml for a CellML model, core for any other\n"
                   "document), core (tarnwick's rules) or cellml (CellML 1.0, 1.1\n"
                   "or 2.0's rules, by the model's namespace)")
        ->check(CLI::IsMember({"auto", "core", "cellml"}))
        ->type_name("PROFILE");
    app.add_option("--fail-on", failOn, "error (the default) or warning: the least severe finding that fails")
        ->check(CLI::IsMember({"error", "warning"}))
        ->type_name("SEVERITY");
    app.set_version_flag(
        "--version", std::string("tarnwick-lint ") + kVersion + "\nprofiles: auto, core, cellml (CellML 1.0, 1.1, 2.0)",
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
        err << "tarnwick-lint: " << e.what() << "\nRun 'tarnwick-lint --help' for the options.\n";
        return {std::nullopt, 2};
    }

    if (options.includes.empty())
        options.includes = defaultIncludes();
    options.format = format == "json" ? Format::Json : format == "sarif" ? Format::Sarif : Format::Text;
    options.profile = profile == "core" ? Profile::Core : profile == "cellml" ? Profile::Cellml : Profile::Auto;
    options.failOnWarning = failOn == "warning";
    options.color = color == "always" ? ColorMode::Always : color == "never" ? ColorMode::Never : ColorMode::Auto;
    return {std::move(options), 0};
}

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
