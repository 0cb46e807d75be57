// The recorder's picture clock against clocks whose true rate and pictures are known: jitter, pairs and
// bursts, a first picture off its time, pictures lost singly and in runs, slow steady clocks, and the clock
// set forward or back anywhere, the first step included, alone and together.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "PictureClock.h"
#include "Timeline.h"

namespace {

// A recorder's pictures: the n-th it captured (from 0) and the ms it stamped it with, before wrapping.
struct Picture {
    std::int64_t n;
    std::int64_t ms;
};
using Clock = std::vector<Picture>;
using Edit = std::function<void(Clock&)>;

Clock Captured(double fps, std::int64_t count, std::int64_t firstMs = 0) {
    Clock clock;
    for (std::int64_t n = 0; n < count; ++n) {
        clock.push_back({n, firstMs + std::llround(static_cast<double>(n) * 1000.0 / fps)});
    }
    return clock;
}

// Every stamp moves by up to `maxMs` either way, at random.
Edit Jitter(int maxMs, unsigned seed) {
    return [=](Clock& clock) {
        std::mt19937 random(seed);
        for (Picture& p : clock) {
            p.ms += static_cast<std::int64_t>(random() % (2 * maxMs + 1)) - maxMs;
        }
    };
}

// About `percent` of the pictures after the first lost at random, singly or in runs of 2 or 3.
Edit LoseAtRandom(double percent, bool runs, unsigned seed) {
    return [=](Clock& clock) {
        std::mt19937 random(seed);
        const double meanRun = runs ? 2.5 : 1.0;
        std::bernoulli_distribution starts(percent / 100.0 / meanRun);
        Clock kept{clock.front()};
        for (std::size_t i = 1; i < clock.size(); ++i) {
            if (starts(random)) {
                i += runs ? 1 + random() % 2 : 0;  // this one and those after it
                continue;
            }
            kept.push_back(clock[i]);
        }
        clock = kept;
    };
}

// From picture `at` on, every stamp moves by `ms`.
Edit Jump(std::size_t at, std::int64_t ms) {
    return [=](Clock& clock) {
        for (std::size_t i = at; i < clock.size(); ++i) {
            clock[i].ms += ms;
        }
    };
}

// Every second picture stamped `ms` late.
Edit Pairs(int ms) {
    return [=](Clock& clock) {
        for (std::size_t i = 1; i < clock.size(); i += 2) {
            clock[i].ms += ms;
        }
    };
}

// Pictures stamped in bursts of `n` 1 ms apart, at the time of the burst's last picture.
Edit Bursts(std::size_t n) {
    return [=](Clock& clock) {
        const Clock captured = clock;
        for (std::size_t i = 0; i < clock.size(); ++i) {
            const std::size_t last = std::min(i - i % n + n - 1, clock.size() - 1);
            clock[i].ms = captured[last].ms - static_cast<std::int64_t>(last - i);
        }
    };
}

// Every n-th picture stamped with its follower's time and the follower with its.
Edit Swaps(std::size_t n) {
    return [=](Clock& clock) {
        for (std::size_t i = n; i + 1 < clock.size(); i += n) {
            std::swap(clock[i].ms, clock[i + 1].ms);
        }
    };
}

Edit Move(std::size_t at, std::int64_t ms) {
    return [=](Clock& clock) { clock[at].ms += ms; };
}

// Picture `at` stamped `ms` before the one before it, as neighbours stamped out of order.
Edit StampBefore(std::size_t at, std::int64_t ms) {
    return [=](Clock& clock) { clock[at].ms = clock[at - 1].ms - ms; };
}

Edit Both(std::vector<Edit> edits) {
    return [=](Clock& clock) {
        for (const Edit& e : edits) {
            e(clock);
        }
    };
}

// The pictures as the probe hands them over: the recorder's wrapping stamp and the timeline's time.
struct Measured {
    PictureClock clock;
    std::vector<std::int64_t> times;
};

Measured Measure(const Clock& pictures, float headerFps = 25.0f) {
    Timeline timeline;
    PictureClockMeter meter;
    std::vector<std::int64_t> times;
    for (const Picture& p : pictures) {
        const auto stamp = static_cast<std::int32_t>(static_cast<std::uint32_t>(p.ms));
        const Timeline::VideoTime stamped = *timeline.StampVideo(stamp, true);
        meter.AddPicture(stamp, stamped.time, stamped.clockBack);
        times.push_back(stamped.time);
    }
    return {meter.Measure(headerFps), times};
}

struct Row {
    std::string name;
    Clock pictures;
    VideoRate rate;
    // Each picture's slot is its capture's, counted from the first picture after each jump of the clock
    // (pictures in pairs or bursts have no slot of their own to check).
    bool slotsKnown = true;
    // A camera off every known rate: its pictures a second, and how near (relative, in millionths) the
    // clock's rate must come to it instead of being `rate`.
    double fps = 0;
    double ppm = 0;
    // How far the generator moved the stamps at most (negative: not checked): the clock's jitter is that,
    // not a misfit of its rate.
    double jitterMs = -1;
    // Pictures stamped out of their order: the later stamp takes the later slot, so only the rate is checked.
    bool rateOnly = false;
};

// Where each picture goes: a writer puts it on the slot the clock gives it, or after the picture before
// where that one took it (a picture cannot be moved back); every picture then lies as many slots after the
// one before as it was captured after it, within each stretch of the clock.
void ExpectSlots(const Row& row, const Measured& m) {
    std::size_t mismatched = 0;
    std::string first;
    double placed = m.clock.Slot(m.times.front(), 0);
    for (std::size_t i = 1; i < row.pictures.size(); ++i) {
        const double before = placed;
        placed = std::max(placed + 1, m.clock.Slot(m.times[i], 0));
        const std::int64_t step = row.pictures[i].ms - row.pictures[i - 1].ms;
        const std::int64_t captured = row.pictures[i].n - row.pictures[i - 1].n;
        if (std::abs(step - static_cast<std::int64_t>(m.clock.IntervalMs() * static_cast<double>(captured))) >
            1000) {
            continue;  // the clock jumped between them
        }
        if (placed - before != static_cast<double>(captured) && mismatched++ == 0) {
            first = "picture " + std::to_string(i) + " (capture " + std::to_string(row.pictures[i].n) +
                    "): " + std::to_string(placed - before) + " slots after the one before, captured " +
                    std::to_string(captured) + " later";
        }
    }
    EXPECT_EQ(mismatched, 0u) << first;
}

std::vector<Row> Rows() {
    struct Rate {
        const char* name;
        double fps;
        VideoRate rate;
        std::int64_t seconds;
    };
    const Rate rates[] = {
        {"25 fps", 25, {25, 1}, 120},
        {"29.97 fps", 30000.0 / 1001, {30000, 1001}, 120},
        {"5 fps", 5, {5, 1}, 300},
    };
    std::vector<Row> rows;
    unsigned seed = 1;
    for (const Rate& r : rates) {
        for (const double percent : {0.0, 5.0, 15.0, 20.0}) {
            for (const bool runs : {false, true}) {
                if (percent == 0 && runs) {
                    continue;
                }
                for (const int jitter : {0, 15}) {
                    Clock c =
                        Captured(r.fps, static_cast<std::int64_t>(r.fps * static_cast<double>(r.seconds)));
                    Jitter(jitter, seed++)(c);
                    LoseAtRandom(percent, runs, seed++)(c);
                    rows.push_back({std::string(r.name) + ", " + std::to_string(static_cast<int>(percent)) +
                                        "% lost" + (runs ? " in runs of 2-3" : " singly") + ", within " +
                                        std::to_string(jitter) + " ms",
                                    c, r.rate});
                }
            }
        }
    }
    const auto row = [&](const char* name, double fps, std::int64_t count, const Edit& edit, VideoRate rate,
                         bool slotsKnown = true, std::int64_t firstMs = 0) {
        Clock c = Captured(fps, count, firstMs);
        if (edit) {
            edit(c);
        }
        rows.push_back({name, c, rate, slotsKnown});
    };
    row("25 fps", 25, 250, {}, {25, 1});
    row("30 fps", 30, 300, {}, {30, 1});
    row("12.5 fps", 12.5, 50, {}, {25, 2});
    row("15 fps, 66 and 67 ms apart", 15, 150, {}, {15, 1});
    row("an unknown rate: 69 ms apart", 1000.0 / 69, 100, {}, {1000, 69});
    row("25 fps within 20 ms", 25, 500, Jitter(20, 101), {25, 1});
    row("29.97 fps within 12 ms", 30000.0 / 1001, 600, Jitter(12, 102), {30000, 1001});
    row("12.5 fps within 20 ms", 12.5, 250, Jitter(20, 103), {25, 2});
    row("in pairs, 65 and 15 ms apart", 25, 500, Pairs(25), {25, 1}, false);
    row("in pairs 5 ms apart", 25, 500, Pairs(35), {25, 1}, false);
    row("in bursts of four", 25, 500, Bursts(4), {25, 1}, false);
    row("in bursts of ten", 25, 1000, Bursts(10), {25, 1}, false);
    row("a first step of 1 ms", 25, 250, Move(0, 39), {25, 1}, false);
    row("one picture 1 ms before the one before it", 25, 500, StampBefore(260, 1), {25, 1});
    row("one picture 30 ms before the one before it", 25, 500, StampBefore(260, 30), {25, 1});
    row("29.97 fps within 20 ms", 30000.0 / 1001, 3000, Jitter(20, 107), {30000, 1001});
    row("30 fps within 20 ms", 30, 3000, Jitter(20, 108), {30, 1});
    row("50 fps within 15 ms", 50, 3000, Jitter(15, 110), {50, 1});
    row("a picture a minute for a day", 1.0 / 60, 24 * 60, {}, {1, 60});
    row("a picture an hour for 20 days, within a second", 1.0 / 3600, 20 * 24, Jitter(1000, 104), {1, 3600});
    row("a picture every 10 minutes for a day", 1.0 / 600, 144, {}, {1, 600});
    row("forward by 5 s", 25, 250, Jump(100, 5000), {25, 1});
    row("back by 3 s", 25, 250, Jump(100, -3000), {25, 1});
    row("wraps past the clock's end", 30000.0 / 1001, 300, {}, {30000, 1001}, true, INT_MAX - 5000);
    row("forward an hour after the first picture", 25, 250, Jump(1, 3'600'000), {25, 1});
    row("back 3 s after the first picture", 25, 250, Jump(1, -3000), {25, 1});
    row("forward 12 hours after the first picture and again at 5 s", 25, 250,
        Both({Jump(1, 43'200'000), Jump(125, 43'200'000)}), {25, 1});
    row("forward after the first picture, back, forward again, 10% lost, within 15 ms", 25, 3000,
        Both({Jump(1, 600'000), Jump(1000, -7000), Jump(2000, 86'400'000), Jitter(15, 105),
              LoseAtRandom(10, true, 106)}),
        {25, 1});
    row("every tenth picture lost from minute 8", 25, 25 * 60 * 12,
        [](Clock& c) { std::erase_if(c, [](const Picture& p) { return p.ms >= 480'000 && p.n % 10 == 0; }); },
        {25, 1});
    row("5 fps, one run of four lost", 5, 300, [](Clock& c) { c.erase(c.begin() + 100, c.begin() + 104); },
        {5, 1});

    // Cameras off their known rate, stamped within 10 ms, 2-5% of their pictures lost: the rate is the
    // camera's, and no misfit of it is taken for jitter.
    struct OffRate {
        const char* name;
        double fps;
        VideoRate known;
    };
    const OffRate cameras[] = {{"25 fps", 25, {25, 1}}, {"29.97 fps", 30000.0 / 1001, {30000, 1001}}};
    for (const OffRate& camera : cameras) {
        for (const double off : {100e-6, 200e-6, 0.005, -0.005}) {
            for (const std::int64_t minutes : {10, 60}) {
                const double fps = camera.fps * (1 + off);
                const double percent = minutes == 10 ? 5 : 2;
                Clock c = Captured(fps, static_cast<std::int64_t>(fps * 60 * static_cast<double>(minutes)));
                Jitter(10, seed++)(c);
                LoseAtRandom(percent, minutes == 10, seed++)(c);
                rows.push_back({std::string(camera.name) + " " + std::to_string(std::lround(off * 1e6)) +
                                    " ppm off, " + std::to_string(minutes) + " minutes, " +
                                    std::to_string(static_cast<int>(percent)) + "% lost, within 10 ms",
                                c, camera.known, true, fps, 5, 10});
            }
        }
    }

    // Cameras off their rate (or on it) with everything else at once: jitter of 40% of the interval, a fifth
    // of the pictures lost, pairs, bursts and neighbours swapped.
    {
        struct Heavy {
            const char* name;
            double fps;
            VideoRate known;
            double off;
            std::int64_t minutes;
            Edit edit;
            bool slotsKnown = true;
            bool rateOnly = false;
        };
        const VideoRate pal{25, 1};
        const VideoRate ntsc{30000, 1001};
        const Heavy heavy[] = {
            {"25 fps 0.5% fast, within 16 ms, 20% lost in runs", 25, pal, 0.005, 10,
             Both({Jitter(16, 201), LoseAtRandom(20, true, 202)})},
            {"25 fps 0.5% slow, within 16 ms, 20% lost singly", 25, pal, -0.005, 10,
             Both({Jitter(16, 203), LoseAtRandom(20, false, 204)})},
            {"25 fps 200 ppm fast, within 16 ms, 20% lost in runs", 25, pal, 200e-6, 10,
             Both({Jitter(16, 205), LoseAtRandom(20, true, 206)})},
            {"25 fps on its rate, an hour, within 16 ms, 20% lost in runs", 25, pal, 0, 60,
             Both({Jitter(16, 207), LoseAtRandom(20, true, 208)})},
            {"25 fps 0.4% slow, an hour, within 16 ms, 20% lost in runs", 25, pal, -0.004, 60,
             Both({Jitter(16, 209), LoseAtRandom(20, true, 210)})},
            {"29.97 fps on its rate, an hour, within 13 ms, 20% lost in runs", 30000.0 / 1001, ntsc, 0, 60,
             Both({Jitter(13, 211), LoseAtRandom(20, true, 212)})},
            {"29.97 fps 0.5% fast, within 13 ms, 20% lost singly", 30000.0 / 1001, ntsc, 0.005, 10,
             Both({Jitter(13, 213), LoseAtRandom(20, false, 214)})},
            {"12.5 fps 0.5% slow, within 32 ms, 20% lost in runs",
             12.5,
             {25, 2},
             -0.005,
             10,
             Both({Jitter(32, 215), LoseAtRandom(20, true, 216)})},
            {"5 fps 0.5% fast, within 80 ms, 20% lost in runs",
             5,
             {5, 1},
             0.005,
             10,
             Both({Jitter(80, 217), LoseAtRandom(20, true, 218)})},
            {"25 fps 0.5% fast, in pairs 5 ms apart", 25, pal, 0.005, 10, Pairs(35), false},
            {"25 fps 0.5% slow, in bursts of four", 25, pal, -0.005, 10, Bursts(4), false},
            {"25 fps 0.3% fast, within 4 ms, in pairs 15 and 65 ms apart", 25, pal, 0.003, 10,
             Both({Jitter(4, 219), Pairs(25)}), false},
            {"25 fps 0.5% fast, every 50th pair swapped", 25, pal, 0.005, 10, Swaps(50), false, true},
        };
        for (const Heavy& h : heavy) {
            const double fps = h.fps * (1 + h.off);
            Clock c = Captured(fps, static_cast<std::int64_t>(fps * 60 * static_cast<double>(h.minutes)));
            h.edit(c);
            rows.push_back({h.name, c, h.known, h.slotsKnown, fps, h.off == 0 ? 0.0 : 10.0, -1, h.rateOnly});
        }
    }

    // Rates that change, on the 25 fps grid of the recorder's sensor: the finest rate of the long stretches
    // is stated, and each picture of a slower stretch lies as many of its slots after the one before as it
    // was captured.
    const auto kept = [&](const char* name, std::int64_t seconds, const std::function<bool(double)>& keep,
                          VideoRate rate, int jitterMs = 10, const Edit& edit = {}) {
        Clock c;
        for (const Picture& p : Captured(25, 25 * seconds)) {
            if (keep(static_cast<double>(p.ms) / 1000)) {
                c.push_back(p);
            }
        }
        Jitter(jitterMs, seed++)(c);
        if (edit) {
            edit(c);
        }
        rows.push_back({name, c, rate, true, 0, 0, static_cast<double>(jitterMs)});
    };
    const auto every = [](std::int64_t n) { return [n](double s) { return std::llround(s * 25) % n == 0; }; };
    kept("5 fps with 5 s at 25 fps every minute, within 10 ms", 600,
         [&](double s) { return std::fmod(s, 60) >= 55 || every(5)(s); }, {25, 1});
    kept("25 fps dropping to 12.5 for two minutes and back, within 10 ms", 360,
         [&](double s) { return s < 120 || s >= 240 || every(2)(s); }, {25, 1});
    kept("an hour at 5 fps, then an hour at 25, within 10 ms", 7200,
         [&](double s) { return s >= 3600 || every(5)(s); }, {25, 1});
    kept("a picture a minute for 10 hours, then an hour at 25 fps, within 10 ms", 11 * 3600,
         [&](double s) { return s >= 36000 || every(25 * 60)(s); }, {25, 1});
    // A few seconds of the faster rate decide it too.
    const auto fastFrom = [&](std::vector<double> starts) {
        return [&every, starts](double s) {
            return every(5)(s) || std::any_of(starts.begin(), starts.end(),
                                              [s](double from) { return s >= from && s < from + 5; });
        };
    };
    kept("5 fps with 5 s at 25 fps in each of two minutes, within 10 ms", 150, fastFrom({20, 80}), {25, 1});
    kept("5 fps with 5 s at 25 fps at its start and end, within 10 ms", 90, fastFrom({0, 85}), {25, 1});
    // Jitter of 40% of the faster interval blurs its phase: it is a whole part of the slower one's. A
    // picture next to a lost one at such jitter has no one slot: the rate alone is checked.
    kept("5 fps with 5 s at 25 fps in each of three minutes, within 16 ms, 8% lost", 150,
         fastFrom({20, 80, 140}), {25, 1}, 16, LoseAtRandom(8, false, 301));
    rows.back().slotsKnown = false;
    rows.back().rateOnly = true;
    rows.back().jitterMs = -1;
    // The clock set forward just before the rate drops: the few faster pictures after it keep their rate.
    kept(
        "25 fps, set forward an hour, 12.5 fps from 300 ms later, within 10 ms", 120,
        [&](double s) { return s < 60.3 || every(2)(s); }, {25, 1}, 10,
        [](Clock& c) {
            const auto at = std::find_if(c.begin(), c.end(), [](const Picture& p) { return p.ms >= 60'000; });
            Jump(static_cast<std::size_t>(at - c.begin()), 3'600'000)(c);
        });
    return rows;
}

TEST(PictureClockTest, RateAndSlotsOfTheRecordersCapture) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        const Measured m = Measure(row.pictures);
        if (row.ppm > 0) {
            EXPECT_NEAR(PicturesPerSecond(m.clock.Rate()) / row.fps - 1, 0, row.ppm * 1e-6)
                << m.clock.Rate().rate << "/" << m.clock.Rate().scale;
        } else {
            EXPECT_EQ(m.clock.Rate(), row.rate) << m.clock.Rate().rate << "/" << m.clock.Rate().scale;
        }
        if (row.jitterMs >= 0) {
            // Whole-ms stamps, and the timeline's ms for a picture stamped before the one before it.
            EXPECT_LE(m.clock.JitterMs(), row.jitterMs + 2);
        }
        if (row.slotsKnown) {
            ExpectSlots(row, m);
        }
    }
}

// A faster stretch decides the stated rate only where its empty chunks in the slower ones cost less than
// about 25 a picture: a recording of a picture a minute stays as small as it is beside a minute at 1 fps
// each hour, and takes 1 fps beside ten.
TEST(PictureClockTest, AFasterStretchCostsFewEmptyChunks) {
    struct CostRow {
        const char* name;
        std::int64_t fastSeconds;  // at 1 fps each hour
        VideoRate rate;
    };
    const CostRow rows[] = {
        {"a minute at 1 fps each hour", 60, {1, 60}},
        {"ten minutes at 1 fps each hour", 600, {1, 1}},
    };
    for (const CostRow& row : rows) {
        SCOPED_TRACE(row.name);
        Clock c = Captured(1, 24 * 3600);
        std::erase_if(c, [&](const Picture& p) { return p.n % 60 != 0 && p.n % 3600 >= row.fastSeconds; });
        const Measured m = Measure(c);
        EXPECT_EQ(m.clock.Rate(), row.rate) << m.clock.Rate().rate << "/" << m.clock.Rate().scale;
        const double slots = m.clock.Slot(m.times.back(), 0) - m.clock.Slot(m.times.front(), 0) + 1;
        EXPECT_LE(slots, 26 * static_cast<double>(c.size()));
    }
}

// The slot the model gives each picture by its count: as many slots after the one before as it was captured
// after it, within each stretch of the clock, whatever its stamp says: pairs, bursts, swaps and jitter of
// over half an interval beside lost pictures included, which a slot from the stamp alone cannot tell.
TEST(PictureClockTest, EachPictureHasTheSlotOfItsCapture) {
    std::size_t rows = 0;
    for (const Row& row : Rows()) {
        // Cameras on the known rate the clock states, so that a capture is a slot; swapped stamps have no
        // order of capture to tell.
        if (row.fps != 0 || row.rateOnly) {
            continue;
        }
        SCOPED_TRACE(row.name);
        const Measured m = Measure(row.pictures);
        if (m.clock.Rate() != row.rate) {
            continue;  // RateAndSlotsOfTheRecordersCapture says so
        }
        std::size_t mismatched = 0;
        std::string first;
        for (std::size_t i = 1; i < row.pictures.size(); ++i) {
            const std::int64_t step = row.pictures[i].ms - row.pictures[i - 1].ms;
            const std::int64_t captured = row.pictures[i].n - row.pictures[i - 1].n;
            if (std::abs(step - static_cast<std::int64_t>(m.clock.IntervalMs() *
                                                          static_cast<double>(captured))) > 1000) {
                continue;  // the clock jumped between them
            }
            const double slots = m.clock.SlotOfPicture(i, 0) - m.clock.SlotOfPicture(i - 1, 0);
            if (slots != static_cast<double>(captured) && mismatched++ == 0) {
                first = "picture " + std::to_string(i) + ": " + std::to_string(slots) +
                        " slots after the one before, captured " + std::to_string(captured) + " later";
            }
        }
        EXPECT_EQ(mismatched, 0u) << first;
        ++rows;
    }
    EXPECT_GT(rows, 0u);
}

// Pairs and bursts are the recorder's interval stamped unevenly: their pictures never ask for a slot beyond
// their count, so none is left empty, nor do they fall behind by more than a burst.
TEST(PictureClockTest, PairsAndBurstsLeaveNoSlotEmpty) {
    for (const Row& row : Rows()) {
        if (row.slotsKnown || row.rateOnly) {
            continue;
        }
        SCOPED_TRACE(row.name);
        const Measured m = Measure(row.pictures);
        const double first = m.clock.Slot(m.times.front(), 0);
        for (std::size_t i = 0; i < m.times.size(); ++i) {
            const double slot = m.clock.Slot(m.times[i], 0) - first;
            ASSERT_LT(slot, static_cast<double>(i) + 1) << "picture " << i;
            ASSERT_GT(slot, static_cast<double>(i) - 10) << "picture " << i;
        }
    }
}

// The grid's place at the start: a first picture stamped off its time goes on the grid of the others (a
// first picture 30 ms early is as likely one 10 ms late with a picture lost after it); jitter and pairs move
// the grid by no more than their own size.
TEST(PictureClockTest, GridPlacesTheFirstPicture) {
    struct GridRow {
        const char* name;
        Edit edit;
        std::vector<double> offsetsMs;
        double toleranceMs;
    };
    const GridRow rows[] = {
        {"on the grid", {}, {0}, 0.5},
        {"first picture 39 ms late", Move(0, 39), {-39}, 2},
        {"first picture 30 ms early", Move(0, -30), {30, -10}, 2},
        {"pairs 5 ms apart", Pairs(35), {17.5}, 2},
        {"within 12 ms", Jitter(12, 5), {0}, 6},
    };
    for (const GridRow& row : rows) {
        SCOPED_TRACE(row.name);
        Clock c = Captured(25, 250, 1000);
        if (row.edit) {
            row.edit(c);
        }
        const Measured m = Measure(c);
        EXPECT_EQ(m.clock.Rate(), (VideoRate{25, 1}));
        const double offset = m.clock.FirstGridMs() - static_cast<double>(m.times.front());
        EXPECT_TRUE(std::any_of(row.offsetsMs.begin(), row.offsetsMs.end(),
                                [&](double want) { return std::abs(offset - want) <= row.toleranceMs; }))
            << "the first picture's grid point lies " << offset << " ms from it";
    }
}

// An hour at a rate of no known kind (69 and 70 ms apart), stamped in whole ms: the fraction found keeps
// the last picture within one picture of where the recorder took it.
TEST(PictureClockTest, AnHourDriftsLessThanAPicture) {
    const double fps = 1000.0 / 69.5;
    const auto pictures = static_cast<std::int64_t>(3600 * fps);
    const PictureClock clock = Measure(Captured(fps, pictures)).clock;
    const double lastMs = static_cast<double>(pictures - 1) * clock.IntervalMs();
    EXPECT_NEAR(lastMs, static_cast<double>(pictures - 1) * 1000.0 / fps, 1000.0 / fps);
}

// Too few pictures, or none a step apart: the header's rate, or 25 where it gives none.
TEST(PictureClockTest, TheHeadersRateWhereThePicturesTellNone) {
    struct HeaderRow {
        const char* name;
        Clock pictures;
        float header;
        VideoRate rate;
    };
    const HeaderRow rows[] = {
        {"no picture", {}, 12.5f, {25, 2}},
        {"one picture", Captured(25, 1), 15.0f, {15, 1}},
        {"every picture at the same time", Clock(10, Picture{0, 500}), 30.0f, {30, 1}},
        {"a picture a ms, and a header of 0", Captured(1000, 100), 0.0f, {25, 1}},
    };
    for (const HeaderRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Measure(row.pictures, row.header).clock.Rate(), row.rate);
    }
}

// The steps that a writer takes for jumps of the clock: not lost pictures, pairs or bursts.
TEST(PictureClockTest, JumpsAreNotLostPictures) {
    Clock c = Captured(25, 1500);
    Both({Jitter(15, 7), LoseAtRandom(20, true, 8), Jump(700, 3'600'000)})(c);
    const Measured m = Measure(c);
    std::size_t jumps = 0;
    for (std::size_t i = 1; i < m.times.size(); ++i) {
        jumps += m.clock.IsJump(m.times[i] - m.times[i - 1]) ? 1 : 0;
    }
    EXPECT_EQ(jumps, 1u);
}

}  // namespace
