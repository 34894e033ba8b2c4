// The guides against the tree they describe: every link between them leads
// to a file and a heading that exist, and the packages the README tells a
// user to install are those the scripts install.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lumivex {
namespace {

namespace fs = std::filesystem;

const fs::path source_dir = LUMIVEX_SOURCE_DIR;

// The README and every guide of docs/, relative to the top of the tree.
std::vector<fs::path> guides()
{
    std::vector<fs::path> files{"README.md"};
    for (const auto& entry : fs::directory_iterator(source_dir / "docs"))
        if (entry.path().extension() == ".md")
            files.push_back(fs::relative(entry.path(), source_dir));
    return files;
}

// The anchor a heading gets: lower case, punctuation dropped, blanks as dashes.
std::string anchor_of(const std::string& heading)
{
    std::string anchor;
    for (char c : heading.substr(heading.find_first_not_of('#'))) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
            anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (c == ' ')
            anchor += '-';
    }
    return anchor.substr(anchor.find_first_not_of('-'));
}

std::set<std::string> anchors_of(const fs::path& file)
{
    std::set<std::string> anchors;
    std::istringstream text(testing::read_source_file(file.string()));
    for (std::string line; std::getline(text, line);)
        if (line.starts_with("#"))
            anchors.insert(anchor_of(line));
    return anchors;
}

TEST(Documentation, every_link_between_the_guides_leads_to_a_file_and_a_heading)
{
    const std::regex link(R"(\]\(([^)#\s]*)(#[^)\s]+)?\))");
    for (const fs::path& file : guides()) {
        const std::string text = testing::read_source_file(file.string());
        for (std::sregex_iterator m(text.begin(), text.end(), link), end; m != end; ++m) {
            const std::string path = (*m)[1];
            if (path.starts_with("http"))
                continue;
            const fs::path target = path.empty() ? file : (file.parent_path() / path).lexically_normal();
            ASSERT_TRUE(fs::exists(source_dir / target)) << file << " links to " << path;
            const std::string anchor = (*m)[2];
            if (!anchor.empty() && target.extension() == ".md") {
                EXPECT_TRUE(anchors_of(target).contains(anchor.substr(1))) << file << " links to " << m->str();
            }
        }
    }
}

TEST(Documentation, the_readme_installs_the_packages_the_scripts_install)
{
    std::set<std::string> listed;
    std::istringstream packages(testing::read_source_file("scripts/packages.txt"));
    for (std::string line; std::getline(packages, line);)
        if (!line.empty() && line[0] != '#')
            listed.insert(line.substr(0, line.find(' ')));
    const std::string readme = testing::read_source_file("README.md");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(readme, m, std::regex(R"(sudo apt-get install ([^\n]+))")));
    std::set<std::string> told;
    std::istringstream words(m[1].str());
    for (std::string word; words >> word;)
        told.insert(word);
    EXPECT_EQ(told, listed);
}

} // namespace
} // namespace lumivex
