// Log-log fit of run times: t = k * segments^a * copies^b.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace bench {

struct Timing {
    double segments = 0, copies = 0, seconds = 0;
};
struct Slopes {
    double segments = 0, copies = 0;
};

// Least squares of log t over log segments and log copies. Needs three points that span both
// directions; none otherwise.
inline std::optional<Slopes> fit_slopes(const std::vector<Timing> &points) {
    // Normal equations of log t = c0 + a log s + b log n.
    std::array<std::array<double, 4>, 3> m{};
    for (const Timing &p : points) {
        if (!(p.segments > 0 && p.copies > 0 && p.seconds > 0)) return std::nullopt;
        const double row[3] = {1, std::log(p.segments), std::log(p.copies)}, y = std::log(p.seconds);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i][j] += row[i] * row[j];
            m[i][3] += row[i] * y;
        }
    }
    // Gaussian elimination with partial pivoting; a (near) singular system has no fit.
    for (int c = 0; c < 3; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 3; ++r)
            if (std::abs(m[r][c]) > std::abs(m[pivot][c])) pivot = r;
        if (std::abs(m[pivot][c]) < 1e-9) return std::nullopt;
        std::swap(m[c], m[pivot]);
        for (int r = 0; r < 3; ++r) {
            if (r == c) continue;
            const double f = m[r][c] / m[c][c];
            for (int k = c; k < 4; ++k) m[r][k] -= f * m[c][k];
        }
    }
    return Slopes{m[1][3] / m[1][1], m[2][3] / m[2][2]};
}

}  // namespace bench
