// What a primary ray's tree leaves for its pixel once the geometry is done:
// the integer colour arithmetic of every ray in it, in the order the tracer
// does it, with the dither values left open.  Replayed from the dither seed
// where the ray starts, it gives the ray's colour exactly, and the seed after it.
#pragma once

#include "base/vector.h"
#include "trace/color_steps.h"
#include "trace/trace_color.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivex {

// One ray of a tree, after its children (the tree in post-order): its
// colour steps, the loss inside an object kept apart since few rays have one.
struct fold_node {
    trace_color own_light;
    color_info mirror;
    int16_t dither;
    uint8_t steps;           // step_* flags, and fold_root
};

constexpr uint8_t fold_root = 8;           // the primary ray: its tree ends here

// The folds of a row's primary rays, one after another.  A tree without
// dither is folded at once into one node holding its colour.
struct ray_fold {
    std::vector<fold_node> nodes;
    std::vector<density_loss> losses;   // one per node with step_density, in node order

    void clear()
    {
        nodes.clear();
        losses.clear();
    }
    std::size_t bytes() const { return nodes.size() * sizeof(fold_node) + losses.size() * sizeof(density_loss); }
};

// Where the next tree of a fold starts.
struct fold_cursor {
    std::size_t node = 0;
    std::size_t loss = 0;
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
    bool started() const { return fold_ != nullptr; }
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
            open_.push_back(open_node{fold_->nodes.size(), fold_->losses.size(), false});
    }
    // The ray is done, with its colour steps; color is what the tracer found,
    // exact where nothing in the tree drew a dither value.  The dither values
    // drawn are counted even once the fold has outgrown its bound.
    void close_ray(const color_steps& steps, const trace_color& color)
    {
        if (fold_ == nullptr)
            return;
        draws_ += dither_draws(steps.dither);
        if (!overflowed_)
            close(steps, color);
    }

    // A whole tree recorded before, in from at the cursor, taken as the next
    // primary ray's: copied, and its dither values counted.  The cursor
    // moves past it.
    void append_tree(const ray_fold& from, fold_cursor& at);

private:
    struct open_node {
        std::size_t first_node;
        std::size_t first_loss;
        bool dithered;   // some ray below drew a dither value
    };

    void black();
    void close(const color_steps& steps, const trace_color& color);
    void check_bound();

    ray_fold* fold_ = nullptr;
    std::size_t bound_ = 0;
    bool overflowed_ = false;
    int64_t draws_ = 0;
    std::vector<open_node> open_;
};

// The cursor moved past the tree it is at; returns the dither values the
// tree draws when it is replayed.
int64_t skip_tree(const ray_fold& fold, fold_cursor& at);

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
