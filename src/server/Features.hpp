// What the server makes of one check of a document: diagnostics, quick fixes and hover texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Finding.hpp"
#include "Suppressions.hpp"
#include "TextDocument.hpp"

namespace tarnwick::server {

// One check of one version of a document, with the text it checked.
struct CheckedText {
    std::string_view text;
    const LineIndex& lines;
    Encoding encoding;
    std::string uri;
};

// The byte range a finding marks: from its place to the end of the element's start tag, or for a parse problem
// over the token there (else to the end of its line). Only for findings placed in the document itself.
std::pair<std::size_t, std::size_t> markedRange(const CheckedText& checked, const lint::Finding& finding);

nlohmann::json rangeJson(const CheckedText& checked, std::size_t begin, std::size_t end);

// The reported findings as LSP diagnostics; one whose place lies in another file (an external DTD or entity) is
// put at the start of the document, with its place in the message and as related information.
nlohmann::json diagnostics(const CheckedText& checked, const std::vector<lint::Finding>& findings);

// The quick fixes for the findings that overlap [begin, end): suppress the rule on the element or in the file.
nlohmann::json codeActions(const CheckedText& checked, const std::vector<lint::Finding>& findings,
                           const std::vector<lint::Suppression>& suppressions, std::size_t begin, std::size_t end);

// Markdown on the rules of the findings marked at `offset`, and the units of the innermost expression there.
std::optional<std::string> hoverText(const CheckedText& checked, const std::vector<lint::Finding>& findings,
                                     const std::vector<lint::ExpressionUnits>& units, std::size_t offset);

// A file: URI's path, percent-decoded; empty for any other scheme.
std::string uriPath(const std::string& uri);
std::string fileUri(const std::string& path);

} // namespace tarnwick::server
