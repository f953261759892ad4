#include "engines/whisper/Arena.h"
#include "engines/whisper/CachedAttention.h"
#include "engines/whisper/CpuFeatures.h"
#include "engines/whisper/DotKernels.h"
#include "engines/whisper/MatVec.h"
#include "engines/whisper/Ops.h"
#include "engines/whisper/PageBuffer.h"
#include "engines/whisper/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>

using namespace wendle::whisper;

namespace {

// A weight matrix of random values stored in `type`, with the bytes it views.
struct StoredMatrix {
    std::vector<std::uint8_t> bytes;
    Tensor tensor;
};

StoredMatrix storedMatrix(TensorType type, int rows, int cols, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> values(std::size_t(rows) * std::size_t(cols));
    for (float& v : values)
        v = dist(rng);
    StoredMatrix m;
    m.bytes.resize(rowBytes(type, values.size()));
    quantize(type, values.data(), m.bytes.data(), values.size());
    m.tensor.type = type;
    m.tensor.ne = {cols, rows, 1, 1};
    m.tensor.data = m.bytes.data();
    return m;
}

std::vector<float> randomVector(std::size_t count, std::uint32_t seed, float centre)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(centre, 1.0f);
    std::vector<float> v(count);
    for (float& x : v)
        x = dist(rng);
    return v;
}

// The products in double precision over the stored weights as floats.
std::vector<double> expectedProducts(const Tensor& w, const std::vector<float>& x, std::size_t rows,
                                     const std::vector<float>& bias)
{
    const std::vector<float> weights = w.toFloats();
    const std::size_t k = std::size_t(w.rowLength()), n = std::size_t(w.rows());
    std::vector<double> y(rows * n);
    for (std::size_t m = 0; m < rows; ++m)
        for (std::size_t j = 0; j < n; ++j) {
            double sum = bias[j];
            for (std::size_t i = 0; i < k; ++i)
                sum += double(weights[j * k + i]) * double(x[m * k + i]);
            y[m * n + j] = sum;
        }
    return y;
}

std::vector<float> products(const Tensor& w, const std::vector<float>& x, std::size_t rows,
                            const std::vector<float>& bias, int threads)
{
    ThreadPool pool(threads);
    std::vector<float> y(rows * std::size_t(w.rows()));
    matVec(x.data(), rows, w, bias.data(), y.data(), pool);
    return y;
}

struct KernelCase {
    const char* name;
    TensorType type;
    int cols;
    double tolerance;  // of the largest product
};

class MatVecKernels : public ::testing::TestWithParam<KernelCase> {
protected:
    void TearDown() override { forceKernels(std::nullopt); }
};

// Each kernel set against double precision, for one and several activation
// rows (a decoding step, a short prompt), on one thread and split over
// several: the split must not change a single bit. Activations with an
// offset exercise the block sums of the types with a zero level or minimum.
TEST_P(MatVecKernels, MatchDoublePrecisionOnEveryPath)
{
    const KernelCase& c = GetParam();
    const int outputs = 517;  // not a multiple of any split
    const StoredMatrix w = storedMatrix(c.type, outputs, c.cols, 7);
    const std::vector<float> bias = randomVector(std::size_t(outputs), 8, 0.0f);
    for (std::size_t rows : {std::size_t(1), std::size_t(3)}) {
        const std::vector<float> x = randomVector(rows * std::size_t(c.cols), 9, 0.5f);
        const std::vector<double> expected = expectedProducts(w.tensor, x, rows, bias);
        double scale = 0;
        for (double v : expected)
            scale = std::max(scale, std::fabs(v));
        for (KernelSet set : availableKernelSets()) {
            forceKernels(set);
            ASSERT_EQ(activeKernels(), set);
            const std::vector<float> single = products(w.tensor, x, rows, bias, 1);
            double worst = 0;
            for (std::size_t i = 0; i < expected.size(); ++i)
                worst = std::max(worst, std::fabs(double(single[i]) - expected[i]));
            EXPECT_LT(worst, c.tolerance * scale) << c.name << " rows " << rows << " " << kernelSetName(set);
            EXPECT_EQ(products(w.tensor, x, rows, bias, 5), single) << c.name << " rows " << rows << " " << kernelSetName(set);
        }
    }
}

const KernelCase kKernelCases[] = {
    // Float rounding only; 1000 = 62 * 16 + 8 and 1003 reach every loop tail.
    {"f32_with_tail", TensorType::F32, 1000, 2e-5},
    {"f16_with_tail", TensorType::F16, 1003, 2e-5},
    // Plus the activations' two 8-bit parts (about 16 bits of precision).
    // Block kernels take four blocks at a time: none to three left over,
    // and rows of fewer than four.
    {"q8_0", TensorType::Q8_0, 1024, 8e-5},
    {"q4_0_one_left_over", TensorType::Q4_0, 1056, 8e-5},
    {"q4_1_two_left_over", TensorType::Q4_1, 1088, 8e-5},
    {"q5_0_three_blocks", TensorType::Q5_0, 96, 8e-5},
    {"q5_1_one_block", TensorType::Q5_1, 32, 8e-5},
    {"q5_1_three_left_over", TensorType::Q5_1, 224, 8e-5},
    {"q8_0_one_left_over", TensorType::Q8_0, 1056, 8e-5},
};

INSTANTIATE_TEST_SUITE_P(Types, MatVecKernels, ::testing::ValuesIn(kKernelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The AVX-512 block kernels against the AVX2 ones row by row, on the block
// types of the table (every count of left-over blocks) with
// activations centred at several offsets, so that the block sums of the
// types with a zero level or a minimum weigh in. Both form the same
// integers, so they may differ only by the order of their float additions:
// within each one's rounding error, at most one rounding (2^-24 of a partial
// sum) per block, per zero-level or minimum term and per step of the lanes'
// reduction, and no partial sum exceeds 3 * max|w| * sum|x| (level terms of
// at most twice the largest weight, plus zero-level or minimum terms of at
// most the largest). A wrong level, sign or scale moves a product by far
// more.
TEST(BlockKernels, Avx512MatchesAvx2UpToTheOrderOfAdditions)
{
    if (!kernelsAvailable(KernelSet::Avx512))
        GTEST_SKIP() << "the processor lacks AVX-512 VNNI";
    const int rows = 67;  // rows go four at a time: three left over
    for (const KernelCase& c : kKernelCases) {
        if (blockElements(c.type) == 1)
            continue;
        const std::size_t k = std::size_t(c.cols), blocks = k / kQuantBlock;
        const StoredMatrix w = storedMatrix(c.type, rows, c.cols, 11);
        const std::vector<float> weights = w.tensor.toFloats();
        std::vector<ActivationBlock> quantised(blocks);
        for (float centre : {0.0f, 0.5f, 3.0f}) {
            const std::vector<float> x = randomVector(k, 12, centre);
            portable::quantizeActivations(x.data(), k, quantised.data());
            double sumAbsX = 0;
            for (float v : x)
                sumAbsX += std::fabs(v);
            std::vector<float> expected(rows), actual(rows);
            avx2::dotBlockRows(c.type, w.bytes.data(), rows, quantised.data(), blocks, expected.data());
            avx512::dotBlockRows(c.type, w.bytes.data(), rows, quantised.data(), blocks, actual.data());
            for (std::size_t row = 0; row < std::size_t(rows); ++row) {
                double largestWeight = 0;
                for (std::size_t i = 0; i < k; ++i)
                    largestWeight = std::max(largestWeight, double(std::fabs(weights[row * k + i])));
                const double roundings = 2.0 * double(2 * blocks + 8);
                const double bound = roundings * std::ldexp(3 * largestWeight * sumAbsX, -24);
                EXPECT_LE(std::fabs(double(actual[row]) - double(expected[row])), bound)
                    << c.name << " centre " << centre << " row " << row;
            }
        }
    }
}

// The vector quantisers give the portable one's blocks bit for bit (the
// sets' products must see the same integers): activations centred at
// several offsets, a block of zeros, one of exact ties between two levels
// (to the even one, and a fine part of 128 steps clamped to 127), and blocks
// of very large and very small values.
TEST(BlockKernels, VectorQuantisersGiveThePortableBlocks)
{
    using Quantiser = void (*)(const float*, std::size_t, ActivationBlock*);
    const std::pair<KernelSet, Quantiser> quantisers[] = {{KernelSet::Avx2, avx2::quantizeActivations},
                                                          {KernelSet::Avx512, avx512::quantizeActivations}};
    std::vector<float> x;
    for (float centre : {0.0f, 0.5f, 3.0f}) {
        const std::vector<float> v = randomVector(1024, 13, centre);
        x.insert(x.end(), v.begin(), v.end());
    }
    x.insert(x.end(), kQuantBlock, 0.0f);
    for (int j = 0; j < kQuantBlock; ++j)  // a peak of 127 makes the coarse step 1
        x.push_back(j == 0 ? -127.0f : float(j % 9) - 4.5f);
    const std::vector<float> wide = randomVector(2 * kQuantBlock, 14, 0.0f);
    for (std::size_t j = 0; j < wide.size(); ++j)
        x.push_back(wide[j] * (j < kQuantBlock ? 1e30f : 1e-30f));
    const std::size_t blocks = x.size() / kQuantBlock;
    std::vector<ActivationBlock> expected(blocks);
    portable::quantizeActivations(x.data(), x.size(), expected.data());
    for (const auto& [set, quantise] : quantisers) {
        if (!kernelsAvailable(set))
            continue;
        std::vector<ActivationBlock> actual(blocks);
        quantise(x.data(), x.size(), actual.data());
        const std::string name = set == KernelSet::Avx2 ? "AVX2" : "AVX-512";
        for (std::size_t b = 0; b < blocks; ++b) {
            EXPECT_EQ(actual[b].scale, expected[b].scale) << name << " block " << b;
            EXPECT_EQ(actual[b].sum, expected[b].sum) << name << " block " << b;
            EXPECT_TRUE(std::equal(std::begin(actual[b].q), std::end(actual[b].q), std::begin(expected[b].q)))
                << name << " block " << b;
            EXPECT_TRUE(std::equal(std::begin(actual[b].fine), std::end(actual[b].fine), std::begin(expected[b].fine)))
                << name << " block " << b;
        }
    }
}

// Products that share their activations go out as one job: each output is
// the bit-exact result of that product on its own, also where the split's
// pieces straddle two products and the types differ within the group.
TEST(MatVecGroups, MatchEachProductAlone)
{
    const int cols = 96;
    const StoredMatrix a = storedMatrix(TensorType::F16, 37, cols, 41);
    const StoredMatrix b = storedMatrix(TensorType::Q8_0, 300, cols, 42);
    const StoredMatrix c = storedMatrix(TensorType::Q5_1, 5, cols, 43);
    const std::vector<float> bias = randomVector(300, 44, 0.0f);
    const std::vector<float> x = randomVector(cols, 45, 0.3f);
    for (KernelSet set : availableKernelSets()) {
        forceKernels(set);
        ThreadPool single(1);
        std::vector<float> aloneA(37), aloneB(300), aloneC(5);
        matVec(x.data(), 1, a.tensor, bias.data(), aloneA.data(), single);
        matVec(x.data(), 1, b.tensor, nullptr, aloneB.data(), single);
        matVec(x.data(), 1, c.tensor, bias.data(), aloneC.data(), single);
        for (int threads : {1, 3, 8}) {
            ThreadPool pool(threads);
            std::vector<float> ya(37, 99.0f), yb(300, 99.0f), yc(5, 99.0f);
            const MatVecProduct group[] = {{&a.tensor, bias.data(), ya.data()},
                                           {&b.tensor, nullptr, yb.data()},
                                           {&c.tensor, bias.data(), yc.data()}};
            matVecs(x.data(), 1, group, pool);
            EXPECT_EQ(ya, aloneA) << threads << " " << kernelSetName(set);
            EXPECT_EQ(yb, aloneB) << threads << " " << kernelSetName(set);
            EXPECT_EQ(yc, aloneC) << threads << " " << kernelSetName(set);
        }
    }
    forceKernels(std::nullopt);
}

// Every index is visited exactly once whatever the split, including lists
// longer than one hand-out can carry and pools larger than the work.
TEST(ThreadPool, VisitsEveryIndexOnce)
{
    for (int threads : {1, 2, 5}) {
        ThreadPool pool(threads);
        for (std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(1000), std::size_t(1) << 21}) {
            std::vector<std::atomic<int>> visits(count);
            pool.forEach(count, [&](std::size_t i) { visits[i].fetch_add(1, std::memory_order_relaxed); });
            pool.parallelFor(count, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i)
                    visits[i].fetch_add(1, std::memory_order_relaxed);
            }, 7);
            std::size_t wrong = 0;
            for (auto& v : visits)
                wrong += v.load() != 2;
            EXPECT_EQ(wrong, 0u) << threads << " threads, " << count << " indices";
        }
    }
}

// The split hands out long runs first and short pieces last: the first
// piece is about half an even share, the last no longer than about the
// grain, every piece but the last at least the grain, and together they
// cover the range once.
TEST(ThreadPool, SplitsLongRunsFirstAndShortPiecesLast)
{
    for (int threads : {2, 5, 8}) {
        ThreadPool pool(threads);
        for (std::size_t count : {std::size_t(10), std::size_t(1000), std::size_t(51864)}) {
            for (std::size_t grain : {std::size_t(1), std::size_t(7), std::size_t(32)}) {
                std::mutex mutex;
                std::vector<std::pair<std::size_t, std::size_t>> pieces;
                pool.parallelFor(count, [&](std::size_t begin, std::size_t end) {
                    const std::lock_guard lock(mutex);
                    pieces.emplace_back(begin, end);
                }, grain);
                std::sort(pieces.begin(), pieces.end());
                const std::string where = std::to_string(threads) + " threads, " + std::to_string(count) + " items, grain "
                                          + std::to_string(grain);
                ASSERT_FALSE(pieces.empty()) << where;
                EXPECT_EQ(pieces.front().first, 0u) << where;
                EXPECT_EQ(pieces.back().second, count) << where;
                for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
                    EXPECT_EQ(pieces[i].second, pieces[i + 1].first) << where;
                    EXPECT_GE(pieces[i].second - pieces[i].first, grain) << where;
                }
                const double share = double(count) / (2.0 * threads);
                if (share >= double(grain)) {
                    EXPECT_GE(double(pieces.front().second - pieces.front().first), share - 1.0) << where;
                    EXPECT_LE(pieces.back().second - pieces.back().first, 2 * grain + 1) << where;
                }
            }
        }
    }
}

// A job with as many pieces as threads gets every thread, also when the
// workers went to sleep before it: each piece waits until all of them have
// started, which only happens if every sleeper is woken for it. The caller
// first works outside the pool for longer than idle workers poll.
TEST(ThreadPool, WakesSleepingWorkersForEveryPiece)
{
    for (int threads : {2, 4, 9}) {
        for (int round = 0; round < 20; ++round) {
            ThreadPool pool(threads);
            const auto idleUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(round % 2 ? 500 : 5);
            while (std::chrono::steady_clock::now() < idleUntil) {
            }
            std::atomic<int> started{0};
            std::atomic<int> timedOut{0};
            pool.forEach(std::size_t(threads), [&](std::size_t) {
                started.fetch_add(1);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (started.load() < threads)
                    if (std::chrono::steady_clock::now() > deadline) {
                        timedOut.fetch_add(1);
                        return;
                    }
            });
            ASSERT_EQ(timedOut.load(), 0) << threads << " threads, round " << round;
        }
    }
}

// Jobs keep visiting every index once while the pool adapts how many threads
// it admits: pieces of uneven length, some long enough to look like a stall
// on a machine that reports no core free, with idle gaps in between in
// which the workers fall asleep.
TEST(ThreadPool, StaysCompleteWhileAdmittingFewerThreads)
{
    ThreadPool pool(6, [](int) { return 0; });
    for (int round = 0; round < 300; ++round) {
        const std::size_t count = std::size_t(1 + round % 37);
        std::vector<std::atomic<int>> visits(count);
        pool.forEach(count, [&](std::size_t i) {
            if (i % 5 == 1 && round % 7 == 0) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(400);
                while (std::chrono::steady_clock::now() < until) {
                }
            }
            visits[i].fetch_add(1, std::memory_order_relaxed);
        });
        std::size_t wrong = 0;
        for (auto& v : visits)
            wrong += v.load() != 1;
        ASSERT_EQ(wrong, 0u) << "round " << round;
        if (round % 3 == 0) {
            const auto idleUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
            while (std::chrono::steady_clock::now() < idleUntil) {
            }
        }
    }
}

namespace {

// A job of one piece per thread in which every piece that runs off the
// caller's thread holds its thread for 20 ms, while the caller's pieces
// first wait (up to a second) for a worker to start: the caller then waits
// long on the workers' pieces, a stall. Returns how many threads ran pieces.
int stallingJob(ThreadPool& pool)
{
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> workerStarted{false};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    pool.forEach(std::size_t(pool.size()), [&](std::size_t) {
        {
            const std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        const auto now = std::chrono::steady_clock::now();
        if (std::this_thread::get_id() == caller) {
            while (!workerStarted.load() && std::chrono::steady_clock::now() < now + std::chrono::seconds(1)) {
            }
            return;
        }
        workerStarted.store(true);
        while (std::chrono::steady_clock::now() < now + std::chrono::milliseconds(20)) {
        }
    });
    return int(threads.size());
}

}  // namespace

// Admission follows the load of the machine, not late threads as such: a
// stall while cores are free keeps every thread; on a machine whose other
// programs leave two cores free, jobs take two threads; once cores come
// free again, every thread is back.
TEST(ThreadPool, AdmitsFewerThreadsOnlyWhileTheMachineIsLoaded)
{
    std::atomic<int> freeCores{8};
    std::atomic<int> looks{0};
    ThreadPool pool(4, [&](int ownAwake) {
        EXPECT_GE(ownAwake, 1);
        EXPECT_LE(ownAwake, 4);
        looks.fetch_add(1);
        return freeCores.load();
    });

    for (int job = 0; job < 100 && looks.load() == 0; ++job)
        stallingJob(pool);
    ASSERT_GT(looks.load(), 0) << "no job stalled";
    EXPECT_EQ(pool.admittedThreads(), 4);

    freeCores.store(2);
    for (int job = 0; job < 100 && pool.admittedThreads() == 4; ++job)
        stallingJob(pool);
    ASSERT_EQ(pool.admittedThreads(), 2);
    EXPECT_LE(stallingJob(pool), 2);

    freeCores.store(8);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pool.admittedThreads() < 4 && std::chrono::steady_clock::now() < deadline) {
        pool.forEach(4, [](std::size_t) {});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(pool.admittedThreads(), 4);
}

// The machine's own figure: three threads spinning beside the reader take
// three cores from it (other programs may take more), and threads counted
// as the pool's own take none.
TEST(ThreadPool, CountsTheCoresOtherThreadsLeaveFree)
{
    const int cores = ThreadPool::defaultThreads();
    std::atomic<bool> stop{false};
    std::atomic<int> spinning{0};
    std::vector<std::thread> spinners;
    for (int i = 0; i < 3; ++i)
        spinners.emplace_back([&] {
            spinning.fetch_add(1);
            while (!stop.load()) {
            }
        });
    while (spinning.load() < 3) {
    }
    const int free = ThreadPool::systemFreeCores(1);
    const int ownOnly = ThreadPool::systemFreeCores(1 << 20);
    stop.store(true);
    for (auto& t : spinners)
        t.join();
    EXPECT_LE(free, cores - 3);
    EXPECT_EQ(ownOnly, cores);
}

// The half-row kernels: portable, and AVX2 where the processor has it (the
// AVX-512 set uses those too).
std::vector<bool> halfRowPaths()
{
    if (kernelsAvailable(KernelSet::Avx2))
        return {false, true};
    return {false};
}

// Half-float rows of the attention caches: rounding matches the scalar
// conversion bit for bit on both paths (ties to even, overflow to infinity,
// subnormals); the scores and weighted sums over rows with a stride match
// double precision, for head widths that reach every loop tail.
TEST(HalfRows, RoundScoreAndSumOnEveryPath)
{
    std::vector<float> x = randomVector(1003, 21, 0.0f);
    x[0] = 65520.0f;               // rounds to infinity
    x[1] = 1.0f + 1.0f / 2048.0f;  // a tie, to the even half 1.0
    x[2] = 3e-6f;                  // a subnormal half
    x[3] = -0.0f;
    std::vector<std::uint8_t> expected(2 * x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::uint16_t h = floatToHalf(x[i]);
        std::memcpy(expected.data() + 2 * i, &h, 2);
    }
    for (bool avx2 : halfRowPaths()) {
        std::vector<std::uint8_t> halves(2 * x.size());
        (avx2 ? avx2::toHalves : portable::toHalves)(x.data(), halves.data(), x.size());
        EXPECT_EQ(halves, expected) << "avx2 " << avx2;
    }

    const std::size_t count = 7, stride = 2 * 150;  // rows of 150 halves; a head takes the first d
    const std::vector<float> values = randomVector(count * 150, 23, 0.3f);
    std::vector<std::uint8_t> rows(count * stride);
    portable::toHalves(values.data(), rows.data(), values.size());
    auto half = [&](std::size_t j, std::size_t i) {
        std::uint16_t h;
        std::memcpy(&h, rows.data() + j * stride + 2 * i, 2);
        return double(halfToFloat(h));
    };
    const std::vector<float> p = randomVector(count, 24, 0.0f);
    for (std::size_t d : {std::size_t(64), std::size_t(136), std::size_t(21)}) {
        const std::vector<float> q = randomVector(d, 25, 0.0f);
        for (bool avx2 : halfRowPaths()) {
            std::vector<float> scores(count), sums(d, 99.0f);
            (avx2 ? avx2::dotRowsF16 : portable::dotRowsF16)(rows.data(), count, stride, q.data(), d, 0.5f,
                                                             scores.data());
            (avx2 ? avx2::weightedRowsF16 : portable::weightedRowsF16)(p.data(), rows.data(), count, stride, d,
                                                                       sums.data());
            double worstScore = 0, worstSum = 0;
            for (std::size_t j = 0; j < count; ++j) {
                double dot = 0;
                for (std::size_t i = 0; i < d; ++i)
                    dot += half(j, i) * double(q[i]);
                worstScore = std::max(worstScore, std::fabs(double(scores[j]) - 0.5 * dot));
            }
            for (std::size_t i = 0; i < d; ++i) {
                double sum = 0;
                for (std::size_t j = 0; j < count; ++j)
                    sum += double(p[j]) * half(j, i);
                worstSum = std::max(worstSum, std::fabs(double(sums[i]) - sum));
            }
            EXPECT_LT(worstScore, 1e-4) << "d " << d << " avx2 " << avx2;
            EXPECT_LT(worstSum, 1e-5) << "d " << d << " avx2 " << avx2;
        }
    }
}

struct AttentionCase {
    const char* name;
    std::size_t rows;
    std::size_t keys;
    long causalOffset;
};

class CachedAttentionPaths : public ::testing::TestWithParam<AttentionCase> {
protected:
    void TearDown() override { forceKernels(std::nullopt); }
};

// Attention over half-float caches against the float attention over the
// same values: a step (one row, read straight from the halves), a few rows
// (also in parts of the keys whose softmaxes are combined), and a
// prompt-sized block (expanded to floats for the matrix products), causal
// and not, on both kernel sets and split over threads.
TEST_P(CachedAttentionPaths, MatchFloatAttentionOverTheSameValues)
{
    const AttentionCase& c = GetParam();
    const std::size_t width = 48, heads = 3;
    const std::vector<float> queries = randomVector(c.rows * width, 31, 0.0f);
    std::vector<float> keys = randomVector(c.keys * width, 32, 0.2f);
    std::vector<float> values = randomVector(c.keys * width, 33, -0.1f);
    // The float attention reads rows of `width`; the caches hold each head's
    // rows as one block.
    const std::size_t d = width / heads;
    std::vector<std::uint16_t> keyHalves(keys.size()), valueHalves(values.size());
    for (std::size_t j = 0; j < c.keys; ++j)
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t at = j * width + i, cached = (i / d * c.keys + j) * d + i % d;
            keyHalves[cached] = floatToHalf(keys[at]);
            keys[at] = halfToFloat(keyHalves[cached]);
            valueHalves[cached] = floatToHalf(values[at]);
            values[at] = halfToFloat(valueHalves[cached]);
        }
    ThreadPool single(1);
    std::vector<float> expected(c.rows * width);
    attention(queries.data(), c.rows, keys.data(), values.data(), c.keys, width, width, heads, c.causalOffset,
              expected.data(), single);
    for (KernelSet set : availableKernelSets()) {
        forceKernels(set);
        for (int threads : {1, 3}) {
            ThreadPool pool(threads);
            std::vector<float> out(c.rows * width, 99.0f);
            cachedAttention(queries.data(), c.rows, keyHalves.data(), valueHalves.data(), c.keys, width, heads,
                            c.causalOffset, out.data(), pool);
            double worst = 0;
            for (std::size_t i = 0; i < out.size(); ++i)
                worst = std::max(worst, std::fabs(double(out[i]) - double(expected[i])));
            EXPECT_LT(worst, 1e-5) << c.name << " " << kernelSetName(set) << " threads " << threads;
        }
    }
}

const AttentionCase kAttentionCases[] = {
    {"step_over_audio", 1, 1500, -1},
    {"step_causal", 1, 9, 8},
    // Enough work to be handed out in parts of the keys, the last part
    // short; causal rows whose last parts see no key at all.
    {"few_rows_over_audio_in_parts", 4, 1500, -1},
    {"few_rows_causal_in_parts", 5, 1100, 600},
    {"few_rows_causal", 3, 12, 9},
    {"prompt_over_audio", 20, 300, -1},
    {"prompt_causal", 70, 75, 5},
};

INSTANTIATE_TEST_SUITE_P(Shapes, CachedAttentionPaths, ::testing::ValuesIn(kAttentionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Buffers straight from the kernel keep what was written when they grow, and
// read as zero once their pages are handed back.
TEST(PageBuffer, GrowsKeepingContentsAndReleasesToZero)
{
    PageBuffer buffer;
    float* small = buffer.as<float>(1000);
    for (std::size_t i = 0; i < 1000; ++i)
        small[i] = float(i) + 0.5f;
    const std::size_t big = std::size_t(3) << 20;  // far beyond the first mapping
    float* grown = buffer.as<float>(big);
    ASSERT_GE(buffer.size(), big * sizeof(float));
    std::size_t changed = 0;
    for (std::size_t i = 0; i < 1000; ++i)
        changed += grown[i] != float(i) + 0.5f;
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(grown[big - 1], 0.0f);
    grown[big - 1] = 7.0f;

    PageBuffer moved = std::move(buffer);
    EXPECT_EQ(buffer.data(), nullptr);
    moved.release();
    const float* after = static_cast<const float*>(moved.data());
    EXPECT_EQ(after[0], 0.0f);
    EXPECT_EQ(after[big - 1], 0.0f);
    EXPECT_EQ(moved.as<float>(10)[5], 0.0f);  // still usable
}

// A scope's buffers are given back when it ends: the next call of the same
// size gets the same memory, buffers never overlap while they are held, and
// each starts on a cache line.
TEST(Arena, ScopesGiveBackWhatTheyTookAndTheNextCallGetsTheSameMemory)
{
    Arena arena;
    arena.reserve(1 << 20);
    auto call = [&] {
        const Arena::Scope scope(arena);
        std::vector<float*> taken;
        for (std::size_t count : {std::size_t(3), std::size_t(1000), std::size_t(17)})
            taken.push_back(arena.take<float>(count));
        {
            const Arena::Scope inner(arena);
            taken.push_back(arena.take<float>(5000));
        }
        taken.push_back(arena.take<float>(5000));  // where the inner scope's buffer was
        return taken;
    };
    const std::vector<float*> first = call(), second = call();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first[3], first[4]);
    for (std::size_t i = 0; i + 1 < 4; ++i)
        EXPECT_GE(first[i + 1] - first[i], std::ptrdiff_t(i == 0 ? 3 : i == 1 ? 1000 : 17)) << i;
    for (float* p : first)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % Arena::kAlignment, 0u);
    EXPECT_EQ(arena.capacity(), std::size_t(1) << 20);  // all of it fitted
}

// A call that needs more than the arena holds gets blocks of its own whose
// contents survive later takes; once it is over the arena holds the most
// ever taken, so the same call then fits whole.
TEST(Arena, ACallBeyondItsRoomSpillsThenGrowsTheArenaOnce)
{
    Arena arena;
    arena.reserve(4096);
    const std::size_t sizes[] = {800, 100000, 300000, 50};
    auto call = [&] {
        const Arena::Scope scope(arena);
        std::vector<float*> taken;
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            taken.push_back(arena.take<float>(sizes[i]));
            std::fill_n(taken.back(), sizes[i], float(i + 1));
        }
        for (std::size_t i = 0; i < std::size(sizes); ++i)
            EXPECT_EQ(std::count(taken[i], taken[i] + sizes[i], float(i + 1)), std::ptrdiff_t(sizes[i])) << i;
        return taken;
    };
    call();
    const std::size_t grown = arena.capacity();
    EXPECT_GE(grown, (800 + 100000 + 300000 + 50) * sizeof(float));
    EXPECT_EQ(grown, arena.highWater());
    const std::vector<float*> again = call();
    EXPECT_EQ(arena.capacity(), grown);  // no further growth: it all fitted
    const auto* begin = reinterpret_cast<const char*>(again.front());
    for (float* p : again)  // one mapping, front to back
        EXPECT_LT(reinterpret_cast<const char*>(p) - begin, std::ptrdiff_t(grown));

    // Handing the pages back keeps the room; the memory reads as zero.
    arena.release();
    const Arena::Scope scope(arena);
    const float* after = arena.take<float>(1000);
    EXPECT_EQ(std::count(after, after + 1000, 0.0f), 1000);
    EXPECT_EQ(arena.capacity(), grown);
}

// Calls that overlap lease different arenas; a later call gets back an arena
// an earlier one sized.
TEST(ArenaShelf, OverlappingLeasesGetTheirOwnArenaAndLaterOnesReuseThem)
{
    ArenaShelf shelf;
    Arena* sized = nullptr;
    {
        const ArenaShelf::Lease first = shelf.lease();
        const ArenaShelf::Lease second = shelf.lease();
        EXPECT_NE(&*first, &*second);
        (*first).reserve(1 << 16);
        sized = &*first;
    }
    const ArenaShelf::Lease a = shelf.lease();
    const ArenaShelf::Lease b = shelf.lease();
    EXPECT_TRUE(&*a == sized || &*b == sized);
    EXPECT_EQ(std::max((*a).capacity(), (*b).capacity()), std::size_t(1) << 16);
}

}  // namespace
