/*
 * Computes a slow double-precision reference of the Whisper pipeline for comparing with the
 * engine. It covers tensor expansion, the log-mel spectrogram, the encoder, decoder logits and
 * greedy timestamp-aware decoding. Model expands every tensor of a loaded ModelFile into double
 * vectors keyed by name. Its encode, logits, attention, linear, norm and mlp look weights up by
 * those names and throw if one is absent. In typical use, logMel gives a bins × frames
 * spectrogram, encode turns a 3000-frame window starting at seek into 1500 audio rows, and
 * greedyDecode calls logits on those rows plus a growing token prefix.
 */
#include "Reference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace wendle::whisper::ref {

namespace {

// Decodes an IEEE half from two host-order bytes. A zero exponent is subnormal, mantissa * 2^-24;
// otherwise the value is (1024 + mantissa) * 2^(exponent - 25). For example, 0x3C00 has exponent
// 15 and mantissa 0, giving 1024 * 2^-10 = 1.
double half(const std::uint8_t* p)
{
    std::uint16_t h;
    std::memcpy(&h, p, 2);
    const int sign = h >> 15, exponent = (h >> 10) & 31, mantissa = h & 1023;
    double v = exponent == 0 ? std::ldexp(mantissa, -24) : std::ldexp(1024 + mantissa, exponent - 25);
    return sign ? -v : v;
}

double gelu(double x) { return 0.5 * x * (1.0 + std::erf(x / std::sqrt(2.0))); }

}  // namespace

// F32 and F16 are read element by element. The block types store 32 elements per block of
// blockBytes(type), each block starting with a half scale d.
std::vector<float> dequantize(TensorType type, const std::uint8_t* p, std::size_t count)
{
    std::vector<float> out(count);
    const std::size_t bytes = blockBytes(type);
    for (std::size_t i = 0; i < count; ++i) {
        if (type == TensorType::F32) {
            std::memcpy(&out[i], p + 4 * i, 4);
            continue;
        }
        if (type == TensorType::F16) {
            out[i] = float(half(p + 2 * i));
            continue;
        }
        // The block is chosen by i / 32, so the scale changes every 32 elements.
        const std::uint8_t* b = p + (i / 32) * bytes;
        const std::size_t j = i % 32;  // element within the block
        const double d = half(b);
        // 4-bit types: element j < 16 is the low nibble of byte j, the rest
        // the high nibble of byte j - 16; 5-bit types add bit j of qh.
        auto nibble = [&](const std::uint8_t* qs) { return j < 16 ? qs[j] & 15 : qs[j - 16] >> 4; };
        auto fifth = [&](const std::uint8_t* qh) {
            std::uint32_t bits;
            std::memcpy(&bits, qh, 4);
            return int((bits >> j) & 1) << 4;
        };
        // Block layouts follow the offsets used here: Q4_0 is d then 16 nibble bytes; Q4_1 is d,
        // min, nibbles; Q5_0 is d, 32 high bits, nibbles; Q5_1 is d, min, high bits, nibbles; Q8_0
        // is d then 32 signed bytes. For example, Q4_0 with nibble 3 and d = 0.01 gives (3 - 8) *
        // 0.01 = -0.05.
        switch (type) {
        case TensorType::Q4_0: out[i] = float((nibble(b + 2) - 8) * d); break;
        case TensorType::Q4_1: out[i] = float(nibble(b + 4) * d + half(b + 2)); break;
        case TensorType::Q5_0: out[i] = float(((nibble(b + 6) | fifth(b + 2)) - 16) * d); break;
        case TensorType::Q5_1: out[i] = float((nibble(b + 8) | fifth(b + 4)) * d + half(b + 2)); break;
        case TensorType::Q8_0: out[i] = float(double(std::int8_t(b[2 + j])) * d); break;
        // Any other type leaves the element at zero.
        default: break;
        }
    }
    return out;
}

std::vector<float> logMel(std::span<const float> samples, const std::vector<float>& filters, int bins, int& frames)
{
    const int nFft = 400, hop = 160, spectrum = 201;
    std::vector<double> padded(samples.begin(), samples.end());
    // Appending 480000 zeros means even an empty input yields 480000 / 160 = 3000 frames. `frames`
    // returns the count to the caller, who needs it as the row stride.
    padded.resize(samples.size() + 480000, 0.0);
    const int length = int(padded.size());
    frames = length / hop;
    std::vector<double> mel(std::size_t(bins) * std::size_t(frames));
    // The cosine and sine tables hold the 201 × 400 DFT terms, so each frame's transform is a
    // plain dot product.
    std::vector<double> cosines(nFft * spectrum), sines(nFft * spectrum);
    for (int k = 0; k < spectrum; ++k)
        for (int i = 0; i < nFft; ++i) {
            const double angle = 2 * std::numbers::pi * k * i / nFft;
            cosines[std::size_t(k * nFft + i)] = std::cos(angle);
            sines[std::size_t(k * nFft + i)] = std::sin(angle);
        }
    std::vector<double> frame(nFft), power(spectrum);
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < nFft; ++i) {
            // Frames are centred on f * hop and reflected at both ends of the padded signal. For
            // example, at f = 0 and i = 0, at = -200 maps to sample 200.
            int at = f * hop - nFft / 2 + i;
            if (at < 0)
                at = -at;  // reflect
            if (at >= length)
                at = 2 * (length - 1) - at;
            // A periodic Hann window, dividing by nFft rather than nFft - 1.
            const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / nFft);
            frame[std::size_t(i)] = padded[std::size_t(at)] * hann;
        }
        for (int k = 0; k < spectrum; ++k) {
            double re = 0, im = 0;
            for (int i = 0; i < nFft; ++i) {
                re += frame[std::size_t(i)] * cosines[std::size_t(k * nFft + i)];
                im -= frame[std::size_t(i)] * sines[std::size_t(k * nFft + i)];
            }
            // Only the power is kept, so the sign convention of the imaginary part does not affect
            // the result.
            power[std::size_t(k)] = re * re + im * im;
        }
        for (int m = 0; m < bins; ++m) {
            double sum = 0;
            for (int k = 0; k < spectrum; ++k)
                sum += filters[std::size_t(m * spectrum + k)] * power[std::size_t(k)];
            // The output is one row of `frames` values per mel bin. The 1e-10 floor caps the
            // smallest log at -10 and avoids log of zero.
            mel[std::size_t(m) * std::size_t(frames) + std::size_t(f)] = std::log10(std::max(sum, 1e-10));
        }
    }
    const double peak = *std::max_element(mel.begin(), mel.end());
    std::vector<float> out(mel.size());
    for (std::size_t i = 0; i < mel.size(); ++i)
        out[i] = float((std::max(mel[i], peak - 8.0) + 4.0) / 4.0);
    return out;
}

Model::Model(const ModelFile& file)
{
    for (const Tensor& t : file.tensors()) {
        // Each tensor is expanded to floats and then widened to double.
        const std::vector<float> values = dequantize(t.type, t.data, std::size_t(t.elements()));
        weights_[t.name] = std::vector<double>(values.begin(), values.end());
    }
    const HyperParams& p = file.hparams();
    // The audio width also serves as the text width; the writer sets both to the same value.
    state_ = p.audioState;
    audioHeads_ = p.audioHeads;
    textHeads_ = p.textHeads;
    audioLayers_ = p.audioLayers;
    textLayers_ = p.textLayers;
    mels_ = p.melBins;
    vocab_ = p.vocabSize;
}

const std::vector<double>& Model::w(const std::string& name) const
{
    auto it = weights_.find(name);
    if (it == weights_.end())
        throw std::runtime_error("reference lacks " + name);
    return it->second;
}

// x is rows × in, row-major, and the weight holds one row of `in` values per output. The bias,
// when used, is looked up by name for each output.
std::vector<double> Model::linear(const std::string& name, const std::vector<double>& x, int rows, int in, int out,
                                  bool bias) const
{
    const auto& W = w(name + ".weight");
    std::vector<double> y(std::size_t(rows) * std::size_t(out));
    for (int r = 0; r < rows; ++r)
        for (int o = 0; o < out; ++o) {
            double s = bias ? w(name + ".bias")[std::size_t(o)] : 0.0;
            for (int i = 0; i < in; ++i)
                s += x[std::size_t(r * in + i)] * W[std::size_t(o) * std::size_t(in) + std::size_t(i)];
            y[std::size_t(r) * std::size_t(out) + std::size_t(o)] = s;
        }
    return y;
}

// x is taken by value, normalised row by row in place and returned. Each row is state_ wide.
std::vector<double> Model::norm(const std::string& name, std::vector<double> x, int rows) const
{
    const auto& g = w(name + ".weight");
    const auto& b = w(name + ".bias");
    const int n = state_;
    for (int r = 0; r < rows; ++r) {
        double* v = x.data() + std::size_t(r) * std::size_t(n);
        double mean = 0, var = 0;
        for (int i = 0; i < n; ++i)
            mean += v[i];
        mean /= n;
        for (int i = 0; i < n; ++i)
            var += (v[i] - mean) * (v[i] - mean);
        var /= n;
        // Layer norm uses the population variance with 1e-5 added inside the square root.
        for (int i = 0; i < n; ++i)
            v[i] = (v[i] - mean) / std::sqrt(var + 1e-5) * g[std::size_t(i)] + b[std::size_t(i)];
    }
    return x;
}

std::vector<double> Model::attention(const std::string& prefix, const std::vector<double>& x, int rows,
                                     const std::vector<double>& kv, int kvRows, bool causal, int heads) const
{
    // Each head takes d = n / heads consecutive columns; for example, n = 32 with 2 heads gives d
    // = 16.
    const int n = state_, d = n / heads;
    const auto q = linear(prefix + ".query", x, rows, n, n, true);
    const auto k = linear(prefix + ".key", kv, kvRows, n, n, false);
    const auto v = linear(prefix + ".value", kv, kvRows, n, n, true);
    std::vector<double> out(std::size_t(rows) * std::size_t(n), 0.0), scores(static_cast<std::size_t>(kvRows));
    for (int h = 0; h < heads; ++h)
        for (int r = 0; r < rows; ++r) {
            // In causal mode, row r sees keys 0 to r only, which requires x and kv to have
            // matching rows.
            const int visible = causal ? r + 1 : kvRows;
            // Subtracting the row's peak score before exp keeps the softmax from overflowing.
            double peak = -1e300;
            for (int c = 0; c < visible; ++c) {
                double s = 0;
                for (int i = 0; i < d; ++i)
                    s += q[std::size_t(r * n + h * d + i)] * k[std::size_t(c * n + h * d + i)];
                scores[std::size_t(c)] = s / std::sqrt(double(d));
                peak = std::max(peak, scores[std::size_t(c)]);
            }
            double sum = 0;
            for (int c = 0; c < visible; ++c)
                sum += scores[std::size_t(c)] = std::exp(scores[std::size_t(c)] - peak);
            for (int c = 0; c < visible; ++c)
                for (int i = 0; i < d; ++i)
                    out[std::size_t(r * n + h * d + i)] += scores[std::size_t(c)] / sum * v[std::size_t(c * n + h * d + i)];
        }
    // Heads write disjoint columns of out, which then goes through the output projection.
    return linear(prefix + ".out", out, rows, n, n, true);
}

std::vector<double> Model::mlp(const std::string& prefix, const std::vector<double>& x, int rows) const
{
    auto up = linear(prefix + ".mlp.0", x, rows, state_, 4 * state_, true);
    for (double& u : up)
        u = gelu(u);
    return linear(prefix + ".mlp.2", up, rows, 4 * state_, state_, true);
}

std::vector<double> Model::encode(const std::vector<float>& mel, int frames, int seek) const
{
    // A window of 3000 mel frames becomes 1500 positions after the stride-2 second convolution.
    const int n = state_, length = 3000, positions = 1500;
    // A kernel of 3 with one step of zero padding on each side, followed by GELU. The bound
    // outLength * stride is 3000 for both convolutions, matching each input's length.
    auto conv = [&](const std::string& name, auto input, int channels, int outLength, int stride) {
        const auto& W = w(name + ".weight");
        const auto& B = w(name + ".bias");
        std::vector<double> y(std::size_t(outLength) * std::size_t(n));
        for (int t = 0; t < outLength; ++t)
            for (int o = 0; o < n; ++o) {
                double s = B[std::size_t(o)];
                for (int c = 0; c < channels; ++c)
                    for (int k = 0; k < 3; ++k) {
                        const int at = t * stride + k - 1;
                        if (at >= 0 && at < outLength * stride)
                            s += W[std::size_t((o * channels + c) * 3 + k)] * input(c, at);
                    }
                y[std::size_t(t * n + o)] = gelu(s);
            }
        return y;
    };
    // Reads mel row c at column seek + t, so the window starts `seek` frames in, and seek + 3000
    // must not exceed frames.
    const auto h1 = conv("encoder.conv1", [&](int c, int t) { return double(mel[std::size_t(c) * std::size_t(frames) + std::size_t(seek + t)]); },
                         mels_, length, 1);
    // conv1's output is time × channel row-major, so conv2 indexes it as h1[t * n + c].
    auto x = conv("encoder.conv2", [&](int c, int t) { return h1[std::size_t(t * n + c)]; }, n, positions, 2);
    const auto& pos = w("encoder.positional_embedding");
    // The positional embedding is added element by element, so it must hold at least 1500 × n
    // values.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += pos[i];
    for (int l = 0; l < audioLayers_; ++l) {
        const std::string p = "encoder.blocks." + std::to_string(l);
        // Pre-norm residual blocks: each attention and MLP reads a normalised copy, and its output
        // is added to x.
        const auto h = norm(p + ".attn_ln", x, positions);
        const auto a = attention(p + ".attn", h, positions, h, positions, false, audioHeads_);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += a[i];
        const auto m = mlp(p, norm(p + ".mlp_ln", x, positions), positions);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += m[i];
    }
    return norm("encoder.ln_post", x, positions);
}

std::vector<double> Model::logits(const std::vector<double>& audio, const std::vector<int>& tokens) const
{
    const int n = state_, rows = int(tokens.size());
    const auto& embedding = w("decoder.token_embedding.weight");
    const auto& pos = w("decoder.positional_embedding");
    std::vector<double> x(std::size_t(rows) * std::size_t(n));
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < n; ++i)
            x[std::size_t(r * n + i)] = embedding[std::size_t(tokens[std::size_t(r)]) * std::size_t(n) + std::size_t(i)]
                                        + pos[std::size_t(r * n + i)];
    for (int l = 0; l < textLayers_; ++l) {
        const std::string p = "decoder.blocks." + std::to_string(l);
        const auto h = norm(p + ".attn_ln", x, rows);
        const auto a = attention(p + ".attn", h, rows, h, rows, true, textHeads_);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += a[i];
        // Cross-attention reads the 1500 encoder rows as keys and values, without a causal mask.
        const auto c = attention(p + ".cross_attn", norm(p + ".cross_attn_ln", x, rows), rows, audio, 1500, false,
                                 textHeads_);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += c[i];
        const auto m = mlp(p, norm(p + ".mlp_ln", x, rows), rows);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += m[i];
    }
    // Only the last token's row is normalised and projected, since only the next token is
    // predicted.
    const auto last = norm("decoder.ln", std::vector<double>(x.end() - n, x.end()), 1);
    std::vector<double> out(static_cast<std::size_t>(vocab_));
    for (int v = 0; v < vocab_; ++v) {
        double s = 0;
        for (int i = 0; i < n; ++i)
            s += last[std::size_t(i)] * embedding[std::size_t(v) * std::size_t(n) + std::size_t(i)];
        out[std::size_t(v)] = s;
    }
    return out;
}

std::vector<int> greedyDecode(const Model& model, const std::vector<double>& audio, std::vector<int> prefix,
                              int maxTokens, int endOfText, int timestampBegin, const std::vector<int>& suppressed)
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<int> sampled;
    // The loop stops at maxTokens or when endOfText wins. endOfText itself is never appended.
    while (int(sampled.size()) < maxTokens) {
        std::vector<double> logits = model.logits(audio, prefix);
        const int vocab = int(logits.size());
        for (int t : suppressed)
            logits[std::size_t(t)] = -inf;
        const std::size_t n = sampled.size();
        // `last` means the previous token is a timestamp. `penultimate` means the one before it is
        // a timestamp, or fewer than two tokens exist.
        const bool last = n >= 1 && sampled[n - 1] >= timestampBegin;
        const bool penultimate = n < 2 || sampled[n - 2] >= timestampBegin;
        for (int t = 0; t < vocab; ++t) {
            const bool isTimestamp = t >= timestampBegin;
            // After two timestamps in a row, another timestamp is banned. After a single
            // timestamp, every token below endOfText is banned, leaving another timestamp,
            // endOfText or the ids between them.
            if (last && penultimate && isTimestamp)
                logits[std::size_t(t)] = -inf;
            if (last && !penultimate && t < endOfText)
                logits[std::size_t(t)] = -inf;
            // The first token must be a timestamp; everything else, endOfText included, is banned.
            if (n == 0 && !isTimestamp)
                logits[std::size_t(t)] = -inf;
        }
        int lastTimestamp = -1;
        for (int s : sampled)
            if (s >= timestampBegin)
                lastTimestamp = s;
        if (lastTimestamp >= 0) {
            // Timestamps never go backwards. An unpaired last timestamp may be repeated to close
            // its pair; otherwise the next must be strictly later. For example, with last
            // timestamp T after text, every timestamp below T + 1 is banned.
            const int floor = (last && !penultimate) ? lastTimestamp : lastTimestamp + 1;
            for (int t = timestampBegin; t < floor; ++t)
                logits[std::size_t(t)] = -inf;
        }
        double peak = -inf;
        for (double l : logits)
            peak = std::max(peak, l);
        double total = 0, timestampMass = 0;
        for (int t = 0; t < vocab; ++t) {
            const double p = std::exp(logits[std::size_t(t)] - peak);
            total += p;
            if (t >= timestampBegin)
                timestampMass += p;
        }
        double bestText = -inf;
        for (int t = 0; t < timestampBegin; ++t)
            bestText = std::max(bestText, logits[std::size_t(t)] - peak - std::log(total));
        // When the total log-probability of all timestamps beats the best single text token's, all
        // tokens below timestampBegin are banned, forcing a timestamp.
        if (timestampMass > 0 && std::log(timestampMass / total) > bestText)
            for (int t = 0; t < timestampBegin; ++t)
                logits[std::size_t(t)] = -inf;
        const int token = int(std::max_element(logits.begin(), logits.end()) - logits.begin());
        if (token == endOfText)
            break;
        sampled.push_back(token);
        prefix.push_back(token);
    }
    return sampled;
}

}  // namespace wendle::whisper::ref
