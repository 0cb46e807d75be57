#include "PictureClock.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

#include "LineFit.h"
#include "RecorderClock.h"

namespace {

// The step that nearly all steps are not longer than: pictures lost in runs, pairs and bursts of up to
// thirty pictures stay below it. A forward step more than kJumpFactor times as long is a jump.
constexpr double kTypicalQuantile = 0.97;
constexpr double kJumpFactor = 4;
// Recorders lose at most about a third of their pictures: the interval lies between the mean step and this
// share of it.
constexpr double kMostLostShare = 1.5;
// The mean step of pictures stamped in whole ms may lie this little below the interval.
constexpr double kMeanTolerance = 0.01;
// How far the phases of the runs, or of the windows, must stand above what pictures at random phases give
// (in standard deviations of that) for their stamps to count as falling in phase on an interval.
constexpr double kInPhase = 4;
constexpr double kNearlyBest = 0.6;
// The phase is judged within windows of this many pictures, each on its own: a camera's rate 0.5% off a
// known one stays in phase across a window, and known rates 2% apart do not. A bounded number of windows,
// spread over the recording, tells the rate as well as all of them.
constexpr std::size_t kWindowPictures = 64;
constexpr std::size_t kSampledWindows = 64;
// The phase test turns steps up to this long from a table made for each interval: a table far longer than
// the pictures it serves would cost more than it saves.
constexpr std::int32_t kLongestTabledStep = 1024;
// The drift of the phase on a known rate that a camera is off: judged between neighbouring windows of
// kDriftPictures (the drift across one stays well below half a turn), then between windows kMergeWindows
// times as long, and so on.
constexpr std::size_t kDriftPictures = 16;
constexpr std::size_t kMergeWindows = 4;
// How much further a drift must bring the pictures into phase than noise does, for a camera to be off the
// known rate at all.
constexpr double kDriftStandsOut = 16;
// How far off a known rate a camera runs at most (relative): a larger drift is noise.
constexpr double kMostOffKnown = 0.012;
// A change of the recorder's rate: the step between pictures changes by more than this factor and stays so
// for at least kSteadyBlocks blocks of kBlockSteps steps.
constexpr double kRateChange = 1.3;
constexpr std::size_t kBlockSteps = 16;
constexpr std::size_t kSteadyBlocks = 2;
// A step this many times shorter than a rate's is of pictures stamped together in a burst.
constexpr double kBurstStep = 4;
// The rate's step is judged without the longest 1 / kLongStepsPart of the steps: lost pictures.
constexpr std::size_t kLongStepsPart = 4;
// A stretch's steps are judged on an even sample of at most this many.
constexpr std::size_t kLevelSteps = 1024;
// Pictures of a rate (its stretches together) that decide the rate the clock states: at least this long
// and this many. Of a rate that fell in phase on a known one, fewer tell it well enough: a few seconds of
// a faster rate matter to a viewer as much as minutes of it.
constexpr double kDecidingMs = 10'000;
constexpr std::int64_t kDecidingPictures = 20;
constexpr double kDecidingKnownMs = 2'000;
// A recorder changing its rate takes every n-th picture of its sensor, n up to this.
constexpr int kMostSensorMultiple = 12;
// A grid that fits pictures whose phase tells nothing within this factor of the best fit is as good.
constexpr double kNearlyBestFit = 1.5;
// A finer stated rate than this many empty chunks a picture on average costs more than it keeps.
constexpr double kMostEmptyPerPicture = 25;
// How far nearly every picture lies from its grid point; a picture more than twice (and 2 ms) as far is an
// outlier (a first picture stamped late), which placing by the grid takes in.
constexpr double kJitterQuantile = 0.995;
constexpr float kOutlierFactor = 2;
constexpr float kOutlierMs = 2;
// The distances are kept as floats; stamps are whole ms, so a hundredth more changes nothing else.
constexpr double kDistanceRoundingMs = 0.01;
// Against rounding of a time that lies exactly on a slot's edge.
constexpr double kSlotEpsilon = 1e-9;

// The pictures [begin, end) of a run.
struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t Size() const { return end - begin; }
};

// Calls fn(time) for each picture of a run, its time counted from the run's first picture.
template <typename Fn>
void ForEachTime(const std::vector<std::int32_t>& steps, Range run, Fn fn) {
    std::int64_t time = 0;
    fn(time);
    for (std::size_t i = run.begin + 1; i < run.end; ++i) {
        time += steps[i - 1];
        fn(time);
    }
}

// Pools of pictures sharing one offset of their slot from their count.
struct Block {
    double sum = 0;
    std::int64_t count = 0;
};

// The slots of a run's pictures on a grid of `interval` through its first picture: rising, and nearest to
// the pictures' times in least squares. The offset of slot from count, time / interval - count, only rises
// at lost pictures and is noise elsewhere: its isotonic regression (pooling adjacent violators) follows the
// rises and averages the noise, and pairs, bursts or a first picture off its time only pool. The slots are
// counted from the grid point nearest the first picture.
struct Slots {
    std::vector<Block> blocks;
    double phase = 0;

    // `counted`: the interval is the pictures' mean step, taken as if none was lost: each picture's slot is
    // its count.
    void Fit(const std::vector<std::int32_t>& steps, Range run, double interval, bool counted) {
        blocks.clear();
        if (counted) {
            blocks.push_back({0, static_cast<std::int64_t>(run.Size())});
            phase = 0;
            return;
        }
        std::int64_t count = 0;
        ForEachTime(steps, run, [&](std::int64_t time) {
            blocks.push_back({static_cast<double>(time) / interval - static_cast<double>(count++), 1});
            while (blocks.size() >= 2) {
                Block& last = blocks[blocks.size() - 1];
                Block& before = blocks[blocks.size() - 2];
                if (before.sum * static_cast<double>(last.count) <
                    last.sum * static_cast<double>(before.count)) {
                    break;
                }
                before.sum += last.sum;
                before.count += last.count;
                blocks.pop_back();
            }
        });
        // The grid's phase against the first picture, which has jitter of its own: where the fitted offsets
        // lie between whole slots, on the mean (a circular one, weighted by pictures).
        double c = 0;
        double s = 0;
        for (const Block& b : blocks) {
            const double angle = 2 * std::numbers::pi * b.sum / static_cast<double>(b.count);
            c += static_cast<double>(b.count) * std::cos(angle);
            s += static_cast<double>(b.count) * std::sin(angle);
        }
        phase = std::atan2(s, c) / (2 * std::numbers::pi);
    }

    // Calls fn(time, slot) for each picture of the run that Fit saw.
    template <typename Fn>
    void ForEach(const std::vector<std::int32_t>& steps, Range run, Fn fn) const {
        // Rounded half down: a picture exactly between two slots takes the earlier, leaving no slot empty.
        const auto offset = [this](const Block& b) {
            return static_cast<std::int64_t>(std::ceil(b.sum / static_cast<double>(b.count) - phase - 0.5));
        };
        auto block = blocks.begin();
        std::int64_t left = block->count;
        std::int64_t slotOffset = offset(*block);
        std::int64_t count = 0;
        ForEachTime(steps, run, [&](std::int64_t time) {
            if (left == 0) {
                ++block;
                left = block->count;
                slotOffset = offset(*block);
            }
            --left;
            fn(time, count++ + slotOffset);
        });
    }
};

// The unit vector at the phase of `turns` (a time over an interval): its fraction of a turn, which hours
// of ms keep to far below a thousandth of a turn.
std::complex<double> UnitAt(double turns) {
    return std::polar(1.0, 2 * std::numbers::pi * (turns - std::floor(turns)));
}

// The turn of each step between pictures on a grid of `interval`, to go from picture to picture by a
// product instead of a sine and cosine each: the steps up to `longest` from a table, longer ones as they
// come. A product's rounding adds up to a billionth of a turn over millions of pictures.
class PhaseSteps {
  public:
    PhaseSteps(double interval, std::int32_t longest)
        : m_interval(interval), m_table(static_cast<std::size_t>(longest) + 1) {
        for (std::size_t step = 0; step < m_table.size(); ++step) {
            m_table[step] = UnitAt(static_cast<double>(step) / interval);
        }
    }
    std::complex<double> operator()(std::int32_t step) const {
        return static_cast<std::size_t>(step) < m_table.size()
                   ? m_table[static_cast<std::size_t>(step)]
                   : UnitAt(static_cast<double>(step) / m_interval);
    }

  private:
    double m_interval;
    std::vector<std::complex<double>> m_table;
};

// The longest step within the pictures, and no longer than `most`: what a table of PhaseSteps needs.
std::int32_t LongestStep(const std::vector<std::int32_t>& steps, Range pictures, std::int32_t most) {
    std::int32_t longest = 0;
    for (std::size_t i = pictures.begin + 1; i < pictures.end; ++i) {
        longest = std::max(longest, steps[i - 1]);
    }
    return std::min(longest, most);
}

// A window of at most kWindowPictures pictures of a run: its pictures, the run it is of, and the time of its
// first picture from the run's first.
struct Sample {
    Range pictures;
    std::size_t run = 0;
    std::int64_t offset = 0;
};

// Windows of the runs, at most about kSampledWindows of them, spread evenly over the recording.
std::vector<Sample> SampleWindows(const std::vector<std::int32_t>& steps, const std::vector<Range>& runs) {
    std::size_t total = 0;
    for (const Range& run : runs) {
        total += (run.Size() + kWindowPictures - 1) / kWindowPictures;
    }
    const std::size_t stride = std::max<std::size_t>((total + kSampledWindows - 1) / kSampledWindows, 1);
    std::vector<Sample> windows;
    std::size_t index = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        std::int64_t offset = 0;
        for (std::size_t begin = runs[r].begin; begin < runs[r].end; begin += kWindowPictures) {
            const Range window{begin, std::min(begin + kWindowPictures, runs[r].end)};
            if (index++ % stride == 0 && window.Size() >= 2) {
                windows.push_back({window, r, offset});
            }
            for (std::size_t i = window.begin; i < window.end && i < runs[r].end - 1; ++i) {
                offset += steps[i];
            }
        }
    }
    return windows;
}

// How far the stamps stand above random phases on a grid of `interval`, in standard deviations: pictures
// as unit vectors at their phase, summed; pictures at random phases give a sum of expected length
// sqrt(pi n) / 2 with variance (1 - pi / 4) n. Summed over each run (`coherent`), which jitter of nearly half
// an interval still shows on the recorder's own rate, and over each window on its own (`windows`), where a
// camera's rate slightly off the interval stays in phase as it does not over a whole run.
struct Standing {
    double coherent = 0;
    double windows = 0;
};

Standing InPhase(const std::vector<std::int32_t>& steps, const std::vector<Sample>& windows, double interval,
                 std::int32_t longestStep) {
    const PhaseSteps turns(interval, longestStep);
    const auto standing = [](double length, double expected, double variance) {
        return variance > 0 ? (length - expected) / std::sqrt(variance) : 0;
    };
    double length = 0;
    double expected = 0;
    double variance = 0;
    double runLength = 0;
    double runExpected = 0;
    std::complex<double> run;
    double runPictures = 0;
    const auto endRun = [&] {
        runLength += std::abs(run);
        runExpected += std::sqrt(std::numbers::pi * runPictures) / 2;
        run = 0;
        runPictures = 0;
    };
    for (std::size_t w = 0; w < windows.size(); ++w) {
        if (w > 0 && windows[w].run != windows[w - 1].run) {
            endRun();
        }
        const Range pictures = windows[w].pictures;
        std::complex<double> unit = UnitAt(static_cast<double>(windows[w].offset) / interval);
        std::complex<double> sum = unit;
        for (std::size_t i = pictures.begin + 1; i < pictures.end; ++i) {
            unit *= turns(steps[i - 1]);
            sum += unit;
        }
        const double n = static_cast<double>(windows[w].pictures.Size());
        length += std::abs(sum);
        expected += std::sqrt(std::numbers::pi * n) / 2;
        variance += (1 - std::numbers::pi / 4) * n;
        run += sum;
        runPictures += n;
    }
    endRun();
    return {standing(runLength, runExpected, variance), standing(length, expected, variance)};
}

// A run's pictures, a few at a time: the sum of their unit vectors at their phase, their mean time, and how
// many they are.
struct Window {
    std::complex<double> sum;
    double centre = 0;
    double count = 0;
};

// The drift of the phase from each window to the next, in turns a ms: the angle of the sum of each window's
// resultant against the one before's (the clearer the two phases, the more it weighs), over the mean time
// between them.
std::optional<double> Drift(const std::vector<std::vector<Window>>& byRun) {
    std::complex<double> sum;
    double weight = 0;
    double span = 0;
    for (const std::vector<Window>& windows : byRun) {
        for (std::size_t i = 1; i < windows.size(); ++i) {
            const std::complex<double> product = windows[i].sum * std::conj(windows[i - 1].sum);
            sum += product;
            weight += std::abs(product);
            span += std::abs(product) * (windows[i].centre - windows[i - 1].centre);
        }
    }
    if (!(weight > 0) || !(span > 0) || std::abs(sum) == 0) {
        return std::nullopt;
    }
    return std::arg(sum) / (2 * std::numbers::pi) / (span / weight);
}

// The interval of a camera that runs off the known rate of `interval` by up to kMostOffKnown: on that
// rate's grid its pictures' phase drifts by 1 / interval - 1 / its own interval turns a ms. Judged first
// between neighbouring windows of a few pictures, where it stays well below half a turn; then, the drift
// found taken out, between windows kMergeWindows times as long, and so on up to the whole run, each longer
// window showing its phase more clearly.
double OffKnownRate(const std::vector<std::int32_t>& steps, const std::vector<Range>& runs, double interval) {
    std::vector<std::vector<Window>> byRun;
    for (const Range& run : runs) {
        const PhaseSteps turns(
            interval, LongestStep(steps, run, static_cast<std::int32_t>(run.Size() / kDriftPictures)));
        std::complex<double> unit(1, 0);
        std::vector<Window> windows;
        Window window;
        const auto close = [&] {
            window.centre /= window.count;
            windows.push_back(window);
            window = {};
        };
        std::int64_t time = 0;
        for (std::size_t i = run.begin; i < run.end; ++i) {
            if (i > run.begin) {
                time += steps[i - 1];
                unit *= turns(steps[i - 1]);
            }
            window.sum += unit;
            window.centre += static_cast<double>(time);
            if (++window.count == kDriftPictures) {
                close();
            }
        }
        if (window.count > 0) {
            close();
        }
        if (windows.size() >= 2) {
            byRun.push_back(std::move(windows));
        }
    }
    // Longer windows, made from the runs' first ones.
    std::vector<std::vector<Window>> longerByRun;
    const std::vector<std::vector<Window>>* current = &byRun;
    double drift = 0;
    while (!current->empty()) {
        const std::optional<double> more = Drift(*current);
        if (!more) {
            break;
        }
        drift += *more;
        std::vector<std::vector<Window>> merged;
        for (const std::vector<Window>& windows : *current) {
            std::vector<Window> longer;
            for (std::size_t begin = 0; begin < windows.size(); begin += kMergeWindows) {
                Window window;
                for (std::size_t i = begin; i < std::min(begin + kMergeWindows, windows.size()); ++i) {
                    window.sum +=
                        windows[i].sum * std::polar(1.0, -2 * std::numbers::pi * *more * windows[i].centre);
                    window.centre += windows[i].centre * windows[i].count;
                    window.count += windows[i].count;
                }
                window.centre /= window.count;
                longer.push_back(window);
            }
            if (longer.size() >= 2) {
                merged.push_back(std::move(longer));
            }
        }
        longerByRun = std::move(merged);
        current = &longerByRun;
    }
    if (!(std::abs(drift * interval) <= kMostOffKnown)) {
        return interval;
    }
    // The drift holds where it brings the runs' pictures into phase by far more than fitting it to noise
    // would: pictures at random phases add n to the squared length of their sum.
    double gain = 0;
    double pictures = 0;
    for (const std::vector<Window>& run : byRun) {
        std::complex<double> known;
        std::complex<double> drifting;
        for (const Window& window : run) {
            known += window.sum;
            drifting += window.sum * std::polar(1.0, -2 * std::numbers::pi * drift * window.centre);
            pictures += window.count;
        }
        gain += std::norm(drifting) - std::norm(known);
    }
    if (!(gain > kDriftStandsOut * pictures)) {
        return interval;
    }
    return 1 / (1 / interval - drift);
}

// The pictures' rate on their runs, and whether it is their mean step as if none was lost (no rate fell in
// phase); none where they tell no rate a recorder makes.
struct RunsRate {
    VideoRate rate;
    bool counted = false;
};

// The mean step within runs, which lost pictures only lengthen; none without a step forward.
std::optional<double> MeanStep(const std::vector<std::int32_t>& steps, const std::vector<Range>& runs) {
    double span = 0;
    double stepCount = 0;
    for (const Range& run : runs) {
        for (std::size_t i = run.begin + 1; i < run.end; ++i) {
            span += steps[i - 1];
        }
        stepCount += static_cast<double>(run.Size() - 1);
    }
    if (!(stepCount > 0) || !(span > 0)) {
        return std::nullopt;
    }
    return span / stepCount;
}

std::optional<RunsRate> MeasureRate(const std::vector<std::int32_t>& steps, const std::vector<Range>& runs,
                                    float headerFps) {
    // The mean step within runs, which lost pictures only lengthen, and the slope by count, which is the
    // interval when none was lost.
    LineFit byCount;
    for (const Range& run : runs) {
        LineFit fit;
        std::int64_t count = 0;
        ForEachTime(steps, run, [&](std::int64_t time) {
            fit.Add(static_cast<double>(count++), static_cast<double>(time));
        });
        byCount.Pool(fit);
    }
    const std::optional<double> mean = MeanStep(steps, runs);
    if (!(byCount.sxx > 0) || !(byCount.sxy > 0) || !mean) {
        return std::nullopt;
    }
    const double meanStep = *mean;

    // Near the recorder's interval a rate falls partly in phase too, more so the shorter the recording: the
    // longest that stands out nearly as well as the best is the one. A camera off it by a little drifts on
    // its grid: its own interval is where that drift takes it.
    double interval = byCount.sxy / byCount.sxx;
    const std::vector<Sample> windows = SampleWindows(steps, runs);
    std::int32_t longestStep = 0;
    for (const Sample& window : windows) {
        longestStep = std::max(longestStep, LongestStep(steps, window.pictures, kLongestTabledStep));
    }
    std::vector<std::pair<double, double>> inPhase;  // interval, standing; the longest first
    double best = 0;
    for (const VideoRate& rate : KnownRates()) {
        const double candidate = IntervalMs(rate);
        if (candidate <= meanStep * (1 + kMeanTolerance) && candidate >= meanStep / kMostLostShare) {
            const Standing standing = InPhase(steps, windows, candidate, longestStep);
            inPhase.emplace_back(candidate, std::max(standing.coherent, standing.windows));
            best = std::max(best, inPhase.back().second);
        }
    }
    bool counted = true;
    for (const auto& [candidate, standing] : inPhase) {
        if (standing >= kInPhase && standing >= kNearlyBest * best) {
            interval = OffKnownRate(steps, runs, candidate);
            counted = false;
            break;
        }
    }

    // The straight line through the slots refines the interval: a rate that is not quite the known one, or
    // the mean step made exact.
    Slots slots;
    LineFit bySlot;
    double slotSpan = 0;
    for (const Range& run : runs) {
        LineFit fit;
        std::int64_t first = 0;
        std::int64_t last = 0;
        slots.Fit(steps, run, interval, counted);
        slots.ForEach(steps, run, [&](std::int64_t time, std::int64_t slot) {
            if (fit.count == 0) {
                first = slot;
            }
            last = slot;
            fit.Add(static_cast<double>(slot), static_cast<double>(time));
        });
        bySlot.Pool(fit);
        slotSpan += static_cast<double>(last - first);
    }
    if (!(bySlot.sxx > 0) || !(bySlot.sxy > 0)) {
        return std::nullopt;
    }
    const double slope = bySlot.sxy / bySlot.sxx;
    // How well the pictures fix the slope: its standard error from the scatter about the line, and the
    // whole-ms stamps, which place the ends of the slots kept to 1 ms.
    const std::int64_t freedom = bySlot.count - bySlot.runs - 1;
    const double scatter =
        freedom > 0 ? std::max(bySlot.syy - slope * bySlot.sxy, 0.0) / static_cast<double>(freedom) : 0.0;
    const double uncertaintyMs = 3 * std::sqrt(scatter / bySlot.sxx) + 1.0 / std::max(slotSpan, 1.0);
    const std::optional<VideoRate> measured = RateOfPicturesPerSecond(1000.0 / slope, uncertaintyMs / slope);
    if (!measured || ChooseVideoRate(measured, headerFps) != *measured) {
        return std::nullopt;
    }
    return RunsRate{*measured, counted};
}

// How far the pictures of the runs lie from their grids of `interval` (root mean square, ms), each picture
// on its fitted slot: a grid too coarse for them bunches them, one too fine leaves slots empty but fits.
double SlotMisfit(const std::vector<std::int32_t>& steps, const std::vector<Range>& runs, double interval) {
    Slots slots;
    double squares = 0;
    double count = 0;
    for (const Range& run : runs) {
        slots.Fit(steps, run, interval, false);
        double sum = 0;
        slots.ForEach(steps, run, [&](std::int64_t time, std::int64_t slot) {
            sum += static_cast<double>(time) - interval * static_cast<double>(slot);
        });
        const double grid = sum / static_cast<double>(run.Size());
        slots.ForEach(steps, run, [&](std::int64_t time, std::int64_t slot) {
            const double d = static_cast<double>(time) - grid - interval * static_cast<double>(slot);
            squares += d * d;
            count += 1;
        });
    }
    return count > 0 ? std::sqrt(squares / count) : 0;
}

// The rate of pictures whose phase tells none (their jitter blurs it), on the sensor of a rate that the
// recorder's other stretches fell in phase on: a recorder changing its rate takes every n-th picture of one
// sensor, so the interval is that rate's over or times a whole number. Of those between the pictures' mean
// step and the most lost pictures' share of it, the longest that fits them nearly as well as the best (a
// grid too coarse bunches them; a finer one only leaves slots empty).
std::optional<RunsRate> OnSensorOf(const std::vector<std::int32_t>& steps, const std::vector<Range>& runs,
                                   const VideoRate& sensor) {
    const std::optional<double> mean = MeanStep(steps, runs);
    if (!mean) {
        return std::nullopt;
    }
    const double meanStep = *mean;
    const double sensorMs = IntervalMs(sensor);
    std::vector<std::pair<double, double>> candidates;  // interval, misfit; the longest first
    for (int n = kMostSensorMultiple; n >= 1; --n) {
        candidates.emplace_back(sensorMs * n, 0);
    }
    for (int n = 2; n <= kMostSensorMultiple; ++n) {
        candidates.emplace_back(sensorMs / n, 0);
    }
    std::erase_if(candidates, [&](const auto& c) {
        return c.first > meanStep * (1 + kMeanTolerance) || c.first < meanStep / kMostLostShare;
    });
    if (candidates.empty()) {
        return std::nullopt;
    }
    double best = INFINITY;
    for (auto& [interval, misfit] : candidates) {
        misfit = SlotMisfit(steps, runs, interval);
        best = std::min(best, misfit);
    }
    for (const auto& [interval, misfit] : candidates) {
        if (misfit <= kNearlyBestFit * best) {
            const std::optional<VideoRate> rate = RateOfPicturesPerSecond(1000 / interval, kSlotEpsilon);
            if (!rate || PicturesPerSecond(*rate) > PicturesPerSecond(ChooseVideoRate(rate, 0))) {
                return std::nullopt;
            }
            return RunsRate{*rate, false};
        }
    }
    return std::nullopt;
}

// The mean of the shorter steps between the pictures: the longest quarter (lost pictures) left out, pairs
// and bursts averaged. Of many steps, an even sample of them.
double ShortSteps(const std::vector<std::int32_t>& steps, Range pictures) {
    std::array<std::int32_t, kLevelSteps> kept;
    const std::size_t stride = (pictures.Size() - 1 + kLevelSteps - 1) / kLevelSteps;
    std::size_t n = 0;
    for (std::size_t i = pictures.begin; i + 1 < pictures.end; i += stride) {
        kept[n++] = std::max(steps[i], 1);
    }
    const std::size_t count = n - n / kLongStepsPart;
    std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(count - 1),
                     kept.begin() + static_cast<std::ptrdiff_t>(n));
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += kept[i];
    }
    return sum / static_cast<double>(count);
}

// Splits a run where the recorder's rate changes for good (many record slowly and faster on motion): the
// mean of the shorter steps of blocks of steps (which pairs, bursts, jitter and lost pictures leave as they
// are), as the median of five neighbours (the run's end blocks standing in for those beyond it), changes by
// over kRateChange and stays so. The stretch ends at the picture that parts the steps best into those near
// the rate before and after. A stretch of another rate at the run's start may be shorter than a block (the
// clock set just before the rate changed), and is one where its own steps tell that rate.
void SplitAtRateChanges(const std::vector<std::int32_t>& steps, Range run, std::vector<Range>& stretches) {
    const std::size_t stepCount = run.Size() > 0 ? run.Size() - 1 : 0;
    // The steps after the last whole block make one more, overlapping the one before, when they are many.
    const std::size_t blockCount =
        stepCount / kBlockSteps + (stepCount % kBlockSteps >= kBlockSteps / 2 ? 1 : 0);
    constexpr std::size_t kHalf = 2;
    if (blockCount < kSteadyBlocks + 2) {
        stretches.push_back(run);
        return;
    }
    // Step j of the run leads to picture run.begin + 1 + j.
    const auto step = [&](std::size_t j) { return static_cast<double>(std::max(steps[run.begin + j], 1)); };
    std::vector<double> level(blockCount);
    for (std::size_t b = 0; b < blockCount; ++b) {
        const std::size_t first = std::min(b * kBlockSteps, stepCount - kBlockSteps);
        level[b] = ShortSteps(steps, {run.begin + first, run.begin + first + kBlockSteps + 1});
    }
    std::vector<double> smooth(blockCount);
    for (std::size_t b = 0; b < blockCount; ++b) {
        std::array<double, 2 * kHalf + 1> near;
        for (std::size_t k = 0; k < near.size(); ++k) {
            near[k] = level[std::clamp<std::size_t>(b + k, kHalf, blockCount - 1 + kHalf) - kHalf];
        }
        std::nth_element(near.begin(), near.begin() + kHalf, near.end());
        smooth[b] = near[kHalf];
    }
    const auto changed = [](double a, double b) { return b > a * kRateChange || a > b * kRateChange; };
    std::size_t begin = run.begin;
    double before = smooth[0];
    for (std::size_t b = 1; b < blockCount; ++b) {
        if (!changed(before, smooth[b])) {
            continue;
        }
        const std::size_t steady = std::min(kSteadyBlocks, blockCount - 1 - b);
        bool stays = true;
        for (std::size_t k = 1; k <= steady; ++k) {
            stays =
                stays && changed(before, smooth[b + k]) && (smooth[b + k] > before) == (smooth[b] > before);
        }
        if (!stays) {
            continue;
        }
        const double after = smooth[b + steady];
        // The picture p starting the new stretch: the steps before it near `before`, those after it near
        // `after` (the step into it belongs to neither).
        const std::size_t first = (b >= kHalf + 1 ? (b - kHalf - 1) * kBlockSteps : 0);
        const std::size_t last = std::min((b + kHalf + 1) * kBlockSteps, stepCount - 1);
        // A step far shorter than either rate's is within a burst, which either stretch may hold (a pair's
        // shorter step is not as short, and tells its rate). Each step is judged with its neighbour on the
        // same side, as pairs stamp one short and one long.
        const auto part = [&](double near, double far) {
            const double together = std::min(near, far) / kBurstStep;
            const auto distance = [&](std::size_t j, std::size_t neighbour, double to) {
                return step(j) < together ? 0.0 : std::abs(std::log((step(j) + step(neighbour)) / (2 * to)));
            };
            const auto beforeDistance = [&](std::size_t j) {
                return distance(j, j > first ? j - 1 : j, near);
            };
            const auto afterDistance = [&](std::size_t j) { return distance(j, j < last ? j + 1 : j, far); };
            double cost = 0;
            for (std::size_t j = first + 1; j <= last; ++j) {
                cost += afterDistance(j);
            }
            double bestCost = cost;
            std::size_t best = first;
            for (std::size_t j = first + 1; j <= last; ++j) {
                cost += beforeDistance(j - 1) - afterDistance(j);
                if (cost < bestCost) {
                    bestCost = cost;
                    best = j;
                }
            }
            return best;
        };
        // The blocks' levels near the change may mix both rates: parted once, the steps on each side tell
        // their rates better, and part again.
        std::size_t bestStep = part(before, after);
        if (bestStep >= first + kBlockSteps / 4 && last >= bestStep + kBlockSteps / 4) {
            bestStep = part(ShortSteps(steps, {run.begin + first, run.begin + bestStep + 1}),
                            ShortSteps(steps, {run.begin + bestStep + 1, run.begin + last + 2}));
        }
        const std::size_t split = run.begin + 1 + bestStep;  // the picture the step bestStep leads to
        // A first or last block alone of another rate may be lost pictures: its stretch has to tell that
        // rate.
        const auto tells = [&](Range stretch, double other) {
            return stretch.Size() > kBlockSteps / 4 && changed(ShortSteps(steps, stretch), other);
        };
        const bool told = (begin != run.begin || b > 1 || tells({begin, split}, after)) &&
                          (steady > 0 || tells({split, run.end}, before));
        if (told && split > begin + 1 && split < run.end) {
            stretches.push_back({begin, split});
            begin = split;
        }
        before = after;
        b += kSteadyBlocks;
    }
    stretches.push_back({begin, run.end});
}

}  // namespace

PictureClock::PictureClock(VideoRate rate, double jitterMs, std::int64_t jumpMs, std::vector<Run> runs)
    : m_rate(rate),
      m_intervalMs(::IntervalMs(rate)),
      m_jitterMs(jitterMs),
      m_jumpMs(jumpMs),
      m_runs(std::move(runs)) {
    if (!m_runs.empty()) {
        m_firstGridMs = m_runs.front().gridMs +
                        RunInterval(m_runs.front()) * static_cast<double>(m_runs.front().firstSlot);
    }
}

double PictureClock::RunInterval(const Run& run) const {
    return run.intervalMs > 0 ? run.intervalMs : m_intervalMs;
}

const PictureClock::Run* PictureClock::RunAt(std::int64_t time) const {
    if (m_runs.empty()) {
        return nullptr;
    }
    const auto after = std::upper_bound(m_runs.begin(), m_runs.end(), time,
                                        [](std::int64_t t, const Run& r) { return t < r.start; });
    return after == m_runs.begin() ? &m_runs.front() : &*(after - 1);
}

double PictureClock::Slot(std::int64_t time, double movedMs) const {
    const Run* run = RunAt(time);
    if (run == nullptr) {
        return 0;
    }
    // The grid point of the picture on its run's grid. A picture later than it by no more than the jitter
    // may be that point's: no slot is left empty for jitter. Up to half an interval, the nearest is the one.
    const double interval = RunInterval(*run);
    const double slack = std::max(m_jitterMs, interval / 2);
    const double own =
        time == run->start
            ? static_cast<double>(run->firstSlot)
            : std::ceil((static_cast<double>(time) - run->gridMs - slack) / interval - kSlotEpsilon);
    return OnClockGrid(*run, own, movedMs);
}

double PictureClock::OnClockGrid(const Run& run, double own, double movedMs) const {
    const double interval = RunInterval(run);
    if (interval == m_intervalMs) {
        // Each run's grid has a phase of its own: its slot 0 goes to the first picture's grid slot nearest
        // it.
        return std::round((run.gridMs - movedMs - m_firstGridMs) / m_intervalMs) + own;
    }
    // A run of another rate: the slot of the clock's grid nearest its own grid point.
    return std::round((run.gridMs + own * interval - movedMs - m_firstGridMs) / m_intervalMs);
}

double PictureClock::SlotOfPicture(std::size_t count, double movedMs) const {
    if (m_runs.empty()) {
        return static_cast<double>(count);
    }
    const auto after = std::upper_bound(m_runs.begin(), m_runs.end(), count,
                                        [](std::size_t c, const Run& r) { return c < r.firstPicture; });
    const Run& run = after == m_runs.begin() ? m_runs.front() : *(after - 1);
    const auto within = static_cast<std::int64_t>(count - std::min(count, run.firstPicture));
    std::int64_t offset = 0;
    const auto step = std::upper_bound(
        run.offsets.begin(), run.offsets.end(), within,
        [](std::int64_t c, const Run::Offset& o) { return c < static_cast<std::int64_t>(o.first); });
    if (step != run.offsets.begin()) {
        offset = (step - 1)->offset;
    }
    return OnClockGrid(run, static_cast<double>(run.firstSlot + within + offset), movedMs);
}

void PictureClock::Shift(std::int64_t shift) {
    for (Run& run : m_runs) {
        run.start += shift;
        run.gridMs += static_cast<double>(shift);
    }
    m_firstGridMs += static_cast<double>(shift);
}

void PictureClockMeter::AddPicture(std::int32_t timestamp, std::int64_t time, bool clockBack) {
    if (m_nPictures == 0) {
        m_nFirstTime = time;
    } else {
        m_bClockForward = m_bClockForward || ClockDifferenceMs(timestamp, m_nLastStamp) > 0;
        if (clockBack) {
            m_clockBack.push_back(m_nPictures);
        }
        m_steps.push_back(
            static_cast<std::int32_t>(std::clamp<std::int64_t>(time - m_nLastTime, 0, INT32_MAX)));
    }
    m_nLastStamp = timestamp;
    m_nLastTime = time;
    ++m_nPictures;
}

PictureClock PictureClockMeter::Measure(float headerFps) const {
    // Where the pictures tell nothing: a grid of the declared rate through the first picture, each picture
    // on its nearest slot.
    const auto declared = [&](VideoRate rate) {
        std::vector<PictureClock::Run> runs;
        if (m_nPictures > 0) {
            runs.push_back({m_nFirstTime, static_cast<double>(m_nFirstTime), 0, 0, 0, {}});
        }
        const double interval = IntervalMs(rate);
        return PictureClock(rate, interval / 2, std::llround(kJumpFactor * interval), std::move(runs));
    };
    if (m_nPictures < 2 || !m_bClockForward) {
        return declared(ChooseVideoRate(std::nullopt, headerFps));
    }

    // The jumps, by the step that nearly every step stays within, over the whole recording.
    std::vector<std::int32_t> sorted(m_steps);
    const auto at = sorted.begin() +
                    static_cast<std::ptrdiff_t>(kTypicalQuantile * static_cast<double>(sorted.size() - 1));
    std::nth_element(sorted.begin(), at, sorted.end());
    const double typical = std::max(*at, 1);
    sorted = {};
    const std::int64_t jumpMs = std::llround(kJumpFactor * typical);
    std::vector<Range> runs;
    std::vector<std::int64_t> runStarts;  // on the timeline
    {
        std::size_t begin = 0;
        std::int64_t time = m_nFirstTime;
        runStarts.push_back(time);
        auto back = m_clockBack.begin();
        for (std::size_t i = 1; i < m_nPictures; ++i) {
            time += m_steps[i - 1];
            // The timeline went on across a clock set back: the pictures after it have a phase of their own.
            const bool clockBack = back != m_clockBack.end() && *back == i;
            if (clockBack) {
                ++back;
            }
            if (m_steps[i - 1] > jumpMs || clockBack) {
                runs.push_back({begin, i});
                runStarts.push_back(time);
                begin = i;
            }
        }
        runs.push_back({begin, m_nPictures});
    }

    // Stretches of a steady rate, each a run of its own; those of one kind (their shorter steps within
    // kRateChange of the kind's shortest) measured together.
    {
        std::vector<Range> stretches;
        for (const Range& run : runs) {
            SplitAtRateChanges(m_steps, run, stretches);
        }
        runs = std::move(stretches);
        runStarts.clear();
        std::int64_t time = m_nFirstTime;
        std::size_t picture = 0;
        for (const Range& run : runs) {
            for (; picture < run.begin; ++picture) {
                time += m_steps[picture];
            }
            runStarts.push_back(time);
        }
    }
    struct Kind {
        std::vector<std::size_t> runs;
        std::optional<RunsRate> rate;
        double level = 0;
    };
    std::vector<Kind> kinds;
    std::vector<std::size_t> kindOf(runs.size(), 0);
    {
        std::vector<std::pair<double, std::size_t>> levels;  // mean step, run
        for (std::size_t r = 0; r < runs.size(); ++r) {
            if (runs[r].Size() > kBlockSteps) {
                levels.emplace_back(ShortSteps(m_steps, runs[r]), r);
            }
        }
        std::sort(levels.begin(), levels.end());
        for (const auto& [level, r] : levels) {
            if (kinds.empty() || level > kinds.back().level * kRateChange) {
                kinds.push_back({{}, std::nullopt, level});
            }
            kindOf[r] = kinds.size() - 1;
        }
        if (kinds.empty()) {
            kinds.push_back({});
        }
        // Runs too short to tell a rate of their own go with the kind nearest their steps, or with the kind
        // of the most pictures.
        std::vector<std::size_t> pictures(kinds.size(), 0);
        for (const auto& [level, r] : levels) {
            pictures[kindOf[r]] += runs[r].Size();
        }
        const std::size_t most =
            static_cast<std::size_t>(std::max_element(pictures.begin(), pictures.end()) - pictures.begin());
        for (std::size_t r = 0; r < runs.size(); ++r) {
            if (runs[r].Size() <= kBlockSteps) {
                kindOf[r] = most;
                if (runs[r].Size() >= 2 && kinds.size() > 1) {
                    const double level = ShortSteps(m_steps, runs[r]);
                    for (std::size_t k = 0; k < kinds.size(); ++k) {
                        if (std::abs(std::log(level / kinds[k].level)) <
                            std::abs(std::log(level / kinds[kindOf[r]].level))) {
                            kindOf[r] = k;
                        }
                    }
                }
            }
            kinds[kindOf[r]].runs.push_back(r);
        }
    }
    for (Kind& kind : kinds) {
        std::vector<Range> kindRuns;
        for (const std::size_t r : kind.runs) {
            kindRuns.push_back(runs[r]);
        }
        kind.rate = MeasureRate(m_steps, kindRuns, headerFps);
    }
    // Kinds whose phase told no rate, on the sensor of the kind of the most pictures that fell in phase.
    {
        std::optional<std::size_t> sensor;
        std::size_t sensorPictures = 0;
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            std::size_t pictures = 0;
            for (const std::size_t r : kinds[k].runs) {
                pictures += runs[r].Size();
            }
            if (kinds[k].rate && !kinds[k].rate->counted && pictures > sensorPictures) {
                sensor = k;
                sensorPictures = pictures;
            }
        }
        for (Kind& kind : kinds) {
            if (!sensor || (kind.rate && !kind.rate->counted)) {
                continue;
            }
            std::vector<Range> kindRuns;
            for (const std::size_t r : kind.runs) {
                kindRuns.push_back(runs[r]);
            }
            if (const std::optional<RunsRate> rate =
                    OnSensorOf(m_steps, kindRuns, kinds[*sensor].rate->rate)) {
                kind.rate = rate;
            }
        }
    }

    // The rate the clock states: the finest that the pictures of each kind long enough to tell fit, unless
    // its empty chunks cost more than they keep; a kind too short to decide goes on it as it falls.
    std::optional<VideoRate> chosen;
    {
        std::vector<double> spanMs(kinds.size(), 0);
        std::vector<std::int64_t> pictures(kinds.size(), 0);
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const std::int64_t end =
                r + 1 < runs.size() ? runStarts[r + 1] - m_steps[runs[r + 1].begin - 1] : m_nLastTime;
            spanMs[kindOf[r]] += static_cast<double>(end - runStarts[r]);
            pictures[kindOf[r]] += static_cast<std::int64_t>(runs[r].Size());
        }
        std::vector<VideoRate> deciding;
        std::optional<std::size_t> most;
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            if (!kinds[k].rate) {
                continue;
            }
            const double decidingMs = kinds[k].rate->counted ? kDecidingMs : kDecidingKnownMs;
            if (spanMs[k] >= decidingMs && pictures[k] >= kDecidingPictures) {
                deciding.push_back(kinds[k].rate->rate);
            }
            if (!most || pictures[k] > pictures[*most]) {
                most = k;
            }
        }
        std::sort(deciding.begin(), deciding.end(),
                  [](const VideoRate& a, const VideoRate& b) { return IntervalMs(a) < IntervalMs(b); });
        const double allPictures = static_cast<double>(m_nPictures);
        for (const VideoRate& rate : deciding) {
            double slots = 0;
            for (std::size_t k = 0; k < kinds.size(); ++k) {
                slots += std::max(spanMs[k] / IntervalMs(rate), static_cast<double>(pictures[k]));
            }
            chosen = rate;
            if (slots - allPictures <= kMostEmptyPerPicture * allPictures) {
                break;
            }
        }
        if (!chosen && most) {
            chosen = kinds[*most].rate->rate;
        }
    }
    if (!chosen) {
        return declared(ChooseVideoRate(std::nullopt, headerFps));
    }
    const double interval = IntervalMs(*chosen);

    // Each run's grid, where the line of its kind's interval through its slots puts it, and how far the
    // pictures lie from it, in the stated grid's measure: a picture of a slower stretch lying half its own
    // interval off lies no more than half a stated one off the stated grid's slot nearest its grid point,
    // and the placement bounds the stated grid's pictures by the jitter. A kind whose rate the pictures did
    // not tell goes on the stated one.
    std::vector<PictureClock::Run> grids;
    std::vector<float> distances;
    distances.reserve(m_nPictures);
    std::vector<float> stampedTogether;
    Slots slots;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::optional<RunsRate>& rate = kinds[kindOf[r]].rate;
        const double runInterval = rate ? IntervalMs(rate->rate) : interval;
        double sum = 0;
        std::int64_t firstSlot = 0;
        bool first = true;
        slots.Fit(m_steps, runs[r], runInterval, rate && rate->counted);
        slots.ForEach(m_steps, runs[r], [&](std::int64_t time, std::int64_t slot) {
            if (first) {
                firstSlot = slot;
                first = false;
            }
            sum += static_cast<double>(time) - runInterval * static_cast<double>(slot);
        });
        const double grid = sum / static_cast<double>(runs[r].Size());
        const double measure = std::min(interval / runInterval, 1.0);
        std::size_t picture = runs[r].begin;
        std::vector<PictureClock::Run::Offset> offsets;
        slots.ForEach(m_steps, runs[r], [&](std::int64_t time, std::int64_t slot) {
            const auto within = static_cast<std::int64_t>(picture - runs[r].begin);
            const auto offset = static_cast<std::int32_t>(slot - firstSlot - within);
            if (offsets.empty() ? offset != 0 : offsets.back().offset != offset) {
                offsets.push_back({static_cast<std::uint32_t>(within), offset});
            }
            // A burst's pictures lie off their grid points by being stamped together, which the placement
            // takes in by the next picture's time: the jitter's quantile is the other pictures'.
            const auto together = [&](std::size_t i) {
                return i > runs[r].begin && i < runs[r].end && m_steps[i - 1] < runInterval / kBurstStep;
            };
            (together(picture) || together(picture + 1) ? stampedTogether : distances)
                .push_back(static_cast<float>(measure * std::abs(static_cast<double>(time) - grid -
                                                                 runInterval * static_cast<double>(slot))));
            ++picture;
        });
        grids.push_back({runStarts[r], static_cast<double>(runStarts[r]) + grid, firstSlot, runInterval,
                         runs[r].begin, std::move(offsets)});
    }
    if (distances.size() < stampedTogether.size()) {
        // A recorder stamping most pictures in bursts: how far they lie is its jitter.
        distances.insert(distances.end(), stampedTogether.begin(), stampedTogether.end());
        stampedTogether.clear();
    }
    const auto jitterAt =
        distances.begin() +
        static_cast<std::ptrdiff_t>(kJitterQuantile * static_cast<double>(distances.size() - 1));
    std::nth_element(distances.begin(), jitterAt, distances.end());
    // The jitter is the farthest any picture lies, outliers aside: a picture placed by less would leave a
    // slot empty for nothing, and the timeline moves a picture stamped before the one before it a ms further.
    const float outlier = std::max(kOutlierFactor * *jitterAt, *jitterAt + kOutlierMs);
    // A burst's pictures within that count too: jitter may bring neighbours that near.
    float jitter = 0;
    for (const std::vector<float>* some : {&distances, &stampedTogether}) {
        for (const float d : *some) {
            if (d <= outlier) {
                jitter = std::max(jitter, d);
            }
        }
    }
    return PictureClock(*chosen, jitter + kDistanceRoundingMs, jumpMs, std::move(grids));
}
