// The namespace name of MathML elements, once for every program and tool of the project.
#pragma once

#include <xercesc/util/XercesDefs.hpp>

// A narrow literal, so that both spellings below come from this one line.
#define TARNWICK_MATHML_NAMESPACE "http://www.w3.org/1998/Math/MathML"

namespace tarnwick {

inline constexpr XMLCh kMathMLNamespace[] = u"" TARNWICK_MATHML_NAMESPACE;

// The local name "math", read no further than it must be.
inline bool isMathLocalName(const XMLCh* localname)
{
    return localname[0] == u'm' && localname[1] == u'a' && localname[2] == u't' && localname[3] == u'h' &&
           localname[4] == 0;
}

} // namespace tarnwick
