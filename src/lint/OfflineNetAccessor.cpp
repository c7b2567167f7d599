// The XML library's network accessor for programs linked against its static archive: the library
// makes one at start-up, under the name of its libcurl accessor, and nothing of this project ever
// asks it for a URL (external entities come through the project's own resolver, never the
// network). Defining the class here keeps the libcurl accessor out of the program, and with it
// libcurl and the some 35 libraries behind it that cost every start of a process about 25 ms.
// Compiled only into programs linked statically (cmake/StaticXerces.cmake); with the shared
// library it must not be linked, or it would replace the library's own accessor.
#include <xercesc/util/NetAccessors/Curl/CurlNetAccessor.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>
#include <xercesc/util/XMLNetAccessor.hpp>

XERCES_CPP_NAMESPACE_BEGIN

int CurlNetAccessor::fgCurlInitCount = 0;
const XMLCh CurlNetAccessor::fgMyName[] = u"OfflineNetAccessor";

CurlNetAccessor::CurlNetAccessor() = default;

CurlNetAccessor::~CurlNetAccessor() = default;

void CurlNetAccessor::initCurl() {}

void CurlNetAccessor::cleanupCurl() {}

BinInputStream* CurlNetAccessor::makeNew(const XMLURL& urlSource, const XMLNetHTTPInfo*)
{
    // What the library throws when it cannot reach a host.
    ThrowXML1(NetAccessorException, XMLExcepts::NetAcc_CreateSocket, urlSource.getURLText());
}

XERCES_CPP_NAMESPACE_END
