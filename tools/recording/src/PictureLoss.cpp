/*
 * Decides, from a seed, which of `count` pictures are lost. The lost pictures form runs of
 * consecutive non-key pictures whose lengths lie between shortestRun and longestRun. Every run is
 * kept apart from the next by at least one picture that is not lost. Runs are added until the
 * rounded percentage is reached. The same seed and input give the same pattern on every standard
 * library, because only the generator's raw output is used.
 */
#include "PictureLoss.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

namespace recording::detail {

std::vector<bool> ChooseLostPictures(size_t count, int gop, const PictureLoss& loss) {
    if (!(loss.percent >= 0 && loss.percent < 100) || loss.shortestRun < 1 ||
        loss.longestRun < loss.shortestRun) {
        throw std::invalid_argument(
            "picture loss needs a percentage from 0 to below 100 and runs of at least one picture, the "
            "longest not shorter than the shortest");
    }
    // Key pictures are 0, gop, 2·gop and so on. gop must be at least 1, since the modulo divides
    // by it.
    const auto key = [gop](size_t n) { return n % static_cast<size_t>(gop) == 0; };
    // Rounded to the nearest picture: 250 pictures at 10 percent give a target of 25.
    const auto target = static_cast<size_t>(std::llround(static_cast<double>(count) * loss.percent / 100.0));
    std::vector<bool> lost(count, false);
    // A position past the end counts as untouched, so a run may end on the last picture without a
    // kept picture after it.
    const auto untouched = [&](size_t n) { return n >= count || !lost[n]; };
    std::mt19937 random(loss.seed);
    const auto shortest = static_cast<size_t>(loss.shortestRun);
    // Number of possible lengths: shortest 2 and longest 5 give 4, so lengths 2 to 5.
    const auto spread = static_cast<uint32_t>(loss.longestRun - loss.shortestRun + 1);
    size_t lostCount = 0;
    // Draws that hit a key picture or touch a run are drawn again; a loss that leaves no room for its runs
    // would draw for ever.
    for (size_t draws = 0; lostCount < target; ++draws) {
        // The bound grows with the input: 250 pictures allow 26000 draws before giving up.
        if (draws > 1000 + 100 * count) {
            throw std::invalid_argument("cannot lose " + std::to_string(target) + " of " +
                                        std::to_string(count) +
                                        " pictures in separate runs of non-key pictures");
        }
        // Drawn from the generator's raw output: the distributions' own results differ between libraries.
        const size_t first = random() % std::max<size_t>(count, 1);
        // The length is cut to what the target still needs, but never below the shortest run, so
        // the last run may overshoot. With a target of 25, 24 lost and a shortest run of 2, the
        // run is 2 and the total becomes 26.
        const size_t length =
            std::max(std::min<size_t>(shortest + random() % spread, target - lostCount), shortest);
        const size_t end = first + length;
        // The pictures just before and just after the run must be kept, so two runs never touch
        // and merge into one longer run.
        bool fits = end <= count && (first == 0 || untouched(first - 1)) && untouched(end);
        for (size_t n = first; fits && n < end; ++n) {
            fits = !key(n) && !lost[n];
        }
        if (fits) {
            std::fill(lost.begin() + static_cast<ptrdiff_t>(first),
                      lost.begin() + static_cast<ptrdiff_t>(end), true);
            lostCount += length;
        }
    }
    return lost;
}

}  // namespace recording::detail
