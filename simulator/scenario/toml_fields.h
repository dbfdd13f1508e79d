// Typed, checked access to one TOML table of a scenario. Every value read is checked for its type
// (and numbers for being finite); every key read is remembered, so that the keys nobody asked for
// can be rejected. Each failure is one InputError "file:line: key: what".
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "scenario/scenario.h"

namespace quorlen::sim {

// "file:line: key: what", thrown as an InputError.
[[noreturn]] void FailAt(const std::string& file, const toml::node& at, std::string_view key, std::string_view what);

class TableReader {
public:
  // `path` is the table's own key path ("simulation", "model[2]"), empty for the root.
  TableReader(const toml::table& table, std::string path, const std::string& file);

  std::string KeyPath(std::string_view key) const;
  TextPlace Place(std::string_view key) const;
  TextPlace PlaceOf(const toml::node& at, std::string_view keyPath) const;
  [[noreturn]] void Fail(std::string_view key, std::string_view what) const; // at the key, or the table
  [[noreturn]] void FailAtNode(const toml::node& at, std::string_view keyPath, std::string_view what) const;

  const toml::node* Find(std::string_view key);
  std::optional<double> Number(std::string_view key);
  double RequiredNumber(std::string_view key);
  std::optional<std::string> String(std::string_view key);
  std::string RequiredString(std::string_view key);
  std::optional<TableReader> Table(std::string_view key);
  const toml::array* Array(std::string_view key);

  // Checks a node that stands for a number: a finite integer or float.
  double NumberOf(const toml::node& node, std::string_view keyPath) const;

  // Throws for the first key no getter asked for.
  void RejectUnknownKeys() const;

  const toml::table& Raw() const { return table_; }
  const std::string& Path() const { return path_; }
  const std::string& File() const { return file_; }

private:
  const toml::table& table_;
  std::string path_;
  std::string file_;
  std::set<std::string, std::less<>> known_;
};

} // namespace quorlen::sim
