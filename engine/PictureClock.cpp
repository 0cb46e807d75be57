#include "PictureClock.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <utility>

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
// How far the runs' phases must stand above what pictures at random phases give (in standard deviations of
// that) for their stamps to count as falling in phase on an interval.
constexpr double kInPhase = 4;
constexpr double kNearlyBest = 0.6;
// Enough pictures to tell a phase by (over an hour at 25 a second); more only take longer.
constexpr std::size_t kPhasePictures = 100'000;
// How far nearly every picture lies from its grid point; a picture more than twice (and 2 ms) as far is an
// outlier (a first picture stamped late), which placing by the grid takes in.
constexpr double kJitterQuantile = 0.995;
constexpr float kOutlierFactor = 2;
constexpr float kOutlierMs = 2;
// The distances are kept as floats; stamps are whole ms, so a hundredth more changes nothing else.
constexpr double kDistanceRoundingMs = 0.01;
// Against rounding of a time that lies exactly on a slot's edge.
constexpr double kSlotEpsilon = 1e-9;

// Sums of a least-squares line, kept as Welford's running means and co-moments, which stay exact over
// hours of ms; pooled over runs, they give the one slope that fits every run.
struct LineFit {
    std::int64_t count = 0;
    std::int64_t runs = 0;
    double meanX = 0;
    double meanY = 0;
    double sxx = 0;
    double sxy = 0;
    double syy = 0;

    void Add(double x, double y) {
        ++count;
        const double dx = x - meanX;
        const double dy = y - meanY;
        meanX += dx / static_cast<double>(count);
        meanY += dy / static_cast<double>(count);
        sxx += dx * (x - meanX);
        sxy += dx * (y - meanY);
        syy += dy * (y - meanY);
    }
    void Pool(const LineFit& run) {
        count += run.count;
        runs += 1;
        sxx += run.sxx;
        sxy += run.sxy;
        syy += run.syy;
    }
};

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

// How far the runs' stamps stand above random phases on a grid of `interval`, in standard deviations: each
// run's pictures as unit vectors at their phase, summed; pictures at random phases give a sum of expected
// length sqrt(pi n) / 2 with variance (1 - pi / 4) n.
double InPhase(const std::vector<std::int32_t>& steps, const std::vector<Range>& runs, double interval) {
    double length = 0;
    double expected = 0;
    double variance = 0;
    std::size_t left = kPhasePictures;
    for (Range run : runs) {
        run.end = std::min(run.end, run.begin + left);
        if (run.Size() < 2) {
            continue;
        }
        left -= run.Size();
        double c = 0;
        double s = 0;
        ForEachTime(steps, run, [&](std::int64_t time) {
            const double phase =
                2 * std::numbers::pi * std::fmod(static_cast<double>(time), interval) / interval;
            c += std::cos(phase);
            s += std::sin(phase);
        });
        const double n = static_cast<double>(run.Size());
        length += std::hypot(c, s);
        expected += std::sqrt(std::numbers::pi * n) / 2;
        variance += (1 - std::numbers::pi / 4) * n;
    }
    return variance > 0 ? (length - expected) / std::sqrt(variance) : 0;
}

}  // namespace

PictureClock::PictureClock(VideoRate rate, double jitterMs, std::int64_t jumpMs, std::vector<Run> runs)
    : m_rate(rate),
      m_intervalMs(::IntervalMs(rate)),
      m_jitterMs(jitterMs),
      m_jumpMs(jumpMs),
      m_runs(std::move(runs)) {
    if (!m_runs.empty()) {
        m_firstGridMs = m_runs.front().gridMs + m_intervalMs * static_cast<double>(m_runs.front().firstSlot);
    }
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
    // Each run's grid has a phase of its own: its slot 0 goes to the first picture's grid slot nearest it.
    const double runSlot = std::round((run->gridMs - movedMs - m_firstGridMs) / m_intervalMs);
    if (time == run->start) {
        return runSlot + static_cast<double>(run->firstSlot);
    }
    // A picture later than its slot by no more than the jitter may be that slot's: no slot is left empty
    // for jitter. Up to half an interval, the nearest slot is the one.
    const double slack = std::max(m_jitterMs, m_intervalMs / 2);
    return runSlot +
           std::ceil((static_cast<double>(time) - run->gridMs - slack) / m_intervalMs - kSlotEpsilon);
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
            runs.push_back({m_nFirstTime, static_cast<double>(m_nFirstTime), 0});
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

    // The mean step within runs, which lost pictures only lengthen, and the slope by count, which is the
    // interval when none was lost.
    LineFit byCount;
    for (const Range& run : runs) {
        LineFit fit;
        std::int64_t count = 0;
        ForEachTime(m_steps, run, [&](std::int64_t time) {
            fit.Add(static_cast<double>(count++), static_cast<double>(time));
        });
        byCount.Pool(fit);
    }
    if (!(byCount.sxx > 0) || !(byCount.sxy > 0)) {
        return declared(ChooseVideoRate(std::nullopt, headerFps));
    }
    double span = 0;
    double stepCount = 0;
    for (const Range& run : runs) {
        for (std::size_t i = run.begin + 1; i < run.end; ++i) {
            span += m_steps[i - 1];
        }
        stepCount += static_cast<double>(run.Size() - 1);
    }
    const double meanStep = span / stepCount;

    // Near the recorder's interval a rate falls partly in phase too, more so the shorter the recording: the
    // longest that stands out nearly as well as the best is the one.
    double interval = byCount.sxy / byCount.sxx;
    std::vector<std::pair<double, double>> inPhase;  // interval, standing; the longest first
    double best = 0;
    for (const VideoRate& rate : KnownRates()) {
        const double candidate = IntervalMs(rate);
        if (candidate <= meanStep * (1 + kMeanTolerance) && candidate >= meanStep / kMostLostShare) {
            inPhase.emplace_back(candidate, InPhase(m_steps, runs, candidate));
            best = std::max(best, inPhase.back().second);
        }
    }
    bool counted = true;
    for (const auto& [candidate, standing] : inPhase) {
        if (standing >= kInPhase && standing >= kNearlyBest * best) {
            interval = candidate;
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
        slots.Fit(m_steps, run, interval, counted);
        slots.ForEach(m_steps, run, [&](std::int64_t time, std::int64_t slot) {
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
        return declared(ChooseVideoRate(std::nullopt, headerFps));
    }
    const double slope = bySlot.sxy / bySlot.sxx;
    // How well the pictures fix the slope: its standard error from the scatter about the line, and the
    // whole-ms stamps, which place the ends of the slots kept to 1 ms.
    const std::int64_t freedom = bySlot.count - bySlot.runs - 1;
    const double scatter =
        freedom > 0 ? std::max(bySlot.syy - slope * bySlot.sxy, 0.0) / static_cast<double>(freedom) : 0.0;
    const double uncertaintyMs = 3 * std::sqrt(scatter / bySlot.sxx) + 1.0 / std::max(slotSpan, 1.0);
    const std::optional<VideoRate> measured = RateOfPicturesPerSecond(1000.0 / slope, uncertaintyMs / slope);
    const VideoRate chosen = ChooseVideoRate(measured, headerFps);
    if (!measured || chosen != *measured) {
        return declared(chosen);
    }
    interval = IntervalMs(chosen);

    // Each run's grid, where the line of the chosen interval through its slots puts it, and how far the
    // pictures lie from it.
    std::vector<PictureClock::Run> grids;
    std::vector<float> distances;
    distances.reserve(m_nPictures);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        double sum = 0;
        std::int64_t firstSlot = 0;
        bool first = true;
        slots.Fit(m_steps, runs[r], interval, counted);
        slots.ForEach(m_steps, runs[r], [&](std::int64_t time, std::int64_t slot) {
            if (first) {
                firstSlot = slot;
                first = false;
            }
            sum += static_cast<double>(time) - interval * static_cast<double>(slot);
        });
        const double grid = sum / static_cast<double>(runs[r].Size());
        slots.ForEach(m_steps, runs[r], [&](std::int64_t time, std::int64_t slot) {
            distances.push_back(static_cast<float>(
                std::abs(static_cast<double>(time) - grid - interval * static_cast<double>(slot))));
        });
        grids.push_back({runStarts[r], static_cast<double>(runStarts[r]) + grid, firstSlot});
    }
    const auto jitterAt =
        distances.begin() +
        static_cast<std::ptrdiff_t>(kJitterQuantile * static_cast<double>(distances.size() - 1));
    std::nth_element(distances.begin(), jitterAt, distances.end());
    // The jitter is the farthest any picture lies, outliers aside: a picture placed by less would leave a
    // slot empty for nothing, and the timeline moves a picture stamped before the one before it a ms further.
    const float outlier = std::max(kOutlierFactor * *jitterAt, *jitterAt + kOutlierMs);
    float jitter = 0;
    for (const float d : distances) {
        if (d <= outlier) {
            jitter = std::max(jitter, d);
        }
    }
    return PictureClock(chosen, jitter + kDistanceRoundingMs, jumpMs, std::move(grids));
}
