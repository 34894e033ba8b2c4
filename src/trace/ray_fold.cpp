/*
 * Records the colour steps of a primary ray's tree as nodes, children before parents, and replays
 * them later against a dither seed. The recorder's stack follows the rays being traced, and a node
 * written while it is empty is marked as the root that ends its tree. Subtrees that draw no dither
 * shrink to one finished node; the replayer rebuilds the others with a stack of child colours.
 */
#include "trace/ray_fold.h"

#include "trace/color_steps.h"

namespace lumivex {

void fold_recorder::start(ray_fold& fold, std::size_t bound)
{
    fold_ = &fold;
    bound_ = bound;
    overflowed_ = false;
    draws_ = 0;
    open_.clear();
}

void fold_recorder::black()
{
    const uint8_t root = open_.empty() ? fold_root : 0;
    fold_->nodes.push_back(fold_node{{0, 0, 0}, {0, 0, 0}, 0, root});
    check_bound();
}

// Needs the matching open_ray, whose entry tells where this ray's subtree begins in both arrays.
void fold_recorder::close(const color_steps& steps, const trace_color& color)
{
    const open_node o = open_.back();
    open_.pop_back();
    const uint8_t root = open_.empty() ? fold_root : 0;
    // If the subtree began at node 5 and its two children are nodes 5 and 6, both are dropped and
    // the finished colour becomes node 5. Its step flags are 0, so replay takes no children for
    // it.
    if (!o.dithered && steps.dither == 0) {
        // nothing in the tree drew a dither value: its colour is known now
        fold_->nodes.resize(o.first_node);
        fold_->losses.resize(o.first_loss);
        fold_->nodes.push_back(fold_node{color, {0, 0, 0}, 0, root});
    } else {
        if (steps.steps & step_density)
            fold_->losses.push_back(steps.loss);
        fold_->nodes.push_back(
            fold_node{steps.own_light, steps.mirror, steps.dither, static_cast<uint8_t>(steps.steps | root)});
        // The parent's colour now depends on the seed too, so it must not be collapsed either.
        if (!open_.empty())
            open_.back().dithered = true;
    }
    check_bound();
}

void fold_recorder::append_tree(const ray_fold& from, fold_cursor& at)
{
    const fold_cursor first = at;
    // The cursor moves and the draws count even when nothing is copied, which keeps both right
    // after an overflow.
    draws_ += skip_tree(from, at);
    if (!active())
        return;
    const auto nodes = from.nodes.begin();
    const auto losses = from.losses.begin();
    // from must not be the fold being recorded: a vector cannot insert a range of its own
    // elements.
    fold_->nodes.insert(fold_->nodes.end(), nodes + static_cast<std::ptrdiff_t>(first.node),
                        nodes + static_cast<std::ptrdiff_t>(at.node));
    fold_->losses.insert(fold_->losses.end(), losses + static_cast<std::ptrdiff_t>(first.loss),
                         losses + static_cast<std::ptrdiff_t>(at.loss));
    check_bound();
}

void fold_recorder::check_bound()
{
    // Tested after the write, so an overflowed fold may end in the middle of a tree; the flag
    // holds until the next start.
    if (fold_->bytes() > bound_)
        overflowed_ = true;
}

int64_t skip_tree(const ray_fold& fold, fold_cursor& at)
{
    int64_t draws = 0;
    for (;;) {
        const fold_node& n = fold.nodes[at.node++];
        draws += dither_draws(n.dither);
        if (n.steps & step_density)
            at.loss++;
        if (n.steps & fold_root)
            return draws;
    }
}

trace_color fold_replayer::replay_ray(const ray_fold& fold, fold_cursor& at, int16_t& seed)
{
    for (;;) {
        const fold_node& n = fold.nodes[at.node++];
        // the children, done before their parent: the mirror's is the later
        trace_color reflected{0, 0, 0};
        trace_color transmitted{0, 0, 0};
        if (n.steps & step_mirror) {
            reflected = done_.back();
            done_.pop_back();
        }
        if (n.steps & step_transmission) {
            transmitted = done_.back();
            done_.pop_back();
        }
        color_steps steps;
        steps.own_light = n.own_light;
        steps.mirror = n.mirror;
        steps.dither = n.dither;
        steps.steps = n.steps;
        if (n.steps & step_density)
            steps.loss = fold.losses[at.loss++];
        // Nodes are finished in recorded order, so each draws its dither from the seed its
        // predecessors left.
        const trace_color color = finish_ray_color(steps, transmitted, reflected, seed);
        if (n.steps & fold_root)
            return color;
        // Each parent pops what its children pushed, so the stack is empty again at the root,
        // ready for the next tree.
        done_.push_back(color);
    }
}

} // namespace lumivex
