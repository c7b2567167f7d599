// What a document can make the checker read: local DTDs and entities inside its own directory, or
// files that an XML catalog names; never the network, never a file elsewhere, and nothing of a
// refused file in any output. Runs the built program on the documents of tests/security, copied
// under the build folder with a loopback listener's port written in.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "LimitedDOMParser.hpp"
#include "LimitedSAX2Reader.hpp"
#include "RunProgram.hpp"
#include "Transcode.hpp"

using tarnwick::testing::readFile;
using tarnwick::testing::runProgram;
using tarnwick::testing::RunResult;

namespace fs = std::filesystem;

namespace {

// What every refused file holds; it must never show.
const std::string kSecret = "TOPSECRET-1c9e";

// Accepts and counts every connection to 127.0.0.1 on a port of its own.
class LoopbackListener {
public:
    // The socket is bound and listening, and fPort is set, before the thread starts, so a
    // constructed listener can hand out its port at once and the thread never sees an unready
    // descriptor.
    LoopbackListener()
    {
        // SOCK_CLOEXEC keeps a program that the tests start from inheriting the listening socket.
        fSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Serves as input and output: bind takes it as the address size, getsockname takes it as
        // the room available and writes back the size used.
        socklen_t length = sizeof address;
        // The port in the zeroed address is 0, which asks the kernel for a free one; getsockname
        // then overwrites the address with the port chosen. The order matters, since the
        // short-circuit stops at the first call that fails.
        if (fSocket < 0 || ::bind(fSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fSocket, 16) != 0 || ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback listener");
        // The port comes back in network byte order; converted here so that it can be printed into
        // the documents and the expected messages.
        fPort = ntohs(address.sin_port);
        // The lambda holds `this`, so the object must stay where it is until the thread is joined.
        fThread = std::thread([this] {
            for (;;) {
                const int connection = ::accept(fSocket, nullptr, nullptr);
                // A failing accept is the way out of the loop; the destructor brings it about by
                // shutting the socket down.
                if (connection < 0)
                    return;
                // Counted before the close, so a peer that has seen its connection end is already
                // in the count. Atomic because the test thread reads it while this one writes.
                ++fConnections;
                ::close(connection);
            }
        });
    }
    // Shutdown makes the blocked accept return, without which join would wait forever. The
    // descriptor is closed after the join, so its number cannot be reused while the thread may
    // still pass it to accept.
    ~LoopbackListener()
    {
        ::shutdown(fSocket, SHUT_RDWR);
        fThread.join();
        ::close(fSocket);
    }
    // A copy would share the descriptor, and the running thread would still point at the original
    // object.
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return fPort; }
    int connections() const { return fConnections; }

private:
    int fSocket = -1;
    int fPort = 0;
    std::atomic<int> fConnections{0};
    std::thread fThread;
};

// Replaces each occurrence of `from`, left to right. `from` must not be empty: an empty string is
// found at every position, so the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again. With "a-a", "a" and "aa": the match at 0 gives "aa-a", the search from 2
    // finds 3 and gives "aa-aa", and the search from 5 finds nothing.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The fixtures, copied once for the whole program: `doc` is the documents' directory, `outside` a
// directory beside it that they must not reach.
class Fixtures {
public:
    Fixtures(const Fixtures&) = delete;
    Fixtures& operator=(const Fixtures&) = delete;

    // Built on the first call and destroyed at program exit. Tests that share the process
    // therefore share one directory tree and one listener, whose connection count is never reset.
    static Fixtures& get()
    {
        static Fixtures fixtures;
        return fixtures;
    }

    const LoopbackListener& listener() const { return fListener; }
    const std::string& root() const { return fRoot; }
    std::string doc() const { return fRoot + "/doc"; }
    std::string outside() const { return fRoot + "/outside"; }

    // @PORT@, @DOC@ and @OUTSIDE@ filled in.
    std::string expand(const std::string& text) const
    {
        return replaced(replaced(replaced(text, "@PORT@", std::to_string(fListener.port())), "@DOC@", doc()),
                        "@OUTSIDE@", outside());
    }

private:
    // The process id in the directory name keeps test programs running at the same time out of
    // each other's files. fListener is already running when this body starts, as expand needs its
    // port.
    Fixtures() : fRoot(std::string(TARNWICK_SCRATCH_DIR) + "/security-" + std::to_string(::getpid()))
    {
        const fs::path source = TARNWICK_SECURITY_FIXTURES;
        // An earlier run with the same process id may have left its tree behind, and creating the
        // links below would fail on names that exist. A missing directory is no error here.
        fs::remove_all(fRoot);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source)) {
            // The path below the source folder is kept: doc/sub/nested.dtd there becomes
            // doc/sub/nested.dtd under fRoot.
            const fs::path target = fRoot / fs::relative(entry.path(), source);
            if (entry.is_directory()) {
                fs::create_directories(target);
                continue;
            }
            // Needed even for a file at the top of the source folder, since it may be visited
            // before any directory has caused fRoot to be created.
            fs::create_directories(target.parent_path());
            // Each file goes through expand, so the three marks work in DTDs and catalogs as well
            // as in documents. The temporary stream is flushed and closed at the end of the
            // statement, before any program reads the file.
            std::ofstream(target, std::ios::binary) << expand(readFile(entry.path().string()));
        }
        // Links inside the document's directory that lead out of it.
        fs::create_symlink("../outside/secret.txt", doc() + "/secret-link.txt");
        // A relative link target is resolved from the directory that holds the link, here doc, so
        // it leads to fRoot/outside. The path linked/secret.txt then reaches the refused file
        // without any ".." in it.
        fs::create_directory_symlink("../outside", doc() + "/linked");
    }

    // Takes the error code form so that a failed deletion does not throw out of the destructor.
    // The links are removed as links, not followed.
    ~Fixtures()
    {
        std::error_code ignored;
        fs::remove_all(fRoot, ignored);
    }

    // Declared before fRoot and so constructed first; it outlives the removal of the files, as
    // members are destroyed after the destructor body.
    LoopbackListener fListener;
    std::string fRoot;
};

// Which catalogs the program sees.
enum class Catalog {
    None,    // XML_CATALOG_FILES empty: no catalog at all
    User,    // the test's catalog, which lists DTDs outside the document's directory
    Network, // a catalog list that names an http URL
};

// One run of the program and its exact result. `argument` and `err` pass through expand, but `out`
// is compared as written, so a mark in it would not be filled in.
struct Case {
    const char* name;
    const char* argument; // a document of doc/, or an absolute URL
    Catalog catalog;
    int status;
    const char* out;
    // @DOC@, @OUTSIDE@ and @PORT@ filled in. Columns after a port count five digits, as every port
    // of the system's ephemeral range has.
    const char* err;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A macro rather than a constant, because only literals join with their neighbours at compile time
// into the single `const char*` that Case holds. It supplies the end of the message, newline
// included.
#define NEEDS_NETWORK                                                                                                  \
    "it needs the network. Install it locally and list it in an XML catalog (XML_CATALOG_FILES), or put it beside "    \
    "the document.\n"
// Follows "is not read: " in the same way, for a local file that exists in the wrong place.
#define LIES_OUTSIDE                                                                                                   \
    "it lies outside the directory of the document. Put it beside the document or below it, or list it in an XML "     \
    "catalog (XML_CATALOG_FILES).\n"

const Case kCases[] = {
    // Read as before.
    {"dtd_beside", "dtd-beside.xml", Catalog::None, 0, "Math element 1:\n", ""},
    {"entity_in_subdirectory", "entity-in-subdirectory.xml", Catalog::None, 0, "Math element 1:\n", ""},
    // sub/nested.dtd reaches back up to math.dtd, still inside the document's directory.
    {"dtd_in_subdirectory", "dtd-in-subdirectory.xml", Catalog::None, 0, "Math element 1:\n", ""},
    {"missing_dtd", "missing-dtd.xml", Catalog::None, 1, "",
     "Fatal Error at file \"@DOC@/missing-dtd.xml\", line 1, column 36\n"
     "   Message: unable to open DTD document '@DOC@/absent.dtd'\n"},
    // The network.
    {"network_dtd", "network-dtd.xml", Catalog::None, 1, "",
     "Fatal Error at file \"@DOC@/network-dtd.xml\", line 1, column 57\n"
     "   Message: External DTD or entity \"http://127.0.0.1:@PORT@/math.dtd\" is not read: " NEEDS_NETWORK},
    {"network_general_entity", "network-general-entity.xml", Catalog::None, 1, "",
     "Fatal Error at file \"@DOC@/network-general-entity.xml\", line 2, column 69\n"
     "   Message: External DTD or entity \"http://127.0.0.1:@PORT@/e.ent\" is not read: " NEEDS_NETWORK},
    {"network_parameter_entity", "network-parameter-entity.xml", Catalog::None, 1, "",
     "Fatal Error at file \"@DOC@/network-parameter-entity.xml\", line 1, column 73\n"
     "   Message: External DTD or entity \"https://127.0.0.1:@PORT@/p.ent\" is not read: " NEEDS_NETWORK},
    {"file_url_of_another_host", "file-url-other-host.xml", Catalog::None, 1, "",
     "Fatal Error at file \"@DOC@/file-url-other-host.xml\", line 1, column 57\n"
     "   Message: External DTD or entity \"file://127.0.0.1:@PORT@/math.dtd\" is not read: " NEEDS_NETWORK},
    {"other_scheme", "other-scheme.xml", Catalog::None, 1, "",
     "Fatal Error at file \"@DOC@/other-scheme.xml\", line 1, column 59\n"
     "   Message: External DTD or entity \"gopher://127.0.0.1:@PORT@/math.dtd\" is not read: it is not a local file. "
     "Install it locally and list it in an XML catalog (XML_CATALOG_FILES), or put it beside the document.\n"},
    {"network_document", "http://127.0.0.1:@PORT@/model.xml", Catalog::None, 1, "",
     "Fatal Error at file \"\", line 0, column 0\n"
     "   Message: The document \"http://127.0.0.1:@PORT@/model.xml\" is not read: it is not a local file. Save it "
     "and give its path.\n"},
    // Files outside the document's directory.
    {"absolute_path", "absolute-path.xml", Catalog::None, 1, "",
     "Fatal Error at file \"@DOC@/absolute-path.xml\", line 2, column 74\n"
     "   Message: External DTD or entity \"@OUTSIDE@/secret.txt\" is not read: " LIES_OUTSIDE},
    {"file_url", "file-url.xml", Catalog::None, 1, "",
     "Fatal Error at file \"@DOC@/file-url.xml\", line 2, column 74\n"
     "   Message: External DTD or entity \"file://@OUTSIDE@/secret.txt\" is not read: " LIES_OUTSIDE},
    {"parent_directory", "parent-directory.xml", Catalog::None, 1, "",
     "Fatal Error at file \"@DOC@/parent-directory.xml\", line 2, column 74\n"
     "   Message: External DTD or entity \"../outside/secret.txt\" is not read: " LIES_OUTSIDE},
    {"symbolic_link", "symbolic-link.xml", Catalog::None, 1, "",
     "Fatal Error at file \"@DOC@/symbolic-link.xml\", line 2, column 74\n"
     "   Message: External DTD or entity \"secret-link.txt\" is not read: " LIES_OUTSIDE},
    {"linked_directory", "linked-directory.xml", Catalog::None, 1, "",
     "Fatal Error at file \"@DOC@/linked-directory.xml\", line 2, column 74\n"
     "   Message: External DTD or entity \"linked/secret.txt\" is not read: " LIES_OUTSIDE},
    // The DTDs would splice the secret into the name of a missing file, for the report to show, or
    // into a URL; it is refused where it is first referenced, so there is nothing to splice.
    {"splice_into_message", "splice-message.xml", Catalog::None, 1, "",
     "Fatal Error at file \"@DOC@/splice-message.dtd\", line 2, column 65\n"
     "   Message: External DTD or entity \"../outside/secret.txt\" is not read: " LIES_OUTSIDE},
    {"splice_into_request", "splice-request.xml", Catalog::None, 1, "",
     "Fatal Error at file \"@DOC@/splice-request.dtd\", line 2, column 81\n"
     "   Message: External DTD or entity \"../outside/secret.txt\" is not read: " LIES_OUTSIDE},
    // XML catalogs.
    {"user_catalog_outside", "catalog-public-id.xml", Catalog::User, 0, "Math element 1:\n", ""},
    {"same_without_catalog", "catalog-public-id.xml", Catalog::None, 1, "",
     "Fatal Error at file \"@DOC@/catalog-public-id.xml\", line 1, column 90\n"
     "   Message: External DTD or entity \"http://127.0.0.1:@PORT@/math.dtd\" (public id \"-//Tarnwick Test//DTD "
     "Math//EN\") is not read: " NEEDS_NETWORK},
    {"catalog_list_on_network", "catalog-public-id.xml", Catalog::Network, 1, "",
     "Fatal Error at file \"@DOC@/catalog-public-id.xml\", line 1, column 90\n"
     "   Message: External DTD or entity \"http://127.0.0.1:@PORT@/math.dtd\" (public id \"-//Tarnwick Test//DTD "
     "Math//EN\") is not read: " NEEDS_NETWORK},
    {"catalog_entry_on_network", "catalog-to-network.xml", Catalog::User, 1, "",
     "Fatal Error at file \"@DOC@/catalog-to-network.xml\", line 1, column 71\n"
     "   Message: External DTD or entity \"remote.dtd\" (public id \"-//Tarnwick Test//DTD Remote//EN\") is not "
     "read: the XML catalog maps it to \"http://127.0.0.1:@PORT@/remote.dtd\", which is not a local file. Point the "
     "catalog at a local copy.\n"},
    // A DTD that a catalog names may read beside itself, not above.
    {"catalog_dtd_climbing_out", "catalog-dtd-climbs-out.xml", Catalog::User, 1, "",
     "Fatal Error at file \"@OUTSIDE@/dtds/climbing.dtd\", line 2, column 9\n"
     "   Message: External DTD or entity \"../secret.txt\" is not read: it lies outside the directory of the DTD "
     "that the XML catalog named.\n"},
};

class Security : public ::testing::TestWithParam<Case> {};

// Sets the catalog variable, runs the program once and compares status, both outputs and the
// listener's count. The variable is removed right after the run, so the next test does not inherit
// it.
TEST_P(Security, ReadsOnlyWhatItMay)
{
    const Case& c = GetParam();
    const Fixtures& fixtures = Fixtures::get();
    // The listener serves the whole process, so the test compares the count before and after
    // instead of expecting zero.
    const int connectionsBefore = fixtures.listener().connections();
    switch (c.catalog) {
    // Set to empty, not unset: with the variable unset, libxml2 falls back to the system's own
    // catalog, and the result would depend on the machine.
    case Catalog::None:
        ::setenv("XML_CATALOG_FILES", "", 1);
        break;
    case Catalog::User:
        ::setenv("XML_CATALOG_FILES", (fixtures.outside() + "/catalog.xml").c_str(), 1);
        break;
    // The variable holds a list separated by spaces: first a URL at the listener, then a local
    // path. The expected report equals that of same_without_catalog, so the list must contribute
    // nothing, and fetching it would show in the connection count.
    case Catalog::Network:
        ::setenv("XML_CATALOG_FILES",
                 fixtures.expand("http://127.0.0.1:@PORT@/catalog.xml " + fixtures.outside() + "/absent.xml").c_str(),
                 1);
        break;
    }
    std::string argument = fixtures.expand(c.argument);
    // A plain name is taken from the doc directory, while an argument with a scheme, as in
    // network_document, reaches the program untouched.
    if (argument.find("://") == std::string::npos)
        argument = fixtures.doc() + "/" + argument;

    const RunResult result = runProgram(TARNWICK_BINARY, {argument}, TARNWICK_SCRATCH_DIR, 30);
    ::unsetenv("XML_CATALOG_FILES");

    // Expectations rather than assertions, so one run shows every mismatch: a wrong status, a
    // wrong message and an opened connection are reported together.
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, fixtures.expand(c.err));
    EXPECT_EQ(fixtures.listener().connections(), connectionsBefore) << "the program opened a connection";
    // Independent of the expected texts: even if a case were edited to expect output containing
    // the secret, these two checks would still fail.
    EXPECT_EQ(result.out.find(kSecret), std::string::npos);
    EXPECT_EQ(result.err.find(kSecret), std::string::npos);
}

// The lambda makes the case name the last part of the test name, as in
// Cases/Security.ReadsOnlyWhatItMay/dtd_beside, so a single case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, Security, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The variable is unset here, not emptied, so that libxml2 uses its default, /etc/xml/catalog.
TEST(SecurityCatalog, TheMathML2DtdComesFromTheSystemCatalog)
{
    const std::string catalog = readFile("/etc/xml/catalog");
    // The skip returns from the test, so a machine whose catalog lacks this public id reports it
    // as skipped, not failed.
    if (catalog.find("-//W3C//DTD MathML 2.0//EN") == std::string::npos)
        GTEST_SKIP() << "/etc/xml/catalog does not list the MathML 2.0 DTD (Debian: w3c-sgml-lib)";
    const Fixtures& fixtures = Fixtures::get();
    ::unsetenv("XML_CATALOG_FILES");

    const RunResult result =
        runProgram(TARNWICK_BINARY, {fixtures.doc() + "/mathml2-public-id.xml"}, TARNWICK_SCRATCH_DIR, 30);

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Math element 1:\n");
    EXPECT_EQ(result.err, "");
}

// tarnwick-lint links its runtime differently and opens libxml2 only when a catalog is first needed:
// the same catalogs serve it, and a catalog list on the network still adds nothing.
TEST(SecurityCatalog, TheLintCommandReadsTheSameCatalogs)
{
    const Fixtures& fixtures = Fixtures::get();
    const int connectionsBefore = fixtures.listener().connections();
    // Both runs use the same arguments, so any difference between their results comes from the
    // catalog variable alone.
    const std::vector<std::string> arguments = {"--format", "json", fixtures.doc() + "/catalog-public-id.xml"};

    ::setenv("XML_CATALOG_FILES", (fixtures.outside() + "/catalog.xml").c_str(), 1);
    const RunResult listed = runProgram(TARNWICK_LINT_BINARY, arguments, TARNWICK_SCRATCH_DIR, 30);
    ::setenv("XML_CATALOG_FILES",
             fixtures.expand("http://127.0.0.1:@PORT@/catalog.xml " + fixtures.outside() + "/absent.xml").c_str(), 1);
    const RunResult onNetwork = runProgram(TARNWICK_LINT_BINARY, arguments, TARNWICK_SCRATCH_DIR, 30);
    ::unsetenv("XML_CATALOG_FILES");

    EXPECT_EQ(listed.status, 0) << listed.out << listed.err;
    // The whole line is compared: one file read and nothing found, which requires that the DTD was
    // obtained through the catalog.
    EXPECT_EQ(listed.out, "{\"summary\":{\"files\":1,\"files_with_findings\":0,\"findings\":0,\"warnings\":0,\"infos\":"
                          "0,\"suppressed\":0,\"baselined\":0}}\n");
    // The refusal appears as a finding on standard output. Only its rule and the reason are looked
    // for, which leaves the other JSON fields free to change.
    EXPECT_EQ(onNetwork.status, 1) << onNetwork.err;
    EXPECT_NE(onNetwork.out.find("\"rule\":\"xml-fatal\""), std::string::npos) << onNetwork.out;
    EXPECT_NE(onNetwork.out.find("is not read: it needs the network"), std::string::npos) << onNetwork.out;
    // The count was taken before the first run, so this covers both.
    EXPECT_EQ(fixtures.listener().connections(), connectionsBefore) << "the program opened a connection";
}

// -- both parser kinds, in this process --

struct Report : xercesc::ErrorHandler {
    // Warnings are dropped, so an empty report means no errors and no fatal errors, not that the
    // parser had nothing to say.
    void warning(const xercesc::SAXParseException&) override {}
    void error(const xercesc::SAXParseException& e) override { add("Error", e); }
    void fatalError(const xercesc::SAXParseException& e) override { add("Fatal Error", e); }
    // Keeps the collected text. Nothing carries over between parses anyway, because parseWith
    // makes a new Report for each.
    void resetErrors() override {}
    void add(const char* kind, const xercesc::SAXParseException& e)
    {
        text << kind << " at line " << e.getLineNumber() << ": " << tarnwick::Utf8(e.getMessage()).c_str() << "\n";
    }
    std::ostringstream text;
};

// Parses with one kind of parser: a file, or a document in memory; returns what was reported.
struct ParserKind {
    const char* name;
    // A plain function pointer, so that instantiations for unrelated parser classes fit in one
    // table. A null `memory` means that the file at `path` is parsed; `limitHit` is overwritten by
    // each call.
    std::string (*parse)(const std::string& path, const std::string* memory, bool& limitHit);
};

// Works for any default-constructible class that offers setErrorHandler, parseMemory, parseFile
// and limitHit; no common base is needed. Parser and report are local, so calls share neither and
// may run on several threads.
template <class Parser>
std::string parseWith(const std::string& path, const std::string* memory, bool& limitHit)
{
    Parser parser;
    Report report;
    parser.setErrorHandler(&report);
    if (memory != nullptr)
        parser.parseMemory(reinterpret_cast<const XMLByte*>(memory->data()), memory->size(), path.c_str());
    else
        parser.parseFile(path.c_str());
    // Read after the parse, as it tells how that parse ended.
    limitHit = parser.limitHit();
    return report.text.str();
}

const ParserKind kParsers[] = {
    {"dom", parseWith<tarnwick::LimitedDOMParser>},
    {"sax2", parseWith<tarnwick::LimitedSAX2Reader>},
};

void PrintTo(const ParserKind& kind, std::ostream* out) { *out << kind.name; }

class SecurityParsers : public ::testing::TestWithParam<ParserKind> {
protected:
    // Xerces must be initialized before the first parser exists and terminated after the last is
    // gone. The second holds because parseWith destroys its parser before it returns.
    static void SetUpTestSuite() { xercesc::XMLPlatformUtils::Initialize(); }
    static void TearDownTestSuite() { xercesc::XMLPlatformUtils::Terminate(); }
};

TEST_P(SecurityParsers, ShareThePolicy)
{
    const Fixtures& fixtures = Fixtures::get();
    const int connectionsBefore = fixtures.listener().connections();
    // Starts as true so that the check for false further down can pass only if a parse has written
    // it.
    bool limitHit = true;

    // Shows that the parser does read a permitted DTD; otherwise one that refused everything could
    // pass the checks that follow.
    EXPECT_EQ(GetParam().parse(fixtures.doc() + "/dtd-beside.xml", nullptr, limitHit), "");

    EXPECT_EQ(GetParam().parse(fixtures.doc() + "/network-dtd.xml", nullptr, limitHit),
              fixtures.expand("Fatal Error at line 1: External DTD or entity \"http://127.0.0.1:@PORT@/math.dtd\" is "
                              "not read: " NEEDS_NETWORK));
    // A refusal is a fatal error, not a limit.
    EXPECT_FALSE(limitHit);

    EXPECT_EQ(GetParam().parse(fixtures.doc() + "/parent-directory.xml", nullptr, limitHit),
              "Fatal Error at line 2: External DTD or entity \"../outside/secret.txt\" is not read: " LIES_OUTSIDE);

    // A document from memory has no directory: only a catalog could supply its DTD.
    const std::string inMemory = readFile(fixtures.doc() + "/dtd-beside.xml");
    // The same text parsed without a report from its file, so only its origin makes the
    // difference. The path passed along lies in the directory of math.dtd, yet that does not count
    // as the document's directory.
    EXPECT_EQ(GetParam().parse(fixtures.doc() + "/in-memory.xml", &inMemory, limitHit),
              "Fatal Error at line 1: External DTD or entity \"math.dtd\" is not read: the document is not read from "
              "a file, so only files that an XML catalog lists are read. List it in an XML catalog "
              "(XML_CATALOG_FILES).\n");

    EXPECT_EQ(fixtures.listener().connections(), connectionsBefore);
}

// The catalog is loaded once for the process, by whichever parse needs it first.
TEST_P(SecurityParsers, OneParserPerThread)
{
    // Fetched before the threads start, so the fixtures are complete and the threads share only a
    // constant string.
    const std::string path = Fixtures::get().doc() + "/dtd-in-subdirectory.xml";
    std::atomic<int> failures{0};
    std::vector<std::thread> threads(4);
    for (std::thread& thread : threads) {
        // Captures by reference are valid because the joins below come before `path` and
        // `failures` go out of scope. Four threads with ten parses each give 40 parses, each with
        // a parser of its own.
        thread = std::thread([&] {
            for (int i = 0; i < 10; ++i) {
                // Local to the iteration: parse writes to it, so a shared flag would be a data
                // race.
                bool limitHit = false;
                if (!GetParam().parse(path, nullptr, limitHit).empty())
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Checked after the joins, when the count is final; the threads only count, and the
    // expectation stays on the test's own thread.
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SecurityParsers, ::testing::ValuesIn(kParsers),
                         [](const ::testing::TestParamInfo<ParserKind>& info) { return std::string(info.param.name); });

} // namespace
