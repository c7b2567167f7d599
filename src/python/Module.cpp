// tarnwick._tarnwick: the lint engine and tarnwick's verdict for Python. The package's __init__.py
// gives it its public face; this file converts arguments before the work and results after it, and
// runs the work itself without the interpreter's lock, on threads that never touch a Python object.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include "Driver.hpp"
#include "FileChecker.hpp"
#include "LibraryGate.hpp"
#include "LintSession.hpp"
#include "Report.hpp"
#include "Settings.hpp"
#include "TextReport.hpp"
#include "Transcode.hpp"
#include "Version.hpp"

namespace py = pybind11;
using namespace tarnwick::lint;

namespace {

// A signal (Ctrl-C) arrived while the engine ran, or a warning became an error; its Python exception is set.
struct Interrupted {};

// Set by an exit function of the interpreter's, which run before it finalises, with the thread that exits (which
// may still call the package). It waits for the threads that are taking the interpreter's lock back: there is no
// lock between them, as the thread that forks holds the interpreter's while one of those waits for it.
std::atomic<bool> gExiting{false};
std::atomic<unsigned> gTakingBack{0};
std::thread::id gExitingThread;

// Before 3.13 there is no public test; the exit function's flag, set before the interpreter finalises, serves.
bool finalizing()
{
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return false;
#endif
}

// The interpreter's lock, given up for the engine's work and taken back after. A daemon thread that takes it back
// while the interpreter finalises is ended by unwinding its stack, through destructors that may not be unwound
// through: the process aborts. Once the interpreter exits, such a thread waits for ever instead, until the
// process ends.
class WithoutInterpreter {
public:
    WithoutInterpreter() : fState(PyEval_SaveThread()) {}
    ~WithoutInterpreter() { takeBack(); }
    WithoutInterpreter(const WithoutInterpreter&) = delete;
    WithoutInterpreter& operator=(const WithoutInterpreter&) = delete;

    // Runs `work` holding the interpreter's lock; gives it up again however `work` ends.
    template <typename Work>
    void holding(Work&& work)
    {
        takeBack();
        struct GiveUp {
            WithoutInterpreter& released;
            GiveUp(const GiveUp&) = delete;
            GiveUp& operator=(const GiveUp&) = delete;
            ~GiveUp() { released.fState = PyEval_SaveThread(); }
        } again{*this};
        work();
    }

private:
    void takeBack()
    {
        gTakingBack.fetch_add(1);
        if ((gExiting.load() || finalizing()) && std::this_thread::get_id() != gExitingThread) {
            gTakingBack.fetch_sub(1);
            for (;;)
                ::pause();
        }
        PyEval_RestoreThread(fState);
        gTakingBack.fetch_sub(1);
    }

    PyThreadState* fState;
};

// An exception of the XML library's that passed up out of the engine, as a C++ one.
[[noreturn]] void rethrowAsStandard(const xercesc::XMLException& e)
{
    const tarnwick::LibraryUse use;
    throw std::runtime_error(tarnwick::Utf8(e.getMessage()).c_str());
}

using Strings = std::optional<std::vector<std::string>>;

struct Request {
    SettingOverrides overrides;
    std::optional<std::string> writeBaseline;
    bool showSuppressed = false;
    std::string workingDirectory;
};

Request request(const std::string& workingDirectory, Strings select, std::vector<std::string> extendSelect,
                std::vector<std::string> ignore, std::vector<std::string> severities, Strings include, Strings exclude,
                const std::optional<std::string>& profile, std::optional<std::string> config, bool isolated,
                std::optional<std::string> baseline, std::optional<std::string> writeBaseline, bool showSuppressed)
{
    Request result;
    SettingOverrides& overrides = result.overrides;
    overrides.select = std::move(select);
    overrides.extendSelect = std::move(extendSelect);
    overrides.ignore = std::move(ignore);
    overrides.severities = std::move(severities);
    overrides.include = std::move(include);
    overrides.exclude = std::move(exclude);
    if (profile) {
        overrides.profile = parseProfile(*profile);
        if (!overrides.profile)
            throw UsageError("profile wants \"auto\", \"core\", \"cellml\" or \"sbml\", not \"" + *profile + "\"");
    }
    if (config && isolated)
        throw UsageError("config and isolated exclude each other");
    overrides.config = std::move(config);
    overrides.isolated = isolated;
    overrides.baseline = std::move(baseline);
    result.writeBaseline = std::move(writeBaseline);
    result.showSuppressed = showSuppressed;
    result.workingDirectory = workingDirectory;
    return result;
}

// Text from the engine is UTF-8, but a file name need not be: such bytes become U+FFFD, as in the JSON output.
py::object text(const std::string& value)
{
    PyObject* object = PyUnicode_DecodeUTF8(value.data(), static_cast<Py_ssize_t>(value.size()), "replace");
    if (object == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(object);
}

py::object textOrNone(const std::string& value) { return value.empty() ? py::none() : text(value); }

// (file, line, column, rule, severity, message, path, equation, profile, suppressed, justification), the fields
// of a JSON Lines object in its order; equation is (file, line, column) or None.
py::list toPython(const std::vector<Finding>& findings)
{
    py::list list;
    for (const Finding& finding : findings) {
        py::object equation = py::none();
        if (finding.equation.line != 0)
            equation = py::make_tuple(text(finding.equationFile), finding.equation.line, finding.equation.column);
        py::object suppressed = py::none();
        if (finding.disposition != Disposition::Reported)
            suppressed = py::str(finding.disposition == Disposition::Baselined ? "baseline" : "inline");
        list.append(py::make_tuple(text(finding.file), finding.at.line, finding.at.column, text(finding.rule),
                                   severityName(finding.severity), text(finding.message), textOrNone(finding.path),
                                   equation, textOrNone(finding.profile), suppressed,
                                   textOrNone(finding.justification)));
    }
    return list;
}

// The run without the interpreter's lock; the findings it keeps come back once the lock is held again.
template <typename Start>
py::list runSession(const Request& request, unsigned jobs, Start&& start)
{
    std::vector<Finding> kept;
    try {
        WithoutInterpreter released;
        LintSession session(request.overrides, request.workingDirectory, request.writeBaseline);
        start(session);
        // A long run stays interruptible (Ctrl-C): the calling thread takes the lock about every 100 ms, whether
        // it waits for the workers or hands on their results, to let Python handle its signals.
        auto lastCheck = std::chrono::steady_clock::now();
        const auto checkSignals = [&lastCheck, &released] {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastCheck < std::chrono::milliseconds(100))
                return;
            lastCheck = now;
            released.holding([] {
                if (PyErr_CheckSignals() != 0)
                    throw Interrupted();
            });
        };
        const auto deliver = [&](const Target&, std::vector<Finding>& findings) {
            for (Finding& finding : findings) {
                if (finding.disposition == Disposition::Reported || request.showSuppressed)
                    kept.push_back(std::move(finding));
            }
            checkSignals();
        };
        const auto waiting = [&checkSignals](std::size_t, std::size_t) { checkSignals(); };
        const auto fewerThreads = [&released](unsigned started, unsigned wanted, const std::string& reason) {
            const std::string message = std::to_string(started) + " of " + std::to_string(wanted) +
                                        " worker threads could start (" + reason + "); checking " +
                                        (started > 0 ? "with those" : "on the calling thread");
            released.holding([&message] {
                if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) != 0)
                    throw Interrupted();
            });
        };
        session.run(std::max(1U, jobs), deliver, waiting, fewerThreads);
    } catch (const Interrupted&) {
        throw py::error_already_set();
    } catch (const xercesc::XMLException& e) {
        rethrowAsStandard(e);
    } catch (const xercesc::OutOfMemoryException&) {
        throw std::bad_alloc();
    }
    return toPython(kept);
}

// The DOM path of tarnwick's verdict keeps state of the printer's between calls: one verdict at a time.
std::mutex gCheckMutex;

} // namespace

PYBIND11_MODULE(_tarnwick, module)
{
    module.doc() = "The engine of the tarnwick package; use the package, not this module.";
    module.attr("__version__") = kVersion;

    // Once for the process, and never undone: other threads of the interpreter may be using it until it ends.
    try {
        const tarnwick::LibraryUse use;
        xercesc::XMLPlatformUtils::Initialize();
    } catch (const xercesc::XMLException& e) {
        const tarnwick::LibraryUse use;
        throw py::import_error(std::string("the XML library cannot start: ") + tarnwick::Utf8(e.getMessage()).c_str());
    }
    // A fork waits until no thread is inside the XML library or a check (whose locks would stay held in the child),
    // and the child opens the gate its one thread closed.
    if (pthread_atfork(tarnwick::closeLibraryForFork, tarnwick::openLibraryAfterFork, [] {
            tarnwick::openLibraryAfterFork();
            gTakingBack.store(0); // those threads are not in the child
        }) != 0)
        throw py::import_error("cannot register the fork handlers");
    // From here on, a daemon thread coming back from the engine waits for the process to end (see
    // WithoutInterpreter). The exit functions run before the interpreter finalises; this one gives up the lock while
    // it waits for a thread that is taking it back.
    py::module_::import("atexit").attr("register")(py::cpp_function([] {
        gExitingThread = std::this_thread::get_id();
        gExiting.store(true);
        const py::gil_scoped_release release;
        while (gTakingBack.load() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));

    // NOLINTNEXTLINE(performance-unnecessary-value-param): pybind11 takes a function of exactly this type.
    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const UsageError& e) {
            // A message may name a path that is not UTF-8.
            const std::string& message = e.message();
            PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
            if (text != nullptr) {
                PyErr_SetObject(PyExc_ValueError, text);
                Py_DECREF(text);
            }
        }
    });

    module.def(
        "lint",
        [](const std::vector<std::string>& paths, unsigned jobs, const std::string& workingDirectory, Strings select,
           std::vector<std::string> extendSelect, std::vector<std::string> ignore, std::vector<std::string> severities,
           Strings include, Strings exclude, const std::optional<std::string>& profile,
           std::optional<std::string> config, bool isolated, std::optional<std::string> baseline,
           std::optional<std::string> writeBaseline, bool showSuppressed) {
            const Request r =
                request(workingDirectory, std::move(select), std::move(extendSelect), std::move(ignore),
                        std::move(severities), std::move(include), std::move(exclude), profile, std::move(config),
                        isolated, std::move(baseline), std::move(writeBaseline), showSuppressed);
            return runSession(r, jobs, [&paths](LintSession& session) { session.discover(paths); });
        },
        py::arg("paths"), py::arg("jobs"), py::arg("working_directory"), py::arg("select"), py::arg("extend_select"),
        py::arg("ignore"), py::arg("severities"), py::arg("include"), py::arg("exclude"), py::arg("profile"),
        py::arg("config"), py::arg("isolated"), py::arg("baseline"), py::arg("write_baseline"),
        py::arg("show_suppressed"), "Findings as tuples, in the order of the command line's JSON Lines.");

    module.def(
        "lint_text",
        [](std::string document, bool utf8, std::string name, const std::string& workingDirectory, Strings select,
           std::vector<std::string> extendSelect, std::vector<std::string> ignore, std::vector<std::string> severities,
           const std::optional<std::string>& profile, std::optional<std::string> config, bool isolated,
           bool showSuppressed) {
            const Request r = request(workingDirectory, std::move(select), std::move(extendSelect), std::move(ignore),
                                      std::move(severities), std::nullopt, std::nullopt, profile, std::move(config),
                                      isolated, std::nullopt, std::nullopt, showSuppressed);
            return runSession(
                r, 1, [&](LintSession& session) { session.useText(std::move(document), std::move(name), utf8); });
        },
        py::arg("document"), py::arg("utf8"), py::arg("name"), py::arg("working_directory"), py::arg("select"),
        py::arg("extend_select"), py::arg("ignore"), py::arg("severities"), py::arg("profile"), py::arg("config"),
        py::arg("isolated"), py::arg("show_suppressed"), "Findings of one document held in memory, as tuples.");

    module.def(
        "check",
        [](const std::string& path) {
            std::ostringstream out, err;
            int status = 1;
            {
                const WithoutInterpreter released;
                const tarnwick::LibraryUse use;
                const std::lock_guard<std::mutex> lock(gCheckMutex);
                status = checkFile(path.c_str(), out, err);
            }
            return py::make_tuple(status, py::bytes(out.str()), py::bytes(err.str()));
        },
        py::arg("path"), "tarnwick's verdict on a file: (status, standard output, standard error).");

    module.def(
        "finding_line",
        [](std::string file, std::uint32_t line, std::uint32_t column, const std::string& severity, std::string message,
           std::string rule, const std::optional<std::string>& suppressed, std::optional<std::string> justification) {
            Finding finding;
            finding.file = std::move(file);
            finding.at = {line, column};
            finding.severity = parseSeverity(severity).value_or(Severity::Error);
            finding.message = std::move(message);
            finding.rule = std::move(rule);
            if (suppressed)
                finding.disposition = *suppressed == "baseline" ? Disposition::Baselined : Disposition::Suppressed;
            finding.justification = std::move(justification).value_or(std::string());
            return text(findingLine(finding));
        },
        py::arg("file"), py::arg("line"), py::arg("column"), py::arg("severity"), py::arg("message"), py::arg("rule"),
        py::arg("suppressed"), py::arg("justification"),
        "A finding's first line in the text format, control characters escaped as there.");

    module.def(
        "rules",
        [] {
            py::list list;
            for (const RuleDoc& rule : allRules())
                list.append(py::make_tuple(rule.id, severityName(rule.severity), rule.summary, rule.example,
                                           rule.profiles, rule.source, rule.sbmlSource));
            return list;
        },
        "The rule table: (id, severity, description, example, profiles, source, sbml_source) for each rule.");
}
