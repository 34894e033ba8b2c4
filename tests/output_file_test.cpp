// The names of the temporary files beside an image, and a long file
// written through its temporary.
#include "image/output_file.h"
#include "image/temporary_files.h"
#include "scan/thread_pool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace lumivex {
namespace {

std::string name_part(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST(TemporaryStem, a_name_with_room_to_spare_keeps_its_readable_form)
{
    EXPECT_EQ(temporary_stem("H.TGA"), ".H.TGA.partial-");
    EXPECT_EQ(temporary_stem("/tmp/sub/pic.png"), "/tmp/sub/.pic.png.partial-");
    const std::string longest_readable(243, 'a');
    EXPECT_EQ(temporary_stem("/tmp/" + longest_readable), "/tmp/." + longest_readable + ".partial-");
}

TEST(TemporaryStem, a_long_name_gets_a_stem_that_fits_and_is_its_own)
{
    for (std::size_t length : {244u, 250u, 255u}) {
        const std::string name(length, 'a');
        const std::string stem = name_part(temporary_stem("/tmp/" + name));
        // two digits of the number still fit
        EXPECT_LE(stem.size() + 2, 255u) << length;
        EXPECT_EQ(stem.rfind(".partial-"), stem.size() - 9) << length;
        // names that share all the prefix kept still get stems of their own
        EXPECT_NE(stem, name_part(temporary_stem("/tmp/" + name.substr(0, length - 1) + "b"))) << length;
    }
}

TEST(TemporaryStem, a_cut_name_keeps_whole_characters)
{
    // two-byte characters: the cut falls before a character, never inside
    std::string name;
    while (name.size() < 254)
        name += "\xc3\xa9";
    const std::string stem = name_part(temporary_stem("/tmp/" + name));
    const std::string prefix = stem.substr(1, stem.find('~') - 1);
    EXPECT_EQ(prefix.size() % 2, 0u);
    EXPECT_EQ(name.compare(0, prefix.size(), prefix), 0);
}

std::string file_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runners for the job that drops the replaced file's cached pages: one that
// refuses it, so that the writer drops them, and one that keeps it until the
// file is committed and gone.
class refusing_jobs : public job_runner {
public:
    bool offer(std::function<void()>) override { return false; }
    unsigned size() const override { return 0; }
};

class late_jobs : public job_runner {
public:
    bool offer(std::function<void()> job) override
    {
        kept.push_back(std::move(job));
        return true;
    }
    unsigned size() const override { return 1; }
    std::vector<std::function<void()>> kept;
};

// Megabytes in rows of odd length: the parts sent to the disk ahead of the
// commit leave every byte in its place, and the replaced file's other name
// still holds the old bytes, whoever drops the replaced file's cached pages
// and whenever.
TEST(OutputFile, a_long_file_sent_on_in_parts_commits_whole_and_leaves_the_replaced_one)
{
    refusing_jobs refusing;
    late_jobs late;
    thread_pool pool(2);
    const std::pair<const char*, job_runner*> runners[] = {
        {"no jobs", nullptr}, {"refused", &refusing}, {"run after the commit", &late}, {"a pool", &pool}};
    for (const auto& [name, jobs] : runners) {
        std::string folder = (std::filesystem::temp_directory_path() / "lumivex-output-XXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        const std::filesystem::path image = std::filesystem::path(folder) / "L.TGA";
        const std::string old_bytes(5000, 'o');
        std::ofstream(image, std::ios::binary) << old_bytes;
        std::filesystem::create_hard_link(image, std::filesystem::path(folder) / "OLD.TGA");

        std::string row(7681, '\0');
        std::string expected;
        {
            output_file file;
            ASSERT_TRUE(file.open(image.string(), jobs)) << name;
            for (int r = 0; r < 700; ++r) {
                for (std::size_t i = 0; i < row.size(); ++i)
                    row[i] = static_cast<char>((r * 31 + i) % 251);
                ASSERT_TRUE(file.write(row.data(), row.size())) << name << ", row " << r;
                expected += row;
            }
            ASSERT_TRUE(file.commit()) << name;
        }
        for (const std::function<void()>& job : late.kept)
            job();
        late.kept.clear();
        EXPECT_EQ(file_text(image), expected) << name;
        EXPECT_EQ(file_text(std::filesystem::path(folder) / "OLD.TGA"), old_bytes) << name;
        std::filesystem::remove_all(folder);
    }
}

} // namespace
} // namespace lumivex
