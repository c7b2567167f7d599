// libFuzzer entry: the files a repository hands the lint command besides its documents, read from memory by
// the readers the front ends use. An input whose first byte is '{' is a baseline (JSON; no TOML file starts so),
// any other a tarnwick-lint.toml, resolved into settings that are then asked what the run asks of them.
// Nothing is read from or written to the file system: the paths below are names only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Baseline.hpp"
#include "ConfigLayer.hpp"
#include "Paths.hpp"
#include "Settings.hpp"

namespace {

using namespace tarnwick::lint;

const std::string kDirectory = "/fuzz/repository";

void configuration(const std::string& text)
{
    ConfigLayer layer;
    try {
        layer = readConfigText(text, kDirectory + "/" + kConfigFileName, kConfigFileName);
    } catch (const UsageError&) {
        return; // the run ends with status 2 and the message
    }
    const LintSettings settings = layeredSettings({&layer}, kDirectory);
    (void)settings.describe();
    static const std::string files[] = {kDirectory + "/models/a.xml", kDirectory + "/legacy/deep/b.cellml",
                                        "/fuzz/outside/c.xml", "/"};
    for (const std::string& file : files) {
        for (const RuleDoc& rule : allRules())
            (void)settings.reports(rule.id, file);
        (void)settings.included(file);
        (void)settings.excluded(file);
    }
}

void baseline(const std::string& text)
{
    const std::string file = kDirectory + "/baseline.json";
    std::string written;
    try {
        written = Baseline::parse(text, file).text();
    } catch (const UsageError&) {
        return;
    }
    // What --write-baseline writes, the next run reads back as it was.
    const Baseline again = Baseline::parse(written, file);
    if (again.text() != written)
        std::abort();
    // Each entry as a run places it: against the baseline's directory, then as the working directory shows it.
    for (const auto& entry : again.counts())
        (void)relativePath(absolutePath(entry.first, again.directory()), kDirectory + "/sub");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!text.empty() && text[0] == '{')
        baseline(text);
    else
        configuration(text);
    return 0;
}
