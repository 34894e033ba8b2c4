// Every scene of scenes/ rendered small by both programs must give exactly
// the standard output and image it gave when its expected files were made;
// and so must every scene of tests/scenes/, the cases that end with a report
// (which the gallery's own tests do not render).
// Regenerate them on purpose with scripts/update-golden.sh; a commit that
// changes them says why.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace lumivex {
namespace {

using testing::run_program;
using testing::run_result;

const std::vector<std::string> small_size = {"-xres", "160", "-yres", "100"};

fs::path golden_dir() { return fs::path(LUMIVEX_SOURCE_DIR) / "tests" / "golden"; }

// The scenes of a folder below the source tree, as paths below it without ".scn".
std::vector<std::string> scene_names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(LUMIVEX_SOURCE_DIR) / folder))
        if (entry.path().extension() == ".scn")
            names.push_back(folder + "/" + entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// 64-bit FNV-1a: enough to tell any changed byte of an image.
std::string digest(const std::string& bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// The files a run left, one line each: name, size and digest.
std::string files_summary(const run_result& r)
{
    std::ostringstream s;
    for (const auto& [name, bytes] : r.files)
        s << name << ' ' << bytes.size() << ' ' << digest(bytes) << '\n';
    return s.str();
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class golden_scene : public ::testing::TestWithParam<std::string> {};

TEST_P(golden_scene, renders_as_recorded_with_both_programs)
{
    const std::string path = GetParam();
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string scene = testing::read_source_file(path + ".scn");
    const run_result portable = run_program(LUMIVEX_PROGRAM, scene, small_size);
    const std::string status = "exit status " + std::to_string(portable.status) + "\n";
    const fs::path expected_out = golden_dir() / (name + ".out");
    const fs::path expected_files = golden_dir() / (name + ".files");

    if (std::getenv("LUMIVEX_UPDATE_GOLDEN") != nullptr) {
        fs::create_directories(golden_dir());
        write_file(expected_out, status + portable.out);
        write_file(expected_files, files_summary(portable));
    }
    ASSERT_TRUE(fs::exists(expected_out)) << "no expected output for " << name << ": run scripts/update-golden.sh";
    EXPECT_EQ(status + portable.out, read_file(expected_out));
    EXPECT_EQ(files_summary(portable), read_file(expected_files));
#ifdef LUMIVEX87_PROGRAM
    const run_result x87 = run_program(LUMIVEX87_PROGRAM, scene, small_size);
    EXPECT_EQ(portable.out, x87.out);
    EXPECT_EQ(portable.err, x87.err);
    EXPECT_EQ(portable.files, x87.files);
#endif
}

const auto case_name = [](const ::testing::TestParamInfo<std::string>& info) {
    return info.param.substr(info.param.rfind('/') + 1);
};
INSTANTIATE_TEST_SUITE_P(scenes, golden_scene, ::testing::ValuesIn(scene_names("scenes")), case_name);
INSTANTIATE_TEST_SUITE_P(failing_scenes, golden_scene, ::testing::ValuesIn(scene_names("tests/scenes")), case_name);

} // namespace
} // namespace lumivex
