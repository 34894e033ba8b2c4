// The names of the temporary files beside an image.
#include "image/temporary_files.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
} // namespace lumivex
