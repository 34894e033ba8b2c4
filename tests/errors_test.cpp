// The table of errors against what it promises: numbers that name one check
// each (but for the few the classic program shares), hints whose place
// holders the explaining line knows, and the documentation's table of fatal
// errors row for row.
#include "base/errors.h"
#include "base/report.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace lumivex {
namespace {

// The file whose table of fatal errors a user reads.
constexpr const char* error_documentation = "docs/messages.md";

std::string message_of(const error_entry& e)
{
    std::string m = error_message(e.kind);
    m.pop_back();
    return m;
}

TEST(ErrorTable, only_the_classic_shared_numbers_name_two_checks)
{
    std::map<int, std::vector<std::string>> by_location;
    for (const error_entry& e : error_table)
        by_location[e.location].push_back(std::to_string(static_cast<int>(e.name)));
    std::vector<int> shared;
    for (const auto& [location, names] : by_location)
        if (names.size() > 1)
            shared.push_back(location);
    // 9: -foclen without a value and an unknown argument; 802: contents under
    // a record that is no box and no memory for a pattern; 804: no FILE_NAME
    // and a file that cannot be made
    EXPECT_EQ(shared, (std::vector<int>{9, 802, 804}));
}

TEST(ErrorTable, a_check_raises_the_kind_and_number_of_its_row)
{
    for (const error_entry& e : error_table) {
        const fatal_stop stop = testing::fatal_of([&] { fatal_error(e.name); });
        EXPECT_EQ(stop.kind, e.kind) << e.location;
        EXPECT_EQ(stop.location, e.location);
        EXPECT_EQ(stop.name, e.name) << e.location;
    }
}

TEST(ErrorTable, hints_use_only_the_place_holders_the_explaining_line_fills)
{
    for (const error_entry& e : error_table) {
        ASSERT_NE(e.hint, nullptr) << e.location;
        const std::string hint = e.hint;
        EXPECT_FALSE(hint.empty()) << e.location;
        for (std::size_t at = hint.find('%'); at != std::string::npos; at = hint.find('%', at + 2))
            EXPECT_NE(std::string("wosebnag").find(hint.substr(at + 1, 1)), std::string::npos)
                << e.location << ": " << hint;
    }
}

// Every check a scene or a command line can trigger (those with a hint of
// their own) has one row, "| code | message | ...", and no other row stands
// in the table.
TEST(ErrorTable, the_documented_table_has_a_row_for_every_check_a_user_can_meet)
{
    std::vector<std::pair<int, std::string>> expected;
    for (const error_entry& e : error_table)
        if (e.hint != internal_fault)
            expected.emplace_back(e.location, message_of(e));
    std::vector<std::pair<int, std::string>> documented;
    std::istringstream doc(testing::read_source_file(error_documentation));
    const std::regex row(R"(^\| (\d+) \| ([^|]+?) \|)");
    for (std::string line; std::getline(doc, line);) {
        std::smatch m;
        if (std::regex_search(line, m, row))
            documented.emplace_back(std::stoi(m[1]), m[2].str());
    }
    std::sort(expected.begin(), expected.end());
    std::sort(documented.begin(), documented.end());
    std::vector<std::pair<int, std::string>> missing, extra;
    std::set_difference(expected.begin(), expected.end(), documented.begin(), documented.end(),
                        std::back_inserter(missing));
    std::set_difference(documented.begin(), documented.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    for (const auto& [code, message] : missing)
        ADD_FAILURE() << error_documentation << " has no row for " << code << " " << message;
    for (const auto& [code, message] : extra)
        ADD_FAILURE() << error_documentation << " has a row for " << code << " " << message << ", which no check raises";
}

} // namespace
} // namespace lumivex
