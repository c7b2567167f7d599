// The root element's place, which no event of the parser gives.
#pragma once

#include <cstddef>
#include <vector>

#include "Finding.hpp"

namespace tarnwick::lint {

// Where the root element's start tag begins in `bytes`, the document entity from its first byte on:
// the first '<' after the XML declaration, comments, processing instructions, the document type
// declaration and white space, counted in UTF-16 units as the parser's locator counts. False when
// the encoding is not one whose prolog can be read here (UTF-8, single-byte ASCII supersets, UTF-16),
// or the bytes end first.
// `comments`, when given, gets the places of the comments on the way, in the internal subset too: the
// parser's comment events come only once the comment has ended.
struct CommentPlace {
    Position start, end; // the '<' of "<!--", and just past "-->"
};
bool findRootStartTag(const unsigned char* bytes, std::size_t size, Position& at,
                      std::vector<CommentPlace>* comments = nullptr);

} // namespace tarnwick::lint
