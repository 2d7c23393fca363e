// Table tests: each row a name and its columns, and one check run on every
// row with the row's name on each of its failures. The check's parameters
// name the columns, so a table needs no struct of its own:
//
//   const table::Row<std::string, std::size_t> rows[] = {{"empty", {"", 0}}, {"one letter", {"a", 1}}};
//   table::ForEach(rows, [](const std::string& text, std::size_t size) { EXPECT_EQ(text.size(), size); });
#pragma once

#include <gtest/gtest.h>

#include <tuple>

namespace table {

template <class... Column>
struct Row {
  const char* Name;
  std::tuple<Column...> Columns;
};

template <class Rows, class Check>
void ForEach(const Rows& rows, const Check& check) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    std::apply(check, row.Columns);
  }
}

}  // namespace table
