/*
 * Generates a model file with random weights in the layout the loader reads. It reuses the header,
 * mel filters and vocabulary from a real vocabulary file. writeModelFile copies that file's
 * leading field and header, then overwrites width, heads, depths and matrix type from the recipe.
 * It appends the rest of the vocabulary file, then the tensors in a fixed order through Writer.
 * Writer's seeded generator makes the same recipe give the same bytes, and each tensor is drawn at
 * random, quantised to its type and written after a small header.
 */
#include "ModelWriter.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace wendle::whisper::test {

namespace {

// Accumulates the whole file in memory. Integers and floats are copied raw, so the byte order is
// the host's.
class Writer {
public:
    explicit Writer(std::uint32_t seed) : rng_(seed) {}

    // Public so writeModelFile can write the finished buffer out in one call.
    std::vector<std::uint8_t> bytes;

    void raw(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void i32(std::int32_t v) { raw(&v, 4); }

    // One tensor with dims given fastest first; values drawn uniformly from
    // [centre - spread, centre + spread].
    void tensor(const std::string& name, std::vector<std::int32_t> ne, TensorType type, float centre, float spread)
    {
        // The element count is the product of the dims; for example, {in, out} = {32, 128} gives
        // 4096.
        std::size_t count = 1;
        for (auto n : ne)
            count *= std::size_t(n);
        std::vector<float> values(count);
        std::uniform_real_distribution<float> dist(centre - spread, centre + spread);
        for (float& v : values)
            v = dist(rng_);
        // Record layout: dim count, name length and type code, then each dim, then the name bytes
        // without a terminator, then the stored data.
        i32(std::int32_t(ne.size()));
        i32(std::int32_t(name.size()));
        i32(std::int32_t(type));
        for (auto n : ne)
            i32(n);
        raw(name.data(), name.size());
        // The whole tensor is quantised as one row of `count` elements.
        std::vector<std::uint8_t> stored(rowBytes(type, count));
        quantize(type, values.data(), stored.data(), count);
        raw(stored.data(), stored.size());
    }

private:
    std::mt19937 rng_;
};

}  // namespace

void writeModelFile(const TestModelRecipe& recipe, const std::vector<std::uint8_t>& vocab, const std::string& path)
{
    // The vocabulary file starts with a 4-byte field followed by 11 int32 header fields. The
    // header is therefore read from offset 4, and the remainder is copied from 4 + 11 * 4 = 48.
    std::int32_t h[11];
    std::memcpy(h, vocab.data() + 4, sizeof h);
    // Vocabulary size, the two context lengths and the mel count are kept from the vocabulary
    // file. All the remaining fields come from the recipe.
    const int vocabSize = h[0], audioContext = h[1], textContext = h[5], mels = h[9];
    const int n = recipe.state;
    // The audio and text widths are both set to the recipe's state, and both head counts to its
    // heads.
    h[2] = n;
    h[3] = recipe.heads;
    h[4] = recipe.audioLayers;
    h[6] = n;
    h[7] = recipe.heads;
    h[8] = recipe.textLayers;
    h[10] = std::int32_t(recipe.matrixType);

    Writer w(recipe.seed);
    w.raw(vocab.data(), 4);
    w.raw(h, sizeof h);
    w.raw(vocab.data() + 48, vocab.size() - 48);

    const TensorType m = recipe.matrixType;
    const float s = recipe.weightScale;
    // Weight dims are {in, out}, with spread s / sqrt(in); for in = 32 and s = 1, values fall
    // within about ±0.177. Biases are always F32.
    auto linear = [&](const std::string& name, int in, int out, bool bias) {
        w.tensor(name + ".weight", {in, out}, m, 0.0f, s / std::sqrt(float(in)));
        if (bias)
            w.tensor(name + ".bias", {out}, TensorType::F32, 0.0f, 0.1f);
    };
    auto norm = [&](const std::string& name, int width) {
        w.tensor(name + ".weight", {width}, TensorType::F32, 1.0f, 0.2f);
        w.tensor(name + ".bias", {width}, TensorType::F32, 0.0f, 0.1f);
    };
    auto attention = [&](const std::string& prefix) {
        linear(prefix + ".query", n, n, true);
        // The key projection has no bias, so an attention adds 7 tensors rather than 8. The loader
        // test's per-block counts depend on this.
        linear(prefix + ".key", n, n, false);
        linear(prefix + ".value", n, n, true);
        linear(prefix + ".out", n, n, true);
    };
    auto block = [&](const std::string& prefix, bool cross) {
        norm(prefix + ".attn_ln", n);
        attention(prefix + ".attn");
        if (cross) {
            norm(prefix + ".cross_attn_ln", n);
            attention(prefix + ".cross_attn");
        }
        norm(prefix + ".mlp_ln", n);
        // The MLP widens to 4n and projects back to n.
        linear(prefix + ".mlp.0", n, 4 * n, true);
        linear(prefix + ".mlp.2", 4 * n, n, true);
    };

    w.tensor("encoder.positional_embedding", {n, audioContext}, TensorType::F32, 0.0f, 0.5f);
    // Convolution weights are stored as F16 whatever matrixType is. Their dims are {3, mels, n},
    // giving a kernel of 3 per input channel and output channel.
    w.tensor("encoder.conv1.weight", {3, mels, n}, TensorType::F16, 0.0f, 1.0f / std::sqrt(3.0f * float(mels)));
    w.tensor("encoder.conv1.bias", {1, n}, TensorType::F32, 0.0f, 0.1f);
    w.tensor("encoder.conv2.weight", {3, n, n}, TensorType::F16, 0.0f, 1.0f / std::sqrt(3.0f * float(n)));
    w.tensor("encoder.conv2.bias", {1, n}, TensorType::F32, 0.0f, 0.1f);
    for (int i = 0; i < recipe.audioLayers; ++i)
        block("encoder.blocks." + std::to_string(i), false);
    norm("encoder.ln_post", n);
    w.tensor("decoder.positional_embedding", {n, textContext}, TensorType::F32, 0.0f, 0.5f);
    // The token embedding uses the matrix type: one row of n values in ±1 per vocabulary entry.
    w.tensor("decoder.token_embedding.weight", {n, vocabSize}, m, 0.0f, 1.0f);
    for (int i = 0; i < recipe.textLayers; ++i)
        block("decoder.blocks." + std::to_string(i), true);
    norm("decoder.ln", n);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(w.bytes.data()), std::streamsize(w.bytes.size()));
    // Checked after the write, so a failed open or a short write both throw.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

}  // namespace wendle::whisper::test
