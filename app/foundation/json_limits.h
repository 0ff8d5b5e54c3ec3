#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string_view>

// The deepest nesting of arrays and objects that any reader of a stored file or a network reply
// accepts. Deeper documents are refused before a tree is built: copying or printing a tree
// recurses once per level, and tens of thousands of levels overflow the stack.
inline constexpr int kMaxJsonDepth = 64;

// True when no array or object in the text lies more than maxDepth levels deep. One pass over the
// bytes that builds nothing; what is not JSON at all is left for the parser to refuse.
bool jsonNestingWithin(std::string_view text, int maxDepth = kMaxJsonDepth);

// Parses JSON text into a tree once its nesting has been checked. Throws AppError (format) for
// nesting deeper than kMaxJsonDepth and for text that is not JSON.
nlohmann::ordered_json parseJsonChecked(std::string_view text);
