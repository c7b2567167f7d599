// The language server: a reader thread that answers the protocol and one worker thread that checks documents,
// debounced, the newest version of each winning.
#include "Server.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "Features.hpp"
#include "FileChecker.hpp"
#include "Framing.hpp"
#include "LintSession.hpp"
#include "Options.hpp"
#include "Paths.hpp"
#include "SourceExcerpt.hpp"
#include "StandardDescriptors.hpp"
#include "TextDocument.hpp"
#include "Version.hpp"
#include "XercesSession.hpp"

namespace tarnwick::server {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// JSON-RPC's and the protocol's error codes.
enum ErrorCode : int {
    kParseError = -32700,
    kInvalidRequest = -32600,
    kMethodNotFound = -32601,
    kInvalidParams = -32602,
    kServerNotInitialized = -32002,
    kRequestCancelled = -32800,
};

constexpr auto kDebounce = std::chrono::milliseconds(300);

// The command line's options that the client may set, by their own names.
const char* const kSettingNames[] = {"profile", "select",   "extend-select", "ignore",  "severity", "fail-on",
                                     "config",  "isolated", "baseline",      "include", "exclude"};

class InvalidParams : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const json& member(const json& object, const char* key)
{
    if (!object.is_object())
        throw InvalidParams("params are no object");
    const auto found = object.find(key);
    if (found == object.end())
        throw InvalidParams(std::string("\"") + key + "\" is missing");
    return *found;
}

const std::string& stringMember(const json& object, const char* key)
{
    const json& value = member(object, key);
    if (!value.is_string())
        throw InvalidParams(std::string("\"") + key + "\" is no string");
    return value.get_ref<const std::string&>();
}

std::int64_t integerMember(const json& object, const char* key)
{
    const json& value = member(object, key);
    if (!value.is_number_integer())
        throw InvalidParams(std::string("\"") + key + "\" is no integer");
    return value.get<std::int64_t>();
}

EditorPosition positionMember(const json& object, const char* key)
{
    const json& position = member(object, key);
    const std::int64_t line = integerMember(position, "line"), character = integerMember(position, "character");
    if (line < 0 || character < 0 || line > UINT32_MAX || character > UINT32_MAX)
        throw InvalidParams("a position out of range");
    return {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(character)};
}

// The command line that the client's settings stand for; throws InvalidParams for one that is no option's value.
std::vector<std::string> settingArguments(const json& settings)
{
    std::vector<std::string> arguments;
    if (settings.is_null())
        return arguments;
    if (!settings.is_object())
        throw InvalidParams("settings are no object");
    for (const auto& [key, value] : settings.items()) {
        if (std::find_if(std::begin(kSettingNames), std::end(kSettingNames),
                         [&key = key](const char* name) { return key == name; }) == std::end(kSettingNames))
            throw InvalidParams("\"" + key + "\" is no setting of tarnwick-lint");
        if (value.is_boolean()) {
            if (value.get<bool>())
                arguments.push_back("--" + key);
            continue;
        }
        const json list = value.is_array() ? value : json::array({value});
        for (const json& item : list) {
            if (!item.is_string())
                throw InvalidParams("\"" + key + "\" takes a string or a list of strings");
            arguments.push_back("--" + key + "=" + item.get<std::string>());
        }
    }
    return arguments;
}

// The overrides those options make, parsed by the command line's own parser; throws InvalidParams with its
// message for one it refuses.
lint::SettingOverrides parseSettings(const json& settings)
{
    std::vector<std::string> arguments = {"tarnwick-lint"};
    for (std::string& argument : settingArguments(settings))
        arguments.push_back(std::move(argument));
    arguments.emplace_back("-");
    std::vector<const char*> argv;
    argv.reserve(arguments.size());
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    std::ostringstream out, err;
    const lint::CommandLine commandLine =
        lint::parseCommandLine(static_cast<int>(argv.size()), argv.data(), 1, out, err);
    if (!commandLine.options) {
        std::string message = err.str();
        message.resize(std::min(message.size(), message.find('\n')));
        throw InvalidParams(message);
    }
    return commandLine.options->overrides;
}

struct Document {
    std::shared_ptr<std::string> text;
    std::int64_t version = 0;
    std::string path;    // absolute; empty for a document that is no file
    std::string display; // as findings name it
    bool pending = false;
    Clock::time_point due;
    // The last check, of `checkedVersion`, with the text it checked.
    std::int64_t checkedVersion = -1;
    std::shared_ptr<const std::string> checkedText;
    std::vector<lint::Finding> findings;
    std::vector<lint::Suppression> suppressions;
    std::vector<lint::ExpressionUnits> units;
};

// A request that waits for the check of its document's current version.
struct Parked {
    json id;
    std::string method, uri;
    json params;
};

// NOLINTNEXTLINE(bugprone-exception-escape): the JSON values' destructor allocates a stack to undo nesting
class Server {
public:
    int run();

private:
    void handle(json& message);
    void request(const json& id, const std::string& method, const json& params);
    // Takes the documents' texts out of `params` rather than copy them.
    void notification(const std::string& method, json& params);
    json initialize(const json& params);
    void didChange(const json& params);
    // Answers a hover or code action from the document's last check, or when that check is not of the current
    // version yet, keeps it until it is.
    void answerOrPark(Parked request);

    void send(const json& message);
    void respond(const json& id, const json& result);
    void fail(const json& id, int code, const std::string& message);
    void log(int type, const std::string& message);
    void schedule(Document& document, Clock::duration delay);
    void settingsChanged(const json& settings);
    void work();
    void publish(const std::string& uri, std::int64_t version, const json& diagnostics);

    std::mutex fWriteMutex;
    std::mutex fMutex; // everything below
    std::condition_variable fWake;
    std::map<std::string, Document> fDocuments;
    std::vector<Parked> fParked;
    bool fStop = false;
    Encoding fEncoding = Encoding::Utf16;
    std::string fRoot;
    json fInitSettings, fClientSettings;
    std::optional<lint::SettingOverrides> fOverrides; // new settings for the worker's session
    bool fInitialized = false, fShutdown = false;
    bool fWatchRegistration = false;
    std::int64_t fNextRequest = 1;
};

void Server::send(const json& message)
{
    const std::string framed = frame(message.dump(-1, ' ', false, json::error_handler_t::replace));
    const std::lock_guard<std::mutex> lock(fWriteMutex);
    std::size_t done = 0;
    while (done < framed.size()) {
        const ssize_t wrote = ::write(STDOUT_FILENO, framed.data() + done, framed.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return; // the client is gone; the end of its input ends the server
        done += static_cast<std::size_t>(wrote);
    }
}

void Server::respond(const json& id, const json& result) { send({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}); }

void Server::fail(const json& id, int code, const std::string& message)
{
    send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Server::log(int type, const std::string& message)
{
    std::cerr << "tarnwick-lint server: " << lint::shown(message) << std::endl;
    send({{"jsonrpc", "2.0"}, {"method", "window/logMessage"}, {"params", {{"type", type}, {"message", message}}}});
}

json Server::initialize(const json& params)
{
    if (!params.is_object())
        throw InvalidParams("params are no object");
    const json encodings = params.value("/capabilities/general/positionEncodings"_json_pointer, json::array());
    fEncoding = Encoding::Utf16;
    if (encodings.is_array()) {
        for (const json& encoding : encodings) {
            if (encoding == "utf-8")
                fEncoding = Encoding::Utf8;
        }
    }
    fWatchRegistration =
        params.value("/capabilities/workspace/didChangeWatchedFiles/dynamicRegistration"_json_pointer, false);
    std::string root;
    if (const auto folders = params.find("workspaceFolders"); folders != params.end() && folders->is_array() &&
                                                              !folders->empty() && (*folders)[0].contains("uri") &&
                                                              (*folders)[0]["uri"].is_string())
        root = uriPath((*folders)[0]["uri"].get<std::string>());
    if (root.empty() && params.contains("rootUri") && params["rootUri"].is_string())
        root = uriPath(params["rootUri"].get<std::string>());
    if (root.empty() && params.contains("rootPath") && params["rootPath"].is_string())
        root = params["rootPath"].get<std::string>();
    if (root.empty()) {
        char* here = ::getcwd(nullptr, 0);
        root = here != nullptr ? here : "/";
        ::free(here);
    }
    {
        const std::lock_guard<std::mutex> lock(fMutex);
        fRoot = root;
        fInitSettings = params.value("initializationOptions", json());
    }
    settingsChanged(json());
    return {{"capabilities",
             {{"positionEncoding", fEncoding == Encoding::Utf8 ? "utf-8" : "utf-16"},
              {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
              {"codeActionProvider", {{"codeActionKinds", json::array({"quickfix"})}}},
              {"hoverProvider", true}}},
            {"serverInfo", {{"name", "tarnwick-lint"}, {"version", TARNWICK_VERSION}}}};
}

void Server::settingsChanged(const json& settings)
{
    json merged;
    {
        const std::lock_guard<std::mutex> lock(fMutex);
        if (!settings.is_null())
            fClientSettings = settings.contains("tarnwick-lint") ? settings["tarnwick-lint"] : settings;
        merged = fInitSettings.is_object() ? fInitSettings : json::object();
        if (fClientSettings.is_object())
            merged.update(fClientSettings);
    }
    lint::SettingOverrides overrides;
    try {
        overrides = parseSettings(merged);
    } catch (const InvalidParams& e) {
        log(1, std::string("settings not used: ") + e.what());
        return;
    }
    const std::lock_guard<std::mutex> lock(fMutex);
    fOverrides = std::move(overrides);
    for (auto& [uri, document] : fDocuments)
        schedule(document, Clock::duration::zero());
}

void Server::schedule(Document& document, Clock::duration delay)
{
    document.pending = true;
    document.due = Clock::now() + delay;
    fWake.notify_one();
}

void Server::publish(const std::string& uri, std::int64_t version, const json& diagnostics)
{
    json params = {{"uri", uri}, {"diagnostics", diagnostics}};
    if (version >= 0)
        params["version"] = version;
    send({{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"}, {"params", params}});
}

void Server::work()
{
    std::unique_ptr<lint::LintSession> session;
    std::string sessionError; // why there is no session: every document shows it
    lint::FileChecker checker;
    checker.setRecordUnits(true);
    std::unique_lock<std::mutex> lock(fMutex);
    while (!fStop) {
        if (fOverrides) {
            try {
                session = std::make_unique<lint::LintSession>(std::move(*fOverrides), fRoot);
                sessionError.clear();
            } catch (const lint::UsageError& e) {
                lock.unlock();
                log(1, "settings not used: " + e.message());
                lock.lock();
                if (!session)
                    sessionError = e.message();
            }
            fOverrides.reset();
            continue;
        }
        auto next = fDocuments.end();
        for (auto it = fDocuments.begin(); it != fDocuments.end(); ++it) {
            if (it->second.pending && (next == fDocuments.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == fDocuments.end() || (!session && sessionError.empty())) {
            fWake.wait(lock);
            continue;
        }
        if (next->second.due > Clock::now()) {
            fWake.wait_until(lock, next->second.due);
            continue;
        }
        Document& document = next->second;
        document.pending = false;
        const std::string uri = next->first, path = document.path, display = document.display;
        const std::int64_t version = document.version;
        const std::shared_ptr<const std::string> text = document.text;
        lock.unlock();

        std::vector<lint::Finding> findings;
        std::string problem = sessionError;
        try {
            if (session)
                findings = session->checkText(checker, *text, path, display);
        } catch (const lint::UsageError& e) {
            problem = e.message();
        } catch (const std::bad_alloc& e) {
            problem = e.what();
        }
        std::vector<lint::Suppression> suppressions;
        std::vector<lint::ExpressionUnits> units;
        if (problem.empty()) {
            suppressions = checker.suppressions();
            units = checker.expressionUnits();
        } else {
            lint::Finding finding;
            finding.file = display;
            finding.message = problem; // no rule's finding: the settings or the machine failed
            findings = {finding};
        }
        const LineIndex lines(*text);
        const json published = diagnostics({*text, lines, fEncoding, uri}, findings);

        lock.lock();
        const auto found = fDocuments.find(uri);
        // A newer version supersedes this check: its own diagnostics come next.
        if (found == fDocuments.end() || found->second.version != version || found->second.text != text)
            continue;
        Document& checked = found->second;
        checked.checkedVersion = version;
        checked.checkedText = text;
        checked.findings = std::move(findings);
        checked.suppressions = std::move(suppressions);
        checked.units = std::move(units);
        publish(uri, version, published);
        std::vector<Parked> waiting;
        for (auto it = fParked.begin(); it != fParked.end();) {
            if (it->uri == uri) {
                waiting.push_back(std::move(*it));
                it = fParked.erase(it);
            } else {
                ++it;
            }
        }
        lock.unlock();
        for (Parked& parked : waiting)
            answerOrPark(std::move(parked));
        lock.lock();
    }
}

void Server::answerOrPark(Parked request)
{
    const json& id = request.id;
    const std::string& method = request.method;
    const std::string& uri = request.uri;
    const json& params = request.params;
    std::unique_lock<std::mutex> lock(fMutex);
    const auto found = fDocuments.find(uri);
    if (found == fDocuments.end()) {
        lock.unlock();
        respond(id, nullptr);
        return;
    }
    const Document& document = found->second;
    if (document.checkedVersion != document.version || document.pending || document.checkedText != document.text) {
        fParked.push_back(std::move(request));
        return;
    }
    const std::string_view text = *document.checkedText;
    const LineIndex lines(text);
    const CheckedText checked{text, lines, fEncoding, uri};
    json result;
    if (method == "textDocument/hover") {
        const std::size_t offset = lines.offsetOf(positionMember(params, "position"), fEncoding);
        if (const std::optional<std::string> hover = hoverText(checked, document.findings, document.units, offset))
            result = {{"contents", {{"kind", "markdown"}, {"value", *hover}}}};
    } else {
        const json& range = member(params, "range");
        const std::size_t begin = lines.offsetOf(positionMember(range, "start"), fEncoding);
        const std::size_t end = lines.offsetOf(positionMember(range, "end"), fEncoding);
        result = codeActions(checked, document.findings, document.suppressions, begin, end);
    }
    lock.unlock();
    respond(id, result);
}

void Server::didChange(const json& params)
{
    const json& identifier = member(params, "textDocument");
    const std::string uri = stringMember(identifier, "uri");
    const std::int64_t version = integerMember(identifier, "version");
    const json& changes = member(params, "contentChanges");
    if (!changes.is_array())
        throw InvalidParams("contentChanges is no list");
    const std::lock_guard<std::mutex> lock(fMutex);
    const auto found = fDocuments.find(uri);
    if (found == fDocuments.end())
        throw InvalidParams("a change to a document that is not open");
    Document& document = found->second;
    // The last check's text goes: nothing is answered from it once the document has changed. The worker may be
    // reading the text: a change makes a copy of its own then, else it edits in place.
    if (document.checkedText == document.text)
        document.checkedText.reset();
    if (document.text.use_count() > 1)
        document.text = std::make_shared<std::string>(*document.text);
    std::string& text = *document.text;
    for (const json& change : changes) {
        const std::string& newText = stringMember(change, "text");
        if (!change.contains("range")) {
            text = newText;
            continue;
        }
        const json& range = member(change, "range");
        const LineIndex lines(text);
        const std::size_t begin = lines.offsetOf(positionMember(range, "start"), fEncoding);
        const std::size_t end = std::max(begin, lines.offsetOf(positionMember(range, "end"), fEncoding));
        text.replace(begin, end - begin, newText);
    }
    document.version = version;
    schedule(document, kDebounce);
}

void Server::notification(const std::string& method, json& params)
{
    if (method == "textDocument/didOpen") {
        const json& item = member(params, "textDocument");
        const std::string uri = stringMember(item, "uri");
        Document document;
        stringMember(item, "text");
        document.text =
            std::make_shared<std::string>(std::move(params["textDocument"]["text"].get_ref<std::string&>()));
        document.version = integerMember(item, "version");
        document.path = uriPath(uri);
        const std::lock_guard<std::mutex> lock(fMutex);
        document.display = document.path.empty() ? uri : lint::relativePath(document.path, fRoot);
        Document& stored = fDocuments[uri] = std::move(document);
        schedule(stored, Clock::duration::zero());
    } else if (method == "textDocument/didChange") {
        didChange(params);
    } else if (method == "textDocument/didSave") {
        const std::string uri = stringMember(member(params, "textDocument"), "uri");
        const std::lock_guard<std::mutex> lock(fMutex);
        if (const auto found = fDocuments.find(uri); found != fDocuments.end())
            schedule(found->second, Clock::duration::zero());
    } else if (method == "textDocument/didClose") {
        const std::string uri = stringMember(member(params, "textDocument"), "uri");
        const std::lock_guard<std::mutex> lock(fMutex);
        fDocuments.erase(uri);
        publish(uri, -1, json::array());
    } else if (method == "workspace/didChangeConfiguration") {
        settingsChanged(params.is_object() ? params.value("settings", json()) : json());
    } else if (method == "workspace/didChangeWatchedFiles") {
        settingsChanged(json());
    } else if (method == "$/cancelRequest") {
        const json& id = member(params, "id");
        std::unique_lock<std::mutex> lock(fMutex);
        for (auto it = fParked.begin(); it != fParked.end(); ++it) {
            if (it->id == id) {
                fParked.erase(it);
                lock.unlock();
                fail(id, kRequestCancelled, "the request was cancelled");
                return;
            }
        }
    } else if (method == "initialized" && fWatchRegistration) {
        const json watchers = json::array({{{"globPattern", "**/tarnwick-lint.toml"}}, {{"globPattern", "**/*.json"}}});
        send({{"jsonrpc", "2.0"},
              {"id", "tarnwick-lint-" + std::to_string(fNextRequest++)},
              {"method", "client/registerCapability"},
              {"params",
               {{"registrations", json::array({{{"id", "tarnwick-lint-watch"},
                                                {"method", "workspace/didChangeWatchedFiles"},
                                                {"registerOptions", {{"watchers", watchers}}}}})}}}});
    }
}

void Server::request(const json& id, const std::string& method, const json& params)
{
    if (method == "initialize") {
        if (fInitialized)
            return fail(id, kInvalidRequest, "initialize was already received");
        const json result = initialize(params);
        fInitialized = true;
        return respond(id, result);
    }
    if (!fInitialized)
        return fail(id, kServerNotInitialized, "the server is not initialized");
    if (fShutdown)
        return fail(id, kInvalidRequest, "the server is shutting down");
    if (method == "shutdown") {
        fShutdown = true;
        return respond(id, nullptr);
    }
    if (method == "textDocument/hover" || method == "textDocument/codeAction") {
        const std::string uri = stringMember(member(params, "textDocument"), "uri");
        // Checked here, so that the answer, maybe given on the worker thread, cannot fail.
        if (method == "textDocument/hover") {
            positionMember(params, "position");
        } else {
            positionMember(member(params, "range"), "start");
            positionMember(member(params, "range"), "end");
        }
        return answerOrPark({id, method, uri, params});
    }
    fail(id, kMethodNotFound, "no method " + method);
}

void Server::handle(json& message)
{
    const bool valid = message.is_object() && message.value("jsonrpc", json()) == "2.0";
    const auto idField = valid ? message.find("id") : message.end();
    const bool hasId = valid && idField != message.end();
    const json id = hasId ? *idField : json();
    if (hasId && !id.is_string() && !id.is_number_integer() && !id.is_null())
        return fail(nullptr, kInvalidRequest, "an id that is no number or string");
    if (!valid || (!message.contains("method") && !hasId))
        return fail(hasId ? id : json(), kInvalidRequest, "no JSON-RPC 2.0 request or notification");
    if (!message.contains("method")) {
        if (!message.contains("result") && !message.contains("error"))
            fail(id, kInvalidRequest, "no method, result or error");
        return; // else the client's response to a request of ours
    }
    if (!message["method"].is_string())
        return hasId ? fail(id, kInvalidRequest, "a method that is no string") : void();
    const std::string method = message["method"].get<std::string>();
    json none;
    json& params = message.contains("params") ? message["params"] : none;
    try {
        if (hasId)
            request(id, method, params);
        else if (fInitialized || method == "exit")
            notification(method, params);
    } catch (const InvalidParams& e) {
        if (hasId)
            fail(id, kInvalidParams, e.what());
        else
            log(2, method + ": " + e.what());
    } catch (const json::exception& e) {
        if (hasId)
            fail(id, kInvalidParams, e.what());
        else
            log(2, method + ": " + e.what());
    }
}

int Server::run()
{
    std::thread worker([this] { work(); });
    FrameReader reader(STDIN_FILENO);
    int status = 1;
    for (;;) {
        std::string body, error;
        const FrameReader::Status got = reader.next(body, error);
        if (got == FrameReader::Status::End)
            break;
        if (got == FrameReader::Status::Malformed) {
            log(1, "a message passed over: " + error);
            continue;
        }
        if (got == FrameReader::Status::Fatal) {
            log(1, "input that cannot be read on: " + error);
            break;
        }
        json message;
        try {
            message = json::parse(body);
        } catch (const json::parse_error& e) {
            fail(nullptr, kParseError, e.what());
            continue;
        }
        if (message.is_object() && message.value("method", json()) == "exit") {
            status = fShutdown ? 0 : 1;
            break;
        }
        handle(message);
    }
    {
        const std::lock_guard<std::mutex> lock(fMutex);
        fStop = true;
    }
    fWake.notify_one();
    worker.join();
    return status;
}

} // namespace

int serverMain(int argc, char* argv[])
{
    holdClosedStandardDescriptors();
    if (argc > 1) {
        const std::string argument = argv[1];
        if (argument == "--help" || argument == "-h") {
            std::cout << "Usage: tarnwick-lint server\n"
                         "A language server over standard input and output: checks each open document as it is\n"
                         "edited. Its settings come from tarnwick-lint.toml and the client's options.\n";
            return 0;
        }
        lint::printError(std::cerr, "server takes no arguments: " + argument);
        return 2;
    }
    const lint::XercesSession library; // outlives the server and its worker's checker
    Server server;
    return server.run();
}

} // namespace tarnwick::server
