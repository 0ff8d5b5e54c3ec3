#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

// Reading JSON that comes from outside the program (the service, files). Every reader of stored or
// received JSON goes through here.
namespace jsonreading {

// The deepest nesting of arrays and objects a reader accepts. Deeper documents are refused before
// a tree is built: copying or printing a tree recurses once per level, and tens of thousands of
// levels overflow the stack.
constexpr int kMaxDepth = 64;

// True when no array or object in the text lies more than maxDepth levels deep. One pass over the
// bytes that builds nothing; what is not JSON at all is left for the parser to refuse. Readers that
// build no tree (the phrase document's event reader) check with this too.
bool nestingWithin(std::string_view text, int maxDepth = kMaxDepth);

// Parses UTF-8 bytes into a tree. Malformed UTF-8, malformed JSON and nesting deeper than
// kMaxDepth fail with AppError (format); no tree is built for too deep a document. The failure's
// text says where and what kind of fault it is, never what was read (see parseErrorText).
nlohmann::ordered_json parse(const QByteArray &bytes);
nlohmann::ordered_json parse(std::string_view utf8);
nlohmann::ordered_json parse(const char *utf8);

// The text of a failure of nlohmann's parser: the position and the kind of the fault. nlohmann's
// own text quotes the input where it stopped ("last read: '...'", "number overflow parsing
// '...'"), which may be a password or a session token; none of it is kept.
std::string parseErrorText(const std::exception &failure);

// A JSON number as a whole number: a fraction truncated toward zero, values outside the 64-bit
// range clamped to it, NaN as 0. The value must be a number.
qint64 truncatedInt(const nlohmann::ordered_json &number);
// The same for a number read as a double.
qint64 truncatedInt(double number);

// A JSON string as text, and text as the UTF-8 a JSON string holds.
QString text(const nlohmann::ordered_json &string);
std::string utf8(const QString &text);

}  // namespace jsonreading
