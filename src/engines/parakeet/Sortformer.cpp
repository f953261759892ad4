/*
 * Turns encoder output into per-frame speaker activities and, for long audio, joins overlapping
 * windows into one timeline. `load` opens the file, then binds the encoder weights and the weights
 * below. `activities(samples)` computes features, encodes them with a leased arena and passes the
 * frames to `activities(encoded)`. That overload applies a projection, post-norm transformer
 * layers, a ReLU hidden layer and a per-speaker sigmoid. `activitiesInWindows` relabels each
 * window's speakers through `matchSpeakers`, and `speakerSegments` turns activities above 0.5 into
 * frame runs.
 */
#include "engines/parakeet/Sortformer.h"

#include "engines/parakeet/AudioWindows.h"
#include "engines/parakeet/EngineError.h"
#include "engines/parakeet/FrontEnd.h"
#include "engines/whisper/Ops.h"
#include "engines/whisper/ThreadPool.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace wendle::parakeet {

SortformerWeights bindSortformer(const ConvertedFile& file)
{
    const ModelConfig& config = file.config();
    const std::int64_t width = config.sortformer.width, inner = config.sortformer.innerWidth;
    // Each tensor is asked for by name with the shape it must have, and the weights keep raw
    // pointers into the file; they stay usable because the model holds `file_` for its lifetime.
    const auto t = [&](const std::string& name, std::vector<std::int64_t> shape) { return &file.tensor(name, shape); };
    SortformerWeights w;
    w.projection = t("sortformer_modules.encoder_proj.weight", {width, config.encoder.modelWidth});
    w.projectionBias = t("sortformer_modules.encoder_proj.bias", {width});
    for (int l = 0; l < config.sortformer.layers; ++l) {
        // Per-layer prefix, e.g. layer 2 gives "transformer_encoder.layers.2.".
        const std::string p = "transformer_encoder.layers." + std::to_string(l) + ".";
        TransformerLayerWeights L;
        L.query = t(p + "first_sub_layer.query_net.weight", {width, width});
        L.queryBias = t(p + "first_sub_layer.query_net.bias", {width});
        L.key = t(p + "first_sub_layer.key_net.weight", {width, width});
        L.keyBias = t(p + "first_sub_layer.key_net.bias", {width});
        L.value = t(p + "first_sub_layer.value_net.weight", {width, width});
        L.valueBias = t(p + "first_sub_layer.value_net.bias", {width});
        L.out = t(p + "first_sub_layer.out_projection.weight", {width, width});
        L.outBias = t(p + "first_sub_layer.out_projection.bias", {width});
        L.attentionNorm = {t(p + "layer_norm_1.weight", {width}), t(p + "layer_norm_1.bias", {width})};
        L.up = t(p + "second_sub_layer.dense_in.weight", {inner, width});
        L.upBias = t(p + "second_sub_layer.dense_in.bias", {inner});
        L.down = t(p + "second_sub_layer.dense_out.weight", {width, inner});
        L.downBias = t(p + "second_sub_layer.dense_out.bias", {width});
        L.feedForwardNorm = {t(p + "layer_norm_2.weight", {width}), t(p + "layer_norm_2.bias", {width})};
        w.layers.push_back(L);
    }
    w.hidden = t("sortformer_modules.first_hidden_to_hidden.weight", {width, width});
    w.hiddenBias = t("sortformer_modules.first_hidden_to_hidden.bias", {width});
    w.speakers = t("sortformer_modules.single_hidden_to_spks.weight", {config.sortformer.speakers, width});
    w.speakersBias = t("sortformer_modules.single_hidden_to_spks.bias", {config.sortformer.speakers});
    return w;
}

std::shared_ptr<const SortformerModel> SortformerModel::load(const std::string& path)
{
    // The constructor is private, so `std::make_shared` cannot reach it and plain `new` is used.
    std::shared_ptr<SortformerModel> model(new SortformerModel());
    model->file_ = ConvertedFile::open(path);
    // Checked before binding, so a file of another kind fails with BadModel instead of on some
    // missing tensor.
    if (model->config().kind != ModelConfig::Kind::Diarizer)
        throw EngineError(EngineError::Kind::BadModel, path + ": not a speaker diarization model");
    model->encoderWeights_ = bindEncoder(*model->file_);
    model->weights_ = bindSortformer(*model->file_);
    return model;
}

double SortformerModel::frameDuration() const
{
    const auto& f = config().frontEnd;
    // Seconds per encoder frame, e.g. hop 160, subsampling 8 at 16000 Hz gives 0.08 s.
    return double(f.hopLength) * config().encoder.subsamplingFactor / f.sampleRate;
}

Frames SortformerModel::activities(const Frames& encoded, ThreadPool& pool) const
{
    const SortformerConfig& s = config().sortformer;
    const std::size_t t = std::size_t(encoded.count), d = std::size_t(s.width);
    // Head h uses columns [h*dk, (h+1)*dk) of q, k, v and context, with row stride d.
    const std::size_t heads = std::size_t(s.heads), dk = d / heads;
    std::vector<float> x(t * d);
    whisper::linear(encoded.data.data(), t, *weights_.projection, weights_.projectionBias, x.data(), pool);
    // Allocated once and reused by every layer.
    std::vector<float> q(t * d), k(t * d), v(t * d), context(t * d), attended(t * d);
    std::vector<float> inner(t * std::size_t(s.innerWidth)), out(t * d);
    // For dk = 64 this is 0.125.
    const float scale = 1.0f / std::sqrt(float(dk));
    for (const TransformerLayerWeights& L : weights_.layers) {
        whisper::linear(x.data(), t, *L.query, L.queryBias, q.data(), pool);
        whisper::linear(x.data(), t, *L.key, L.keyBias, k.data(), pool);
        whisper::linear(x.data(), t, *L.value, L.valueBias, v.data(), pool);
        // Heads run in parallel; each writes only its own column slice of `context`, and `scores`
        // is local to the task, so the tasks share no written memory.
        pool.forEach(heads, [&](std::size_t h) {
            std::vector<float> scores(t * t);
            // scores = scale * Q_h K_h^T, a t-by-t matrix with no mask, so every frame attends to
            // every frame.
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(t), int(t), int(dk), scale, q.data() + h * dk,
                        int(d), k.data() + h * dk, int(d), 0.0f, scores.data(), int(t));
            whisper::softmaxRows(scores.data(), t, t, t);
            // context_h = softmax(scores) V_h, written into head h's columns of `context`.
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, int(t), int(dk), int(t), 1.0f, scores.data(), int(t),
                        v.data() + h * dk, int(d), 0.0f, context.data() + h * dk, int(d));
        });
        whisper::linear(context.data(), t, *L.out, L.outBias, attended.data(), pool);
        // Residual first, then the norm: the post-norm order the layers were trained with.
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += attended[i];
        whisper::layerNorm(x.data(), t, d, L.attentionNorm);
        whisper::linear(x.data(), t, *L.up, L.upBias, inner.data(), pool);
        // ReLU between the two feed-forward projections.
        for (float& value : inner)
            value = value > 0.0f ? value : 0.0f;
        whisper::linear(inner.data(), t, *L.down, L.downBias, out.data(), pool);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += out[i];
        whisper::layerNorm(x.data(), t, d, L.feedForwardNorm);
    }
    // ReLU on the transformer output before the hidden layer, and again after it.
    for (float& value : x)
        value = value > 0.0f ? value : 0.0f;
    whisper::linear(x.data(), t, *weights_.hidden, weights_.hiddenBias, out.data(), pool);
    for (float& value : out)
        value = value > 0.0f ? value : 0.0f;
    Frames result;
    result.count = int(t);
    result.width = s.speakers;
    result.data.resize(t * std::size_t(s.speakers));
    whisper::linear(out.data(), t, *weights_.speakers, weights_.speakersBias, result.data.data(), pool);
    for (float& value : result.data)
        value = 1.0f / (1.0f + std::exp(-value));
    return result;
}

Frames SortformerModel::activities(std::span<const float> samples, ThreadPool& pool) const
{
    const Features features = computeFeatures(samples, config().frontEnd, encoderWeights_.frontEnd, &pool);
    // The lease gives the encoder working memory that outlives this call; `arenas_` is mutable so
    // this const method can take it.
    const whisper::ArenaShelf::Lease arena = arenas_.lease();
    return activities(Encoder(config().encoder, encoderWeights_, *arena).encode(features, pool), pool);
}

Frames SortformerModel::activitiesInWindows(std::span<const float> samples, ThreadPool& pool, double windowSeconds,
                                            double overlapSeconds) const
{
    const double rate = config().frontEnd.sampleRate;
    // Samples per encoder frame, e.g. 0.08 s at 16000 Hz gives 1280, handed to `audioWindows` with
    // the window and overlap lengths.
    const auto frameSamples = std::size_t(std::lround(frameDuration() * rate));
    const auto windows = audioWindows(samples.size(), std::size_t(windowSeconds * rate), std::size_t(overlapSeconds * rate),
                                      frameSamples);
    Frames all;
    all.width = speakers();
    Frames previous;
    for (const AudioWindow& window : windows) {
        Frames current = activities(samples.subspan(window.start, window.length), pool);
        // The first window has no predecessor and keeps the model's own speaker order.
        if (previous.count > 0) {
            // The frames both windows cover: where the speakers are matched.
            const int shared = std::min({all.count - window.firstFrame, current.count, previous.count});
            // order[s] is the column of `current` that continues speaker s.
            const std::vector<int> order = matchSpeakers(previous, current, shared);
            Frames reordered = current;
            for (int r = 0; r < current.count; ++r)
                for (int s = 0; s < all.width; ++s)
                    reordered.row(r)[s] = current.row(r)[order[std::size_t(s)]];
            current = std::move(reordered);
        }
        // The overlap's frames stay those of the earlier window.
        for (int r = std::max(all.count - window.firstFrame, 0); r < current.count; ++r)
            all.data.insert(all.data.end(), current.row(r), current.row(r) + all.width);
        // Recomputed from the data, so it always agrees with the rows appended.
        all.count = int(all.data.size()) / all.width;
        // The relabelled window becomes the reference, so the next match compares against the
        // labels already in `all`.
        previous = std::move(current);
    }
    return all;
}

std::vector<int> matchSpeakers(const Frames& previous, const Frames& next, int frames)
{
    const int speakers = previous.width;
    // Tries every ordering of the speakers, so the cost grows as speakers! times frames, e.g. 4
    // speakers give 24 orders.
    std::vector<int> order(static_cast<std::size_t>(speakers)), best;
    std::iota(order.begin(), order.end(), 0);
    // Below any reachable sum, so the first order tried (the identity) is kept even when `frames`
    // is 0.
    double bestAgreement = -1.0;
    do {
        double agreement = 0.0;
        for (int r = 0; r < frames; ++r) {
            // The last `frames` rows of `previous`, lined up with the first rows of `next`.
            const float* before = previous.row(previous.count - frames + r);
            const float* after = next.row(r);
            for (int s = 0; s < speakers; ++s)
                agreement += 1.0 - std::fabs(double(before[s]) - double(after[order[std::size_t(s)]]));
        }
        // Strict comparison: on ties the earlier permutation wins, which favours orders closer to
        // the identity.
        if (agreement > bestAgreement) {
            bestAgreement = agreement;
            best = order;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    return best;
}

std::vector<std::vector<SpeakerSegment>> speakerSegments(const Frames& activities)
{
    std::vector<std::vector<SpeakerSegment>> segments(std::size_t(activities.width));
    for (int s = 0; s < activities.width; ++s) {
        int start = -1;
        // Runs one step past the last row, with `active` false there, so a run still open at the
        // end closes at `count`.
        for (int r = 0; r <= activities.count; ++r) {
            // Strictly above 0.5: activities 0.2, 0.7, 0.9, 0.4 give one segment {1, 3}.
            const bool active = r < activities.count && activities.row(r)[s] > 0.5f;
            if (active && start < 0)
                start = r;
            if (!active && start >= 0) {
                segments[std::size_t(s)].push_back(SpeakerSegment{start, r});
                start = -1;
            }
        }
    }
    return segments;
}

}  // namespace wendle::parakeet
