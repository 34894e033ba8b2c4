/*
 * Turns traced rows and the job they belong to into one string of bytes, and back. Packing writes
 * a row's fold as fixed-size records and compresses them; encoding puts the packed rows after the
 * job's fields, fills in the total length and closes with a digest. Decoding goes through magic,
 * version, length and digest before the fields, and leaves each fold compressed until a caller
 * unpacks that row. The bytes carry no field tags, so the writing and reading halves must keep the
 * same order and widths.
 */
#include "scan/band_file.h"

#include "base/report.h"
#include "scan/little_endian.h"

#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <new>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <zlib.h>

namespace lumivex {

namespace {

constexpr char band_magic[8] = {'L', 'V', 'X', 'B', 'A', 'N', 'D', '\n'};
// magic, version and length: where the length stands
constexpr std::size_t length_at = 8 + 4;
constexpr std::size_t digest_bytes = 32;
// a fold node as stored: own light (3 × i32), mirror (3 × i16), dither (i16), steps (u8)
constexpr std::size_t node_bytes = 12 + 6 + 2 + 1;
// a loss as stored: density (3 doubles) and path
constexpr std::size_t loss_bytes = 32;

// Stores no counts: they travel in band_row, and read_fold needs them to know where the nodes stop
// and the losses begin. A change to the fields here must also reach read_fold and the record sizes
// above.
void write_fold(byte_writer& w, const ray_fold& fold)
{
    for (const fold_node& n : fold.nodes) {
        w.i32(n.own_light.red);
        w.i32(n.own_light.green);
        w.i32(n.own_light.blue);
        // The casts keep the bit pattern, so a mirror of -1 is stored as 65535 and read_fold's
        // cast turns it back into -1.
        w.u16(static_cast<uint16_t>(n.mirror.red));
        w.u16(static_cast<uint16_t>(n.mirror.green));
        w.u16(static_cast<uint16_t>(n.mirror.blue));
        w.u16(static_cast<uint16_t>(n.dither));
        w.u8(n.steps);
    }
    for (const density_loss& l : fold.losses) {
        w.real(l.density.x);
        w.real(l.density.y);
        w.real(l.density.z);
        w.real(l.path);
    }
}

void read_fold(byte_reader& r, uint64_t nodes, uint64_t losses, ray_fold& fold)
{
    // Sizes both lists from the counts before reading anything, so the caller must have bounded
    // them first, as unpack_row does.
    fold.nodes.resize(nodes);
    fold.losses.resize(losses);
    for (fold_node& n : fold.nodes) {
        n.own_light.red = r.i32();
        n.own_light.green = r.i32();
        n.own_light.blue = r.i32();
        n.mirror.red = static_cast<int16_t>(r.u16());
        n.mirror.green = static_cast<int16_t>(r.u16());
        n.mirror.blue = static_cast<int16_t>(r.u16());
        n.dither = static_cast<int16_t>(r.u16());
        n.steps = r.u8();
    }
    for (density_loss& l : fold.losses) {
        l.density.x = r.real();
        l.density.y = r.real();
        l.density.z = r.real();
        l.path = r.real();
    }
}

// A fold replays only when every tree ends and every loss is taken: the
// nodes a tree's steps call for are there.
bool fold_is_whole(const ray_fold& fold)
{
    // Nodes stand children first, and pending counts finished subtrees that no parent has claimed.
    // Two leaves raise it to 2; a root with both mirror and transmission then takes 2 and leaves
    // 0, which ends the tree. A root that leaves 1 has a stray subtree, and a parent that finds
    // too few children is refused before the subtraction could wrap.
    std::size_t pending = 0;
    std::size_t losses = 0;
    for (const fold_node& n : fold.nodes) {
        const std::size_t children = ((n.steps & step_mirror) != 0 ? 1 : 0) + ((n.steps & step_transmission) != 0 ? 1 : 0);
        if (children > pending)
            return false;
        // A density loss belongs to a transmission step, so the flag without that step is
        // malformed.
        if ((n.steps & step_density) != 0 && (n.steps & step_transmission) == 0)
            return false;
        losses += (n.steps & step_density) != 0 ? 1 : 0;
        pending -= children;
        if ((n.steps & fold_root) != 0) {
            if (pending != 0)
                return false;
        } else {
            ++pending;
        }
    }
    return pending == 0 && losses == fold.losses.size();
}

#define LUMIVEX_TEXT(x) #x
// The second macro level lets the argument expand first; a single one would give the macro's name
// as text instead of its value.
#define LUMIVEX_TEXT_OF(x) LUMIVEX_TEXT(x)

// The digest library is loaded by the first digest, not with the program:
// only band files and continued renders take digests, and mapping the
// library takes milliseconds of every other run's start.  It is the library
// the headers built against name, and its functions have their types.
struct digest_library {
    decltype(&EVP_Digest) digest = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
};

const digest_library& loaded_digest_library()
{
    // Initialisation of a local static runs once even when several threads arrive together. The
    // handle is not closed, so the function pointers stay valid for the rest of the run.
    static const digest_library library = [] {
        digest_library l;
        void* handle = dlopen("libcrypto.so." LUMIVEX_TEXT_OF(OPENSSL_SHLIB_VERSION), RTLD_NOW | RTLD_LOCAL);
        // On failure the pointers stay null, and sha256 reports that as digest_unavailable.
        if (handle != nullptr) {
            l.digest = reinterpret_cast<decltype(&EVP_Digest)>(dlsym(handle, "EVP_Digest"));
            l.sha256 = reinterpret_cast<decltype(&EVP_sha256)>(dlsym(handle, "EVP_sha256"));
        }
        return l;
    }();
    return library;
}

} // namespace

band_digest sha256(const char* bytes, std::size_t size)
{
    const digest_library& library = loaded_digest_library();
    band_digest d{};
    unsigned int length = 0;
    const EVP_MD* kind = library.sha256 != nullptr ? library.sha256() : nullptr;
    if (library.digest == nullptr || kind == nullptr ||
        library.digest(bytes, size, d.data(), &length, kind, nullptr) != 1)
        fatal_error(error::digest_unavailable);
    return d;
}

band_digest job_digest(const std::string& scene_text, const std::vector<std::string>& options)
{
    byte_writer w;
    w.text("lumivex job");
    w.text(scene_text);
    // The count and the length before each text fix where the pieces end, so the options "ab", "c"
    // and "a", "bc" give different input to the digest.
    w.u64(options.size());
    for (const std::string& o : options)
        w.text(o);
    return sha256(w.bytes.data(), w.bytes.size());
}

band_row pack_row(const ray_fold& fold, bool folded, int64_t draws)
{
    band_row row;
    row.folded = folded;
    row.draws = draws;
    // An unfolded row keeps zero counts and no bytes, only its draws, which the merge still needs
    // for the seeds of the rows below.
    if (!folded)
        return row;
    row.nodes = fold.nodes.size();
    row.losses = fold.losses.size();
    byte_writer w;
    write_fold(w, fold);
    // The bound covers the worst case, so the buffer cannot be too small. compress2 then replaces
    // packed_size with the length really used, to which the string is cut.
    uLongf packed_size = compressBound(static_cast<uLong>(w.bytes.size()));
    row.packed.resize(packed_size);
    // level 1: most of the gain of a fold's repeats for a fraction of the time
    if (compress2(reinterpret_cast<Bytef*>(row.packed.data()), &packed_size,
                  reinterpret_cast<const Bytef*>(w.bytes.data()), static_cast<uLong>(w.bytes.size()), 1) != Z_OK)
        throw std::bad_alloc();
    row.packed.resize(packed_size);
    // the band holds every row: only what the compressed fold takes
    row.packed.shrink_to_fit();
    return row;
}

bool unpack_row(const band_row& row, ray_fold& fold, std::string& scratch)
{
    fold.clear();
    if (!row.folded)
        return true;
    // deflate shrinks nothing by more than 1032 to 1: larger counts are refused before any allocation
    const uint64_t most = (static_cast<uint64_t>(row.packed.size()) + 1) * 1032;
    // The divisions come first so that the products cannot overflow. For 100 packed bytes most is
    // 101 * 1032 = 104232, which allows at most 4963 nodes or 3257 losses; the last test then
    // bounds the two together.
    if (row.nodes > most / node_bytes || row.losses > most / loss_bytes ||
        row.nodes * node_bytes + row.losses * loss_bytes > most)
        return false;
    const uint64_t size = row.nodes * node_bytes + row.losses * loss_bytes;
    // the buffer stays from row to row: no allocation per row, which threads would queue on
    scratch.resize(size);
    // Goes in as the room available and comes back as the bytes produced. Data that is too long
    // makes uncompress fail, and data that is too short is caught by the comparison with size.
    uLongf unpacked = static_cast<uLongf>(size);
    if (uncompress(reinterpret_cast<Bytef*>(scratch.data()), &unpacked,
                   reinterpret_cast<const Bytef*>(row.packed.data()), static_cast<uLong>(row.packed.size())) != Z_OK ||
        unpacked != size)
        return false;
    byte_reader r(scratch.data(), scratch.size());
    read_fold(r, row.nodes, row.losses, fold);
    return r.ok() && r.at_end() && fold_is_whole(fold);
}

bool unpack_row(const band_row& row, ray_fold& fold)
{
    std::string scratch;
    return unpack_row(row, fold, scratch);
}

std::string encode_band(const band_contents& band)
{
    byte_writer w;
    w.raw(band_magic, sizeof band_magic);
    w.u32(band_format_version);
    // the length, filled in below
    w.u64(0);
    w.text(band.program_version);
    w.u32(band.band);
    w.u32(band.bands);
    w.i32(band.first_row);
    w.i32(band.end_row);
    w.i32(band.width);
    w.i32(band.height);
    w.raw(band.job.data(), band.job.size());
    w.text(band.scene_text);
    w.u32(static_cast<uint32_t>(band.options.size()));
    for (const std::string& o : band.options)
        w.text(o);
    write_counters(w, band.counters);
    w.u8(band.adaptive ? 1 : 0);
    if (band.adaptive)
        w.text(std::string(band.noise_free.begin(), band.noise_free.end()));
    for (const band_row& row : band.rows) {
        w.u8(row.folded ? 1 : 0);
        w.i64(row.draws);
        w.u64(row.nodes);
        w.u64(row.losses);
        w.text(row.packed);
    }
    // Counts the digest that is still to be appended, so the stored length is that of the finished
    // file.
    const uint64_t length = w.bytes.size() + digest_bytes;
    // Overwrites the zero placeholder, lowest byte first: a length of 300 is stored as 44, 1 and
    // six zeros. This has to precede the digest, which covers the length too.
    for (int i = 0; i < 8; ++i)
        w.bytes[length_at + static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xffu);
    const band_digest d = sha256(w.bytes.data(), w.bytes.size());
    w.raw(d.data(), d.size());
    // The string is a member of w, not a local of its own, so without the move it would be copied.
    return std::move(w.bytes);
}

uint32_t claimed_band_format(const std::string& bytes)
{
    if (bytes.size() < length_at || std::memcmp(bytes.data(), band_magic, sizeof band_magic) != 0)
        return 0;
    byte_reader r(bytes.data() + sizeof band_magic, 4);
    return r.u32();
}

band_read_result decode_band(const std::string& bytes, band_contents& out)
{
    // Only the magic is required here, so a file cut off just after it is reported as truncated
    // and not as something else.
    if (bytes.size() < sizeof band_magic || std::memcmp(bytes.data(), band_magic, sizeof band_magic) != 0)
        return band_read_result::not_a_band;
    // a newer layout may differ anywhere after its version
    const uint32_t version = claimed_band_format(bytes);
    if (bytes.size() >= length_at && version > band_format_version)
        return band_read_result::newer_format;
    byte_reader head(bytes.data(), bytes.size());
    // Steps over the 8 bytes of magic and the 4 of version to reach the length.
    head.u64();
    head.u32();
    const uint64_t length = head.u64();
    if (!head.ok() || bytes.size() < length)
        return band_read_result::truncated;
    // Both sizes are equal from here on. The minimum of 12 + 8 + 32 = 52 bytes keeps the
    // subtractions below from wrapping.
    if (bytes.size() > length || length < length_at + 8 + digest_bytes || version == 0)
        return band_read_result::corrupt;
    const std::size_t body = bytes.size() - digest_bytes;
    band_digest stored;
    std::memcpy(stored.data(), bytes.data() + body, stored.size());
    if (sha256(bytes.data(), body) != stored)
        return band_read_result::corrupt;

    // The reader ends where the digest starts, so at_end at the bottom means that the fields fill
    // the body exactly.
    byte_reader r(bytes.data() + length_at + 8, body - length_at - 8);
    out.program_version = r.text();
    out.band = r.u32();
    out.bands = r.u32();
    out.first_row = r.i32();
    out.end_row = r.i32();
    out.width = r.i32();
    out.height = r.i32();
    r.raw(out.job.data(), out.job.size());
    out.scene_text = r.text();
    const uint32_t options = r.u32();
    out.options.clear();
    // Testing r.ok() ends the loop at the first failed read, however large the stored count is.
    for (uint32_t i = 0; i < options && r.ok(); ++i)
        out.options.push_back(r.text());
    out.counters = read_counters(r);
    out.adaptive = r.u8() != 0;
    out.noise_free.clear();
    if (out.adaptive) {
        const std::string picture = r.text();
        out.noise_free.assign(picture.begin(), picture.end());
    }
    // Has to come before the row count: with first_row not negative and end_row not below it, the
    // difference can neither overflow nor turn into a huge unsigned number.
    if (!r.ok() || out.end_row < out.first_row || out.first_row < 0 || out.width < 0)
        return band_read_result::corrupt;
    const std::size_t row_count = static_cast<std::size_t>(out.end_row - out.first_row);
    // Three bytes a pixel for the band's own rows: a width of 640 and 10 rows need 19200.
    if (out.adaptive && out.noise_free.size() != 3 * static_cast<std::size_t>(out.width) * row_count)
        return band_read_result::corrupt;
    out.rows.clear();
    out.rows.reserve(row_count);
    for (std::size_t i = 0; i < row_count && r.ok(); ++i) {
        band_row row;
        row.folded = r.u8() != 0;
        row.draws = r.i64();
        row.nodes = r.u64();
        row.losses = r.u64();
        // The fold is not looked into here; unpack_row checks it against the counts when the row
        // is used.
        row.packed = r.text();
        out.rows.push_back(std::move(row));
    }
    // the digest matched, so anything amiss was written so
    if (!r.ok() || !r.at_end())
        return band_read_result::corrupt;
    return band_read_result::ok;
}

} // namespace lumivex
