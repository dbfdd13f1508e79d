#include "scenario/toml_fields.h"

#include <cmath>

#include "common/errors.h"

namespace quorlen::sim {
namespace {

std::string_view TypeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    default: return "nothing";
  }
}

} // namespace

void FailAt(const std::string& file, const toml::node& at, std::string_view key, std::string_view what) {
  TextPlace place{file, static_cast<int>(at.source().begin.line), std::string(key)};
  throw InputError(place.Describe() + ": " + std::string(what));
}

TableReader::TableReader(const toml::table& table, std::string path, const std::string& file)
    : table_(table), path_(std::move(path)), file_(file) {}

std::string TableReader::KeyPath(std::string_view key) const {
  if (path_.empty()) return std::string(key);
  return path_ + "." + std::string(key);
}

TextPlace TableReader::PlaceOf(const toml::node& at, std::string_view keyPath) const {
  return TextPlace{file_, static_cast<int>(at.source().begin.line), std::string(keyPath)};
}

TextPlace TableReader::Place(std::string_view key) const {
  const toml::node* node = table_.get(key);
  return PlaceOf(node != nullptr ? *node : static_cast<const toml::node&>(table_), KeyPath(key));
}

void TableReader::Fail(std::string_view key, std::string_view what) const {
  throw InputError(Place(key).Describe() + ": " + std::string(what));
}

void TableReader::FailAtNode(const toml::node& at, std::string_view keyPath, std::string_view what) const {
  FailAt(file_, at, keyPath, what);
}

const toml::node* TableReader::Find(std::string_view key) {
  // Recorded even when the key is absent, which does no harm: RejectUnknownKeys walks the keys of
  // the table, not this record.
  known_.emplace(key);
  return table_.get(key);
}

double TableReader::NumberOf(const toml::node& node, std::string_view keyPath) const {
  double value = 0.0;
  if (const auto* integer = node.as_integer()) {
    value = static_cast<double>(integer->get());
  } else if (const auto* floating = node.as_floating_point()) {
    value = floating->get();
  } else {
    FailAtNode(node, keyPath, "must be a number, not " + std::string(TypeName(node)));
  }
  // TOML allows inf and nan as floats, so they pass the type test above and have to be stopped
  // here.
  if (!std::isfinite(value)) FailAtNode(node, keyPath, "must be a finite number");
  return value;
}

std::optional<double> TableReader::Number(std::string_view key) {
  const toml::node* node = Find(key);
  if (node == nullptr) return std::nullopt;
  return NumberOf(*node, KeyPath(key));
}

double TableReader::RequiredNumber(std::string_view key) {
  const auto value = Number(key);
  // A wrong type has already thrown inside Number, so an empty result means only that the key is
  // absent.
  if (!value) Fail(key, "missing (a number is required)");
  return *value;
}

std::optional<std::string> TableReader::String(std::string_view key) {
  const toml::node* node = Find(key);
  if (node == nullptr) return std::nullopt;
  const auto* text = node->as_string();
  if (text == nullptr) FailAtNode(*node, KeyPath(key), "must be a string, not " + std::string(TypeName(*node)));
  return text->get();
}

std::string TableReader::RequiredString(std::string_view key) {
  auto value = String(key);
  if (!value) Fail(key, "missing (a string is required)");
  return *value;
}

std::optional<TableReader> TableReader::Table(std::string_view key) {
  const toml::node* node = Find(key);
  if (node == nullptr) return std::nullopt;
  const auto* table = node->as_table();
  if (table == nullptr) FailAtNode(*node, KeyPath(key), "must be a table, not " + std::string(TypeName(*node)));
  // The parent's RejectUnknownKeys does not look inside this table; the caller has to call it on
  // the returned reader too.
  return TableReader(*table, KeyPath(key), file_);
}

// Null means the key is absent; an empty array comes back as a non-null pointer. The elements are
// not checked here, which is what the public NumberOf is for.
const toml::array* TableReader::Array(std::string_view key) {
  const toml::node* node = Find(key);
  if (node == nullptr) return nullptr;
  const auto* array = node->as_array();
  if (array == nullptr) FailAtNode(*node, KeyPath(key), "must be an array, not " + std::string(TypeName(*node)));
  return array;
}

void TableReader::RejectUnknownKeys() const {
  for (const auto& [key, node] : table_) {
    if (!known_.contains(key.str())) FailAtNode(node, KeyPath(key.str()), "unknown key");
  }
}

} // namespace quorlen::sim
