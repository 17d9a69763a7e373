// Builders of expression documents as JSON text, shared by the expression tests.
#pragma once

#include <initializer_list>
#include <string>

namespace expression_builders {

// value_json is pasted in raw, so the caller supplies its quotes. That also lets a test build a
// literal the compiler must refuse, such as type number with a bare 1.5.
inline std::string literal(const char *type, const std::string &value_json) {
  return std::string("{\"literal\":{\"type\":\"") + type + "\",\"value\":" + value_json + "}}";
}
inline std::string i64(const char *digits) { return literal("int64", std::string("\"") + digits + "\""); }
// The text goes out as a JSON string, the form the compiler expects for numbers.
inline std::string num(const char *text) { return literal("number", std::string("\"") + text + "\""); }
// Nothing is escaped: a quote or backslash in text would change the JSON.
inline std::string str(const std::string &text) { return literal("string", "\"" + text + "\""); }
inline std::string boolean(bool b) { return literal("bool", b ? "true" : "false"); }
inline std::string input(const char *name) { return std::string("{\"input\":\"") + name + "\"}"; }
// An empty list gives "args":[], a call without arguments.
inline std::string call(const char *name, std::initializer_list<std::string> args) {
  std::string s = std::string("{\"call\":\"") + name + "\",\"args\":[";
  bool first = true;
  for (const std::string &a : args) {
    if (!first) s += ",";
    s += a;
    first = false;
  }
  return s + "]}";
}
inline std::string document(const std::string &node) {
  return "{\"version\":2,\"kind\":\"expression\",\"name\":\"test.expr\",\"expression\":" + node + "}";
}

}  // namespace expression_builders
