/*
 * Recomputes each stage of the models in double precision with plain loops, as a yardstick for the
 * engine's results. The constructor copies every checkpoint tensor into a map of doubles, and
 * every stage looks weights up by their checkpoint name through t, which throws when a name is
 * absent. Data flows from features (log-mel with per-bin normalisation) through encode (subsample,
 * then each conformer layer) into decode for the transducer, ctcLogProbabilities or
 * speakerActivities. Batch norm is computed from the checkpoint's statistics as they stand. The
 * free functions at the end convert between Matrix and the engine's Features and Frames, and
 * measure the largest difference.
 */
#include "Reference.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace wendle::parakeet::test {

namespace {

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// Scores into probabilities, in place.
void softmax(std::vector<double>& scores)
{
    const double peak = *std::max_element(scores.begin(), scores.end());
    double sum = 0;
    for (double& s : scores)
        sum += (s = std::exp(s - peak));
    for (double& s : scores)
        s /= sum;
}
double swish(double x) { return x * sigmoid(x); }

}  // namespace

Reference::Reference(const Checkpoint& checkpoint, const ModelConfig& config) : config_(config)
{
    for (const auto& record : checkpoint.records()) {
        // Each tensor is read as floats in its recorded shape and widened to double. Its shape is
        // kept by name beside the values.
        const auto values = checkpoint.floats(record.name, record.shape);
        tensors_[record.name] = std::vector<double>(values.begin(), values.end());
        shapes_[record.name] = record.shape;
    }
}

const std::vector<double>& Reference::t(const std::string& name) const
{
    // The returned reference stays valid because the map is filled only in the constructor.
    const auto it = tensors_.find(name);
    if (it == tensors_.end())
        throw std::runtime_error("reference: no tensor " + name);
    return it->second;
}

std::vector<double> Reference::linear(const std::string& name, const std::vector<double>& x, bool bias) const
{
    const auto& w = t(name + ".weight");
    // The weight is row-major [out][in], so out is the weight's size divided by the input length:
    // 12 weights and 4 inputs give 3 outputs. A bias is added only when one is asked for and the
    // checkpoint has it.
    const std::size_t in = x.size(), out = w.size() / in;
    std::vector<double> y(out, 0.0);
    for (std::size_t o = 0; o < out; ++o) {
        double sum = bias && has(name + ".bias") ? t(name + ".bias")[o] : 0.0;
        for (std::size_t i = 0; i < in; ++i)
            sum += w[o * in + i] * x[i];
        y[o] = sum;
    }
    return y;
}

std::vector<double> Reference::layerNorm(const std::string& name, const std::vector<double>& x) const
{
    // Normalises with the population variance (dividing by n) and 1e-5 inside the square root,
    // then applies the per-element weight and bias.
    double mean = 0, var = 0;
    for (const double v : x)
        mean += v;
    mean /= double(x.size());
    for (const double v : x)
        var += (v - mean) * (v - mean);
    var /= double(x.size());
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        y[i] = (x[i] - mean) / std::sqrt(var + 1e-5) * t(name + ".weight")[i] + t(name + ".bias")[i];
    return y;
}

Matrix Reference::features(std::span<const float> samples) const
{
    const auto& f = config_.frontEnd;
    const int n = f.fftSize, bins = n / 2 + 1;
    std::vector<double> x(samples.begin(), samples.end());
    // Pre-emphasis reads the original samples, not x, so the loop order does not matter. x[0]
    // stays unchanged.
    for (std::size_t i = x.size(); i-- > 1;)
        x[i] = double(samples[i]) - f.preemphasis * double(samples[i - 1]);
    // One frame per hop, plus one: 1000 samples with a hop of 100 give 11 frames.
    const int frames = int(samples.size()) / f.hopLength + 1;
    const auto& window = t("preprocessor.featurizer.window");
    const auto& bank = t("preprocessor.featurizer.fb");
    // A window shorter than the FFT sits centred in it, at half the difference. Each frame is
    // centred on frame * hopLength, and samples before the start or past the end stay zero. For n
    // = 512 and a window of 400 (offset 56), frame 0 reads samples from -200 on, and the negative
    // ones count as zero.
    const int offset = (n - f.windowLength) / 2;
    Matrix out(static_cast<std::size_t>(frames), std::vector<double>(std::size_t(f.melBins)));
    for (int frame = 0; frame < frames; ++frame) {
        std::vector<double> framed(static_cast<std::size_t>(n), 0.0);
        for (int i = 0; i < f.windowLength; ++i) {
            const long at = long(frame) * f.hopLength - n / 2 + offset + i;
            if (at >= 0 && at < long(x.size()))
                framed[std::size_t(offset + i)] = x[std::size_t(at)] * window[std::size_t(i)];
        }
        std::vector<double> power(static_cast<std::size_t>(bins));
        // A direct DFT of every bin up to n / 2, kept as power (the squared magnitude).
        for (int k = 0; k < bins; ++k) {
            double re = 0, im = 0;
            for (int i = 0; i < n; ++i) {
                re += framed[std::size_t(i)] * std::cos(2 * std::numbers::pi * k * i / n);
                im -= framed[std::size_t(i)] * std::sin(2 * std::numbers::pi * k * i / n);
            }
            power[std::size_t(k)] = re * re + im * im;
        }
        // The filter bank is row-major [melBins][bins]. logGuard keeps the log finite when a band
        // has no power.
        for (int m = 0; m < f.melBins; ++m) {
            double sum = 0;
            for (int k = 0; k < bins; ++k)
                sum += bank[std::size_t(m * bins + k)] * power[std::size_t(k)];
            out[std::size_t(frame)][std::size_t(m)] = std::log(sum + f.logGuard);
        }
    }
    // NeMo's preprocessor gives the clip floor(length / hop) frames: the
    // statistics cover those, and the STFT's extra frame is masked to zero.
    const std::size_t valid = samples.size() / std::size_t(f.hopLength);
    for (int m = 0; m < f.melBins; ++m) {
        double mean = 0, var = 0;
        for (std::size_t t = 0; t < valid; ++t)
            mean += out[t][std::size_t(m)];
        mean /= double(valid);
        for (std::size_t t = 0; t < valid; ++t)
            var += (out[t][std::size_t(m)] - mean) * (out[t][std::size_t(m)] - mean);
        // Sample deviation (dividing by valid - 1), with 1e-5 added after the root. With 1000
        // samples and a hop of 100, the 10 valid frames set the mean and deviation, and frame 10
        // becomes zero.
        const double deviation = std::sqrt(var / double(valid - 1)) + 1e-5;
        for (std::size_t t = 0; t < out.size(); ++t)
            out[t][std::size_t(m)] = t < valid ? (out[t][std::size_t(m)] - mean) / deviation : 0.0;
    }
    return out;
}

Matrix Reference::subsample(const Matrix& features) const
{
    // maps[c][time][freq]
    using Map = std::vector<Matrix>;
    // A 3x3 convolution with stride 2 and padding 1 over [channel][time][frequency] maps: an
    // 11-row input gives (11 - 1) / 2 + 1 = 6 rows. Weights are indexed by c * 9, so each output
    // channel has one 3x3 kernel. That kernel reads map c when depthwise, and otherwise map 0.
    const auto conv = [](const Map& in, const std::vector<double>& w, const std::vector<double>& b, bool depthwise,
                         int channels) {
        const int h = int(in[0].size()), wd = int(in[0][0].size());
        const int oh = (h - 1) / 2 + 1, ow = (wd - 1) / 2 + 1;
        Map out(static_cast<std::size_t>(channels), Matrix(std::size_t(oh), std::vector<double>(std::size_t(ow))));
        for (int c = 0; c < channels; ++c)
            for (int y = 0; y < oh; ++y)
                for (int x = 0; x < ow; ++x) {
                    double sum = b[std::size_t(c)];
                    const int source = depthwise ? c : 0;
                    for (int i = 0; i < 3; ++i)
                        for (int j = 0; j < 3; ++j) {
                            const int yy = 2 * y + i - 1, xx = 2 * x + j - 1;
                            if (yy >= 0 && yy < h && xx >= 0 && xx < wd)
                                sum += w[std::size_t(c * 9 + i * 3 + j)] * in[std::size_t(source)][std::size_t(yy)][std::size_t(xx)];
                        }
                    out[std::size_t(c)][std::size_t(y)][std::size_t(x)] = sum;
                }
        return out;
    };
    const auto relu = [](Map& m) {
        for (auto& plane : m)
            for (auto& row : plane)
                for (double& v : row)
                    v = std::max(0.0, v);
    };
    const int channels = config_.encoder.subsamplingChannels;
    // The features become a single map. The first convolution halves both axes and spreads that
    // map over the channels.
    Map x{features};
    x = conv(x, t("encoder.pre_encode.conv.0.weight"), t("encoder.pre_encode.conv.0.bias"), false, channels);
    relu(x);
    int index = 2;
    // Each further halving is a depthwise convolution then a pointwise one, at module indices 2
    // and 3, then 5 and 6, and so on. A factor of 8 runs two of them, which with the first
    // convolution makes three halvings.
    for (int factor = config_.encoder.subsamplingFactor; factor > 2; factor /= 2, index += 3) {
        const std::string dw = "encoder.pre_encode.conv." + std::to_string(index);
        const std::string pw = "encoder.pre_encode.conv." + std::to_string(index + 1);
        x = conv(x, t(dw + ".weight"), t(dw + ".bias"), true, channels);
        // The pointwise step mixes channels at each position with a [channels][channels] weight.
        // Copying x first gives mixed its shape.
        Map mixed = x;
        const auto& w = t(pw + ".weight");
        for (int c = 0; c < channels; ++c)
            for (std::size_t y = 0; y < x[0].size(); ++y)
                for (std::size_t z = 0; z < x[0][0].size(); ++z) {
                    double sum = t(pw + ".bias")[std::size_t(c)];
                    for (int k = 0; k < channels; ++k)
                        sum += w[std::size_t(c * channels + k)] * x[std::size_t(k)][y][z];
                    mixed[std::size_t(c)][y][z] = sum;
                }
        x = mixed;
        relu(x);
    }
    Matrix out;
    const double scale = config_.encoder.xscaling ? std::sqrt(double(config_.encoder.modelWidth)) : 1.0;
    // Each time step is flattened channel by channel, with each channel's frequencies in order,
    // before the output projection. Rows are scaled by sqrt(modelWidth) when xscaling is set.
    for (std::size_t time = 0; time < x[0].size(); ++time) {
        std::vector<double> flat;
        for (int c = 0; c < channels; ++c)
            for (const double v : x[std::size_t(c)][time])
                flat.push_back(v);
        auto row = linear("encoder.pre_encode.out", flat, true);
        for (double& v : row)
            v *= scale;
        out.push_back(row);
    }
    return out;
}

// One conformer layer, in this order: a half-weighted feed-forward, relative-position
// self-attention, the convolution module and a second half-weighted feed-forward. Each is added
// back to x, and a final layer norm follows. positionSign multiplies every relative distance i -
// j, and clip is the count of valid frames, or all frames when it is negative.
Matrix Reference::layer(int index, const Matrix& input, int positionSign, int clip) const
{
    const std::string p = "encoder.layers." + std::to_string(index) + ".";
    const auto& e = config_.encoder;
    const int T = int(input.size()), d = e.modelWidth, heads = e.heads, dk = d / heads;
    // NeMo's pad mask: padded keys take no attention, and the depthwise
    // convolution reads zeros in their place.
    const int valid = clip < 0 ? T : std::min(clip, T);
    Matrix x = input;
    const auto feedForward = [&](const std::string& name, const std::string& norm) {
        for (auto& row : x) {
            auto inner = linear(p + name + ".linear1", layerNorm(p + norm, row), true);
            for (double& v : inner)
                v = swish(v);
            const auto out = linear(p + name + ".linear2", inner, true);
            for (int i = 0; i < d; ++i)
                row[std::size_t(i)] += 0.5 * out[std::size_t(i)];
        }
    };
    feedForward("feed_forward1", "norm_feed_forward1");

    // Relative-position self-attention.
    Matrix q, k, v;
    for (const auto& row : x) {
        const auto normed = layerNorm(p + "norm_self_att", row);
        q.push_back(linear(p + "self_attn.linear_q", normed, true));
        k.push_back(linear(p + "self_attn.linear_k", normed, true));
        v.push_back(linear(p + "self_attn.linear_v", normed, true));
    }
    // The relative encoding puts sin at even indices and cos at odd ones, with frequency
    // 10000^(-2i/d), and projects through linear_pos without a bias.
    const auto encoding = [&](int relative) {
        std::vector<double> pe(static_cast<std::size_t>(d));
        for (int i = 0; i < d / 2; ++i) {
            const double frequency = std::pow(10000.0, -2.0 * i / d);
            pe[std::size_t(2 * i)] = std::sin(relative * frequency);
            pe[std::size_t(2 * i + 1)] = std::cos(relative * frequency);
        }
        return linear(p + "self_attn.linear_pos", pe, false);
    };
    const auto& u = t(p + "self_attn.pos_bias_u");
    const auto& bv = t(p + "self_attn.pos_bias_v");
    Matrix context(static_cast<std::size_t>(T), std::vector<double>(std::size_t(d)));
    for (int h = 0; h < heads; ++h)
        for (int i = 0; i < T; ++i) {
            std::vector<double> scores(static_cast<std::size_t>(T));
            for (int j = 0; j < T; ++j) {
                const auto position = encoding(positionSign * (i - j));
                double content = 0, located = 0;
                for (int c = 0; c < dk; ++c) {
                    const std::size_t at = std::size_t(h * dk + c);
                    // The score is ((q + u) . k + (q + v) . position) / sqrt(dk), taken over this
                    // head's dk channels, with u and v the per-channel position biases.
                    content += (q[std::size_t(i)][at] + u[at]) * k[std::size_t(j)][at];
                    located += (q[std::size_t(i)][at] + bv[at]) * position[at];
                }
                scores[std::size_t(j)] = (content + located) / std::sqrt(double(dk));
            }
            // Keys at or past valid are cut before the softmax and restored as zero weights.
            // Padded frames therefore take no attention, while their own query rows are still
            // computed.
            scores.resize(std::size_t(valid));
            softmax(scores);
            scores.resize(std::size_t(T), 0.0);
            for (int j = 0; j < T; ++j)
                for (int c = 0; c < dk; ++c)
                    context[std::size_t(i)][std::size_t(h * dk + c)] +=
                        scores[std::size_t(j)] * v[std::size_t(j)][std::size_t(h * dk + c)];
        }
    for (int i = 0; i < T; ++i) {
        const auto out = linear(p + "self_attn.linear_out", context[std::size_t(i)], true);
        for (int c = 0; c < d; ++c)
            x[std::size_t(i)][std::size_t(c)] += out[std::size_t(c)];
    }

    // Convolution module with batch norm as such.
    Matrix gated;
    for (const auto& row : x) {
        const auto doubled = linear(p + "conv.pointwise_conv1", layerNorm(p + "norm_conv", row), true);
        std::vector<double> g(static_cast<std::size_t>(d));
        // The gated linear unit multiplies the first d outputs by the sigmoid of the second d.
        // Rows from valid on stay zero, so the depthwise convolution reads zeros there.
        if (int(gated.size()) < valid)
            for (int c = 0; c < d; ++c)
                g[std::size_t(c)] = doubled[std::size_t(c)] * sigmoid(doubled[std::size_t(d + c)]);
        gated.push_back(g);
    }
    const int kernel = e.convKernel;
    const auto& dw = t(p + "conv.depthwise_conv.weight");
    Matrix convolved(static_cast<std::size_t>(T), std::vector<double>(std::size_t(d)));
    for (int i = 0; i < T; ++i)
        for (int c = 0; c < d; ++c) {
            double sum = has(p + "conv.depthwise_conv.bias") ? t(p + "conv.depthwise_conv.bias")[std::size_t(c)] : 0.0;
            for (int j = 0; j < kernel; ++j) {
                // The kernel is centred: with a kernel of 9, offsets run from -4 to 4, and
                // positions outside the sequence add nothing.
                const int at = i + j - kernel / 2;
                if (at >= 0 && at < T)
                    sum += dw[std::size_t(c * kernel + j)] * gated[std::size_t(at)][std::size_t(c)];
            }
            const std::size_t cc = std::size_t(c);
            // Batch norm is applied unfolded, from the running statistics with 1e-5, before swish.
            const double normed = (sum - t(p + "conv.batch_norm.running_mean")[cc]) /
                                      std::sqrt(t(p + "conv.batch_norm.running_var")[cc] + 1e-5) *
                                      t(p + "conv.batch_norm.weight")[cc] +
                                  t(p + "conv.batch_norm.bias")[cc];
            convolved[std::size_t(i)][cc] = swish(normed);
        }
    for (int i = 0; i < T; ++i) {
        const auto out = linear(p + "conv.pointwise_conv2", convolved[std::size_t(i)], true);
        for (int c = 0; c < d; ++c)
            x[std::size_t(i)][std::size_t(c)] += out[std::size_t(c)];
    }

    feedForward("feed_forward2", "norm_feed_forward2");
    for (auto& row : x)
        row = layerNorm(p + "norm_out", row);
    return x;
}

Matrix Reference::encode(const Matrix& features, int clipFrames) const
{
    Matrix x = subsample(features);
    // NeMo's lengths through the subsampling: each stride-2, padding-1,
    // kernel-3 convolution takes floor((length + 2 - 3) / 2 + 1).
    int clip = clipFrames < 0 ? int(features.size()) : clipFrames;
    // With 101 feature frames and a factor of 8, the loop runs for the factors 8, 4 and 2: 101
    // becomes 51, then 26, then 13 (the floor of 13.5). The result is then capped at the number of
    // subsampled rows.
    for (int factor = config_.encoder.subsamplingFactor; factor > 1; factor /= 2)
        clip = int(std::floor((clip + 2.0 - 3.0) / 2.0 + 1.0));
    clip = std::min(clip, int(x.size()));
    for (int l = 0; l < config_.encoder.layers; ++l)
        x = layer(l, x, 1, clip);
    // Layers run over every subsampled frame, masked by clip, and only the first clip rows are
    // returned.
    x.resize(std::size_t(clip));
    return x;
}

Reference::State Reference::start() const
{
    // Hidden and cell start at zero in every layer. Predicting the index vocabularySize, which
    // decode treats as emitting nothing, feeds in a zero input and leaves the state that the first
    // joint step uses.
    State state;
    const auto h = std::size_t(config_.transducer.predictionWidth);
    state.hidden.assign(std::size_t(config_.transducer.predictionLayers), std::vector<double>(h, 0.0));
    state.cell = state.hidden;
    predict(config_.transducer.vocabularySize, state);
    return state;
}

void Reference::predict(int token, State& state) const
{
    const auto h = std::size_t(config_.transducer.predictionWidth);
    std::vector<double> input(h, 0.0);
    // The vocabularySize index has no embedding row and keeps a zero input. The embedding width,
    // like each layer's input, must equal predictionWidth, since the weights are indexed by g * h.
    if (token != config_.transducer.vocabularySize)
        for (std::size_t i = 0; i < h; ++i)
            input[i] = t("decoder.prediction.embed.weight")[std::size_t(token) * h + i];
    for (std::size_t l = 0; l < state.hidden.size(); ++l) {
        const std::string s = std::to_string(l), p = "decoder.prediction.dec_rnn.lstm.";
        const auto& wi = t(p + "weight_ih_l" + s);
        const auto& wh = t(p + "weight_hh_l" + s);
        std::vector<double> gates(4 * h);
        for (std::size_t g = 0; g < 4 * h; ++g) {
            double sum = t(p + "bias_ih_l" + s)[g] + t(p + "bias_hh_l" + s)[g];
            for (std::size_t i = 0; i < h; ++i)
                sum += wi[g * h + i] * input[i] + wh[g * h + i] * state.hidden[l][i];
            gates[g] = sum;
        }
        // Gates follow PyTorch's LSTM order (input, forget, cell candidate, output), in blocks of
        // h. Each layer's hidden output feeds the next layer, and the last layer's is the
        // prediction output.
        for (std::size_t i = 0; i < h; ++i) {
            state.cell[l][i] = sigmoid(gates[h + i]) * state.cell[l][i] + sigmoid(gates[i]) * std::tanh(gates[2 * h + i]);
            state.hidden[l][i] = sigmoid(gates[3 * h + i]) * std::tanh(state.cell[l][i]);
        }
        input = state.hidden[l];
    }
    state.output = input;
}

std::vector<double> Reference::joint(const std::vector<double>& encoderFrame, const State& state) const
{
    const auto f = linear("joint.enc", encoderFrame, true);
    const auto g = linear("joint.pred", state.output, true);
    std::vector<double> hidden(f.size());
    for (std::size_t i = 0; i < f.size(); ++i)
        hidden[i] = std::max(0.0, f[i] + g[i]);
    // The joint sums the encoder and prediction projections, applies ReLU and projects to logits.
    // The first vocabularySize + 1 logits are token scores and the rest are duration scores.
    return linear("joint.joint_net.2", hidden, true);
}

std::vector<ReferenceToken> Reference::decode(const Matrix& encoded) const
{
    const auto& c = config_.transducer;
    const std::size_t tokens = std::size_t(c.vocabularySize) + 1;
    std::vector<ReferenceToken> out;
    State state = start();
    int frame = 0, symbols = 0;
    // Greedy decoding picks the best token and, separately, the best duration, which indexes
    // c.durations. Ties go to the lower index, since max_element keeps the first.
    while (frame < int(encoded.size())) {
        const auto logits = joint(encoded[std::size_t(frame)], state);
        const int token = int(std::max_element(logits.begin(), logits.begin() + long(tokens)) - logits.begin());
        const int duration = c.durations[std::size_t(std::max_element(logits.begin() + long(tokens), logits.end()) -
                                                     logits.begin()) - tokens];
        // The index vocabularySize emits nothing. It moves on by its duration, at least one frame,
        // and resets the count of symbols at this frame.
        if (token == c.vocabularySize) {
            frame += std::max(1, duration);
            symbols = 0;
            continue;
        }
        out.push_back({token, frame, duration});
        predict(token, state);
        // An emitted token advances when its duration is non-zero. A zero duration stays on the
        // frame, and after the tenth such token in a row decoding moves one frame on, so the loop
        // always ends.
        if (duration > 0 || ++symbols >= 10) {
            frame += std::max(1, duration);
            symbols = 0;
        }
    }
    return out;
}

Matrix Reference::ctcLogProbabilities(const Matrix& encoded) const
{
    Matrix out;
    for (const auto& row : encoded) {
        auto logits = linear("ctc_decoder.decoder_layers.0", row, true);
        // Log-softmax per frame: subtracting peak + log(sum) leaves log-probabilities whose
        // exponentials sum to 1. Using the peak keeps exp from overflowing.
        const double peak = *std::max_element(logits.begin(), logits.end());
        double sum = 0;
        for (const double v : logits)
            sum += std::exp(v - peak);
        for (double& v : logits)
            v -= peak + std::log(sum);
        out.push_back(logits);
    }
    return out;
}

Matrix Reference::speakerActivities(const Matrix& encoded) const
{
    const auto& sf = config_.sortformer;
    // The encoder output is projected to the Sortformer width. Each layer then applies unmasked
    // multi-head attention without positions, adds the input back and normalises. It then applies
    // a ReLU feed-forward with its own residual and normalises again.
    const int T = int(encoded.size()), heads = sf.heads, dk = sf.width / sf.heads;
    Matrix x;
    for (const auto& row : encoded)
        x.push_back(linear("sortformer_modules.encoder_proj", row, true));
    for (int l = 0; l < sf.layers; ++l) {
        const std::string p = "transformer_encoder.layers." + std::to_string(l) + ".";
        Matrix q, k, v;
        for (const auto& row : x) {
            q.push_back(linear(p + "first_sub_layer.query_net", row, true));
            k.push_back(linear(p + "first_sub_layer.key_net", row, true));
            v.push_back(linear(p + "first_sub_layer.value_net", row, true));
        }
        Matrix next;
        for (int i = 0; i < T; ++i) {
            std::vector<double> context(static_cast<std::size_t>(sf.width), 0.0);
            for (int h = 0; h < heads; ++h) {
                std::vector<double> scores(static_cast<std::size_t>(T));
                for (int j = 0; j < T; ++j) {
                    double dot = 0;
                    for (int c = 0; c < dk; ++c)
                        dot += q[std::size_t(i)][std::size_t(h * dk + c)] * k[std::size_t(j)][std::size_t(h * dk + c)];
                    scores[std::size_t(j)] = dot / std::sqrt(double(dk));
                }
                softmax(scores);
                for (int j = 0; j < T; ++j)
                    for (int c = 0; c < dk; ++c)
                        context[std::size_t(h * dk + c)] += scores[std::size_t(j)] * v[std::size_t(j)][std::size_t(h * dk + c)];
            }
            auto attended = linear(p + "first_sub_layer.out_projection", context, true);
            for (int c = 0; c < sf.width; ++c)
                attended[std::size_t(c)] += x[std::size_t(i)][std::size_t(c)];
            attended = layerNorm(p + "layer_norm_1", attended);
            auto inner = linear(p + "second_sub_layer.dense_in", attended, true);
            for (double& value : inner)
                value = std::max(0.0, value);
            auto out = linear(p + "second_sub_layer.dense_out", inner, true);
            for (int c = 0; c < sf.width; ++c)
                out[std::size_t(c)] += attended[std::size_t(c)];
            next.push_back(layerNorm(p + "layer_norm_2", out));
        }
        x = next;
    }
    Matrix activities;
    // The head applies ReLU, then a hidden layer with ReLU, then a sigmoid per speaker. Each value
    // therefore lies in (0, 1), and each row is one frame.
    for (auto row : x) {
        for (double& value : row)
            value = std::max(0.0, value);
        auto hidden = linear("sortformer_modules.first_hidden_to_hidden", row, true);
        for (double& value : hidden)
            value = std::max(0.0, value);
        auto speakers = linear("sortformer_modules.single_hidden_to_spks", hidden, true);
        for (double& value : speakers)
            value = sigmoid(value);
        activities.push_back(speakers);
    }
    return activities;
}

double maxDifference(const Matrix& a, const Matrix& b)
{
    // A shape mismatch returns infinity, so any tolerance check fails. Two empty matrices give 0.
    if (a.size() != b.size())
        return INFINITY;
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size())
            return INFINITY;
        for (std::size_t j = 0; j < a[i].size(); ++j)
            worst = std::max(worst, std::fabs(a[i][j] - b[i][j]));
    }
    return worst;
}

Matrix toMatrix(const Features& f)
{
    // Features are row-major with bins per frame: element (i, j) is data[i * bins + j].
    Matrix m(std::size_t(f.frames), std::vector<double>(std::size_t(f.bins)));
    for (int i = 0; i < f.frames; ++i)
        for (int j = 0; j < f.bins; ++j)
            m[std::size_t(i)][std::size_t(j)] = f.data[std::size_t(i * f.bins + j)];
    return m;
}

Matrix toMatrix(const Frames& f)
{
    Matrix m(std::size_t(f.count), std::vector<double>(std::size_t(f.width)));
    for (int i = 0; i < f.count; ++i)
        for (int j = 0; j < f.width; ++j)
            m[std::size_t(i)][std::size_t(j)] = f.row(i)[j];
    return m;
}

Features toFeatures(const Matrix& m)
{
    Features f;
    f.frames = int(m.size());
    // Takes the width from the first row, so m must be non-empty. Values are narrowed to float.
    f.bins = int(m[0].size());
    for (const auto& row : m)
        for (const double v : row)
            f.data.push_back(float(v));
    return f;
}

Frames toFrames(const Matrix& m)
{
    // Same layout as toFeatures: m must be non-empty, and its rows are stored one after another as
    // floats.
    Frames f;
    f.count = int(m.size());
    f.width = int(m[0].size());
    for (const auto& row : m)
        for (const double v : row)
            f.data.push_back(float(v));
    return f;
}

}  // namespace wendle::parakeet::test
