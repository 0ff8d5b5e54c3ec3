#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <string>

// Reading JSON that comes from outside the program (the service, files).
namespace jsonreading {

// The deepest nesting of arrays and objects a reader accepts.
constexpr int kMaxDepth = 64;

// Parses UTF-8 bytes into a tree. Malformed UTF-8, malformed JSON and nesting deeper than
// kMaxDepth fail with AppError (format); the tree is never built past the limit.
nlohmann::ordered_json parse(const QByteArray &bytes);

// A JSON number as a whole number: a fraction truncated toward zero, values outside the 64-bit
// range clamped to it, NaN as 0. The value must be a number.
qint64 truncatedInt(const nlohmann::ordered_json &number);
// The same for a number read as a double.
qint64 truncatedInt(double number);

// A JSON string as text, and text as the UTF-8 a JSON string holds.
QString text(const nlohmann::ordered_json &string);
std::string utf8(const QString &text);

}  // namespace jsonreading
