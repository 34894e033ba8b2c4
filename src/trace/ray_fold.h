// What a primary ray's tree leaves for its pixel once the geometry is done:
// the integer colour arithmetic of every ray in it, in the order the tracer
// does it, with the dither values left open.  Replayed from the dither seed
// where the ray starts, it gives the ray's colour exactly, and the seed after it.
#pragma once

#include "base/vector.h"
#include "trace/trace_color.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivex {

// One ray of a tree, after its children (the tree in post-order).
struct fold_node {
    trace_color own_light;   // ambient and lamps, or the sky: what the ray sees before its children
    color_info mirror;       // the mirror's factors, with a mirror child
    int16_t dither;          // the surface's or the sky's DITHER; 0 draws nothing
    uint8_t steps;           // fold_* flags: which children and steps follow the own light
};

constexpr uint8_t fold_transmission = 1;   // a transmitted child is added
constexpr uint8_t fold_density = 2;        // then light is lost inside the object
constexpr uint8_t fold_mirror = 4;         // a mirror child is added by the factors
constexpr uint8_t fold_root = 8;           // the primary ray: its tree ends here

// The loss inside an object: density and the path since the entry.
struct fold_loss {
    vector density;
    double path;
};

// The folds of a row's primary rays, one after another.  A tree without
// dither is folded at once into one node holding its colour.
struct ray_fold {
    std::vector<fold_node> nodes;
    std::vector<fold_loss> losses;   // one per node with fold_density, in node order

    void clear()
    {
        nodes.clear();
        losses.clear();
    }
    std::size_t bytes() const { return nodes.size() * sizeof(fold_node) + losses.size() * sizeof(fold_loss); }
};

// Records the trees that trace_ray walks into a fold.  Inactive unless
// started: every call then does nothing.
class fold_recorder {
public:
    // Records into fold until it holds more than bound bytes; the dither
    // values drawn are counted all the same.
    void start(ray_fold& fold, std::size_t bound);
    void stop() { fold_ = nullptr; }
    bool active() const { return fold_ != nullptr && !overflowed_; }
    bool overflowed() const { return overflowed_; }
    int64_t draws() const { return draws_; }

    // A ray too faint or too deep to trace: black, drawing nothing.
    void black_ray()
    {
        if (active())
            black();
    }
    // A ray whose search starts.
    void open_ray()
    {
        if (active())
            open_.push_back(open_node{fold_->nodes.size(), fold_->losses.size(), false, {}, {}});
    }
    void own_light(const trace_color& color)
    {
        if (active())
            open_.back().node.own_light = color;
    }
    // The transmitted child was added, and, leaving the object, the loss taken.
    void transmission(bool leaving, const vector& density, double path)
    {
        if (!active())
            return;
        open_node& o = open_.back();
        o.node.steps |= fold_transmission;
        if (leaving) {
            o.node.steps |= fold_density;
            o.loss = {density, path};
        }
    }
    void mirror(const color_info& factors)
    {
        if (!active())
            return;
        open_node& o = open_.back();
        o.node.steps |= fold_mirror;
        o.node.mirror = factors;
    }
    void dither(int16_t value)
    {
        if (fold_ == nullptr || value == 0)
            return;
        // three values, or one for a wrapped DITHER
        draws_ += value > 0 ? 3 : 1;
        if (!overflowed_) {
            open_.back().node.dither = value;
            open_.back().dithered = true;
        }
    }
    // The ray is done; color is what the tracer found, exact where nothing
    // in the tree drew a dither value.
    void close_ray(const trace_color& color)
    {
        if (active())
            close(color);
    }

private:
    struct open_node {
        std::size_t first_node;
        std::size_t first_loss;
        bool dithered;
        fold_node node;
        fold_loss loss;
    };

    void black();
    void close(const trace_color& color);
    void check_bound();

    ray_fold* fold_ = nullptr;
    std::size_t bound_ = 0;
    bool overflowed_ = false;
    int64_t draws_ = 0;
    std::vector<open_node> open_;
};

// Where the next tree of a fold starts.
struct fold_cursor {
    std::size_t node = 0;
    std::size_t loss = 0;
};

// Replays folds; keeps its stack from one tree to the next.
class fold_replayer {
public:
    // The colour of the tree at the cursor, drawing its dither values from
    // seed (seed in, colour and seed out); the cursor moves past the tree.
    trace_color replay_ray(const ray_fold& fold, fold_cursor& at, int16_t& seed);

private:
    std::vector<trace_color> done_;   // the colours of children not yet taken
};

} // namespace lumivex
