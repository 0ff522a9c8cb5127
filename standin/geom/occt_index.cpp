// Boxes found by overlap: a uniform grid of cells in the plane, and the boxes in space of
// the chain's curves looked up on the two axes along which they spread most.
#include <algorithm>
#include <cmath>

#include "occt_flat.h"

namespace standin::geom::occt {

namespace flat {

namespace {

// Sorts boxes into cells so that a query tests only those filed near it, and answers with
// positions in the list given to build. Grid::build must run first: lay_out sizes the cells, then
// fill files each box under the cells it touches. Boxes without extent keep their position but are
// never found. BoxIndex projects boxes in space onto two axes, asks a Grid for candidates and
// checks these on all three axes.
bool has_extent(const Box2 &b) { return b.lo[0] <= b.hi[0] && b.lo[1] <= b.hi[1]; }

}  // namespace

void Grid::build(std::vector<Box2> boxes) {
    boxes_ = std::move(boxes);
    stamp_.assign(boxes_.size(), 0);
    epoch_ = 0;
    start_.clear();
    items_.clear();
    big_.clear();
    // A zero nx_ is what tells query that there is nothing to search.
    if (!lay_out()) {
        nx_ = ny_ = 0;
        return;
    }
    fill();
}

bool Grid::lay_out() {
    Box2 all;
    double sum = 0;
    std::size_t counted = 0;
    for (const Box2 &b : boxes_) {
        if (!has_extent(b)) continue;
        all.add({b.lo[0], b.lo[1]});
        all.add({b.hi[0], b.hi[1]});
        sum += std::max(b.hi[0] - b.lo[0], b.hi[1] - b.lo[1]);
        ++counted;
    }
    if (counted == 0) return false;
    const double w = all.hi[0] - all.lo[0], hgt = all.hi[1] - all.lo[1];
    const double cells_cap = 4.0 * static_cast<double>(counted) + 16;
    // At most about 3 * cells_cap cells however the boxes are spread.
    h_ = std::max({sum / static_cast<double>(counted), std::sqrt(w * hgt / cells_cap), w / cells_cap,
                   hgt / cells_cap, 1e-300});
    nx_ = static_cast<std::size_t>(w / h_) + 1;
    ny_ = static_cast<std::size_t>(hgt / h_) + 1;
    x0_ = all.lo[0];
    y0_ = all.lo[1];
    return true;
}

void Grid::fill() {
    std::vector<std::uint32_t> count(nx_ * ny_ + 1, 0);
    auto each_cell = [&](const Box2 &b, auto &&f) {
        const auto [i0, i1, j0, j1] = range(b);
        for (std::size_t j = j0; j <= j1; ++j)
            for (std::size_t i = i0; i <= i1; ++i) f(j * nx_ + i);
    };
    std::vector<bool> is_big(boxes_.size(), false);
    for (std::size_t k = 0; k < boxes_.size(); ++k) {
        const Box2 &b = boxes_[k];
        if (!has_extent(b)) continue;
        const auto [i0, i1, j0, j1] = range(b);
        // A box over 4 by 4 cells is still filed; one over 17 by 1 goes to big_, so no box takes
        // more than 16 entries in items_.
        if ((i1 - i0 + 1) * (j1 - j0 + 1) > 16) {
            is_big[k] = true;
            big_.push_back(static_cast<std::uint32_t>(k));
            continue;
        }
        each_cell(b, [&](std::size_t c) { ++count[c + 1]; });
    }
    // Running sums turn counts into offsets: cells holding 2, 0 and 1 boxes give 0, 2, 2, 3.
    // start_ keeps these, while count then serves as the write position of each cell.
    for (std::size_t c = 1; c < count.size(); ++c) count[c] += count[c - 1];
    start_ = count;
    items_.resize(count.back());
    for (std::size_t k = 0; k < boxes_.size(); ++k) {
        const Box2 &b = boxes_[k];
        if (is_big[k] || !has_extent(b)) continue;
        each_cell(b, [&](std::size_t c) { items_[count[c]++] = static_cast<std::uint32_t>(k); });
    }
}

void Grid::query(const Box2 &q, std::vector<std::uint32_t> &out) const {
    out.clear();
    if (nx_ == 0) return;
    // When the counter wraps to zero, old stamps could match again, so they are cleared and
    // counting restarts at 1.
    if (++epoch_ == 0) {
        std::fill(stamp_.begin(), stamp_.end(), 0);
        epoch_ = 1;
    }
    for (std::uint32_t k : big_)
        if (boxes_[k].overlaps(q)) out.push_back(k);
    if (q.hi[0] < x0_ || q.hi[1] < y0_ || q.lo[0] > x0_ + h_ * static_cast<double>(nx_) ||
        q.lo[1] > y0_ + h_ * static_cast<double>(ny_))
        return;
    const auto [i0, i1, j0, j1] = range(q);
    for (std::size_t j = j0; j <= j1; ++j)
        for (std::size_t i = i0; i <= i1; ++i) {
            const std::size_t c = j * nx_ + i;
            for (std::uint32_t s = start_[c]; s < start_[c + 1]; ++s) {
                const std::uint32_t k = items_[s];
                // A box filed under several cells is tested once per query, whether or not it
                // overlaps.
                if (stamp_[k] == epoch_) continue;
                stamp_[k] = epoch_;
                if (boxes_[k].overlaps(q)) out.push_back(k);
            }
        }
}

}  // namespace flat

void BoxIndex::build(std::vector<Bnd_Box> boxes) {
    boxes_ = std::move(boxes);
    bounds_.clear();
    bounds_.reserve(boxes_.size());
    double spread_lo[3] = {INFINITY, INFINITY, INFINITY}, spread_hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const Bnd_Box &b : boxes_) {
        // A void box keeps these inverted bounds, so positions still match the caller's list.
        std::array<double, 6> v{INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
        if (!b.IsVoid()) {
            b.Get(v[0], v[1], v[2], v[3], v[4], v[5]);
            for (int k = 0; k < 3; ++k) {
                spread_lo[k] = std::min(spread_lo[k], v[k]);
                spread_hi[k] = std::max(spread_hi[k], v[3 + k]);
            }
        }
        bounds_.push_back(v);
    }
    // Spreads of 5, 0 and 9 along x, y and z choose z, then x.
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3,
              [&](int a, int b) { return spread_hi[a] - spread_lo[a] > spread_hi[b] - spread_lo[b]; });
    axes_[0] = order[0];
    axes_[1] = order[1];
    std::vector<flat::Box2> flat_boxes;
    flat_boxes.reserve(bounds_.size());
    for (const auto &v : bounds_)
        flat_boxes.push_back({{v[axes_[0]], v[axes_[1]]}, {v[3 + axes_[0]], v[3 + axes_[1]]}});
    auto grid = std::make_shared<flat::Grid>();
    grid->build(std::move(flat_boxes));
    grid_ = std::move(grid);
}

std::vector<std::size_t> BoxIndex::overlapping(const Bnd_Box &q) const {
    std::vector<std::size_t> out;
    overlapping(q, out);
    return out;
}

void BoxIndex::overlapping(const Bnd_Box &q, std::vector<std::size_t> &out) const {
    out.clear();
    if (!grid_ || q.IsVoid()) return;
    double v[6];
    q.Get(v[0], v[1], v[2], v[3], v[4], v[5]);
    thread_local std::vector<std::uint32_t> found;
    grid_->query({{v[axes_[0]], v[axes_[1]]}, {v[3 + axes_[0]], v[3 + axes_[1]]}}, found);
    for (std::uint32_t k : found) {
        const std::array<double, 6> &b = bounds_[k];
        bool apart = false;
        // The grid saw two axes only; this adds the third. Boxes that merely touch count as
        // overlapping.
        for (int a = 0; a < 3 && !apart; ++a) apart = v[a] > b[3 + a] || v[3 + a] < b[a];
        if (!apart) out.push_back(k);
    }
}

}  // namespace standin::geom::occt
