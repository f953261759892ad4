/*
 * Turns a .nemo archive into the engine's converted model file. convertNemo unpacks the archive,
 * parses its configuration, checks the tokenizer against the vocabulary for transducers, opens the
 * checkpoint and then drives a Converter. Each Converter step reads tensors from the Checkpoint at
 * the shape the configuration implies and hands them to the ConvertedFileWriter, some reshaped,
 * folded or summed on the way. The front end and encoder are always written, then either the
 * transducer or the sortformer heads, and finish() comes last with the configuration and
 * tokenizer.
 */
#include "engines/parakeet/Conversion.h"

#include "engines/parakeet/Checkpoint.h"
#include "engines/parakeet/ConvertedFile.h"
#include "engines/parakeet/EncoderWeights.h"
#include "engines/parakeet/EngineError.h"
#include "engines/parakeet/ModelConfig.h"
#include "engines/parakeet/NemoArchive.h"
#include "engines/parakeet/Tokenizer.h"

#include <cmath>
#include <cstdio>

namespace wendle::parakeet {

namespace {

// Added to each running variance before the square root, so a zero variance gives a finite scale
// of gamma / sqrt(1e-5) rather than a division by zero.
constexpr float kBatchNormEpsilon = 1e-5f;
using whisper::TensorType;

// Removes the unpacked weights whatever happens.
struct RemovedAtEnd {
    std::string path;
    // The destructor runs on normal return and on a throw alike; std::remove's result is ignored,
    // so a file that was never created is no error.
    ~RemovedAtEnd() { std::remove(path.c_str()); }
};

// Holds references only, so the checkpoint, writer, configuration and options must outlive it.
// Every read goes through Checkpoint::floats, which throws when a name is missing or its shape
// differs, so each shape given here is also the check against the checkpoint.
class Converter {
public:
    Converter(const Checkpoint& checkpoint, ConvertedFileWriter& out, const ModelConfig& config,
              const ConversionOptions& options)
        : in_(checkpoint), out_(out), config_(config), options_(options)
    {
    }

    // Reads and writes at the same shape; the type defaults to F32, for vectors and small tensors
    // that stay unquantised.
    void copy(const std::string& name, const std::vector<std::int64_t>& shape, TensorType type = TensorType::F32)
    {
        out_.add(name, shape, in_.floats(name, shape), type);
    }
    // Convolution weights are stored as {rows, columns, 1}; in row-major order that holds the same
    // floats as {rows, columns}, so only the recorded shape changes. The result is written in
    // options_.matrixType.
    void matrix(const std::string& name, std::int64_t rows, std::int64_t columns, bool convolution = false)
    {
        const std::vector<std::int64_t> stored =
            convolution ? std::vector<std::int64_t>{rows, columns, 1} : std::vector<std::int64_t>{rows, columns};
        out_.add(name, {rows, columns}, in_.floats(name, stored), options_.matrixType);
    }
    // The weight goes through matrix() and so takes the matrix type; the bias, when present, stays
    // in F32.
    void linear(const std::string& name, std::int64_t rows, std::int64_t columns, bool bias)
    {
        matrix(name + ".weight", rows, columns);
        if (bias)
            copy(name + ".bias", {rows});
    }
    void norm(const std::string& name, std::int64_t width)
    {
        copy(name + ".weight", {width});
        copy(name + ".bias", {width});
    }

    void frontEnd()
    {
        const FrontEndConfig& f = config_.frontEnd;
        copy("preprocessor.featurizer.window", {f.windowLength});
        // The filter bank is stored with a leading extent of 1 and written without it; with an
        // fftSize of 512 each mel bin has 512 / 2 + 1 = 257 columns.
        const std::vector<std::int64_t> bank{1, f.melBins, f.fftSize / 2 + 1};
        out_.add("preprocessor.featurizer.fb", {f.melBins, f.fftSize / 2 + 1}, in_.floats("preprocessor.featurizer.fb", bank),
                 TensorType::F32);
    }

    void encoder(const std::function<void(double)>& progress)
    {
        const EncoderConfig& e = config_.encoder;
        const std::int64_t d = e.modelWidth, ff = e.feedForwardWidth, c = e.subsamplingChannels;
        copy("encoder.pre_encode.conv.0.weight", {c, 1, 3, 3});
        copy("encoder.pre_encode.conv.0.bias", {c});
        int index = 2;
        // Each pass adds a depthwise and a pointwise convolution at index and index + 1, then
        // moves index on by 3. A factor of 8 runs twice (conv.2 and conv.3, then conv.5 and
        // conv.6) and stops at 2.
        for (int factor = e.subsamplingFactor; factor > 2; factor /= 2, index += 3) {
            const std::string dw = "encoder.pre_encode.conv." + std::to_string(index);
            const std::string pw = "encoder.pre_encode.conv." + std::to_string(index + 1);
            copy(dw + ".weight", {c, 1, 3, 3});
            copy(dw + ".bias", {c});
            // The 1x1 pointwise kernel {c, c, 1, 1} is written as a plain c x c matrix and kept in
            // F32 rather than the matrix type.
            out_.add(pw + ".weight", {c, c}, in_.floats(pw + ".weight", {c, c, 1, 1}), TensorType::F32);
            copy(pw + ".bias", {c});
        }
        // Its input width is the channel count times the feature count that subsampledFeatures
        // gives for this factor.
        linear("encoder.pre_encode.out", d, c * subsampledFeatures(e.featuresIn, e.subsamplingFactor), true);

        for (int l = 0; l < e.layers; ++l) {
            const std::string p = "encoder.layers." + std::to_string(l) + ".";
            norm(p + "norm_feed_forward1", d);
            linear(p + "feed_forward1.linear1", ff, d, e.useBias);
            linear(p + "feed_forward1.linear2", d, ff, e.useBias);
            norm(p + "norm_self_att", d);
            linear(p + "self_attn.linear_q", d, d, e.useBias);
            linear(p + "self_attn.linear_k", d, d, e.useBias);
            linear(p + "self_attn.linear_v", d, d, e.useBias);
            linear(p + "self_attn.linear_out", d, d, e.useBias);
            // The position projection never has a bias, whatever useBias says.
            linear(p + "self_attn.linear_pos", d, d, false);
            // One bias row per head; with d = 1024 and 8 heads each row is 128 wide.
            copy(p + "self_attn.pos_bias_u", {e.heads, d / e.heads});
            copy(p + "self_attn.pos_bias_v", {e.heads, d / e.heads});
            norm(p + "norm_conv", d);
            matrix(p + "conv.pointwise_conv1.weight", 2 * d, d, true);
            if (e.useBias)
                copy(p + "conv.pointwise_conv1.bias", {2 * d});
            // The depthwise convolution and batch norm are not copied as they are: foldBatchNorm
            // writes one merged kernel and bias in their place, between the two pointwise
            // convolutions.
            foldBatchNorm(l);
            matrix(p + "conv.pointwise_conv2.weight", d, d, true);
            if (e.useBias)
                copy(p + "conv.pointwise_conv2.bias", {d});
            norm(p + "norm_feed_forward2", d);
            linear(p + "feed_forward2.linear1", ff, d, e.useBias);
            linear(p + "feed_forward2.linear2", d, ff, e.useBias);
            norm(p + "norm_out", d);
            // Encoder layers fill 0.2 to 0.9 of the progress range; with 24 layers the first
            // reports 0.2 + 0.7 / 24, about 0.229, and the last 0.9.
            if (progress)
                progress(0.2 + 0.7 * double(l + 1) / e.layers);
        }
    }

    // batch_norm(conv(x)) with running statistics is one convolution with
    // scaled weights and a shifted bias.
    void foldBatchNorm(int layer)
    {
        const EncoderConfig& e = config_.encoder;
        const std::int64_t d = e.modelWidth, k = e.convKernel;
        const std::string p = "encoder.layers." + std::to_string(layer) + ".conv.";
        std::vector<float> weight = in_.floats(p + "depthwise_conv.weight", {d, 1, k});
        // Without useBias the convolution bias is taken as zeros, so a folded bias is still
        // written: (0 - mean) * scale + beta.
        std::vector<float> bias = e.useBias ? in_.floats(p + "depthwise_conv.bias", {d}) : std::vector<float>(std::size_t(d));
        const auto gamma = in_.floats(p + "batch_norm.weight", {d});
        const auto beta = in_.floats(p + "batch_norm.bias", {d});
        const auto mean = in_.floats(p + "batch_norm.running_mean", {d});
        const auto variance = in_.floats(p + "batch_norm.running_var", {d});
        // Example: gamma 2, variance 4 (square root about 2), mean 0.5, beta 0.1 and bias 1 give a
        // scale of about 1 for the channel's k weights and a bias of (1 - 0.5) * 1 + 0.1 = 0.6.
        for (std::size_t ch = 0; ch < std::size_t(d); ++ch) {
            // Written as a negated comparison so that NaN is refused as well as negative values.
            if (!(variance[ch] >= 0.0f))
                throw EngineError(EngineError::Kind::BadModel, in_.path() + ": tensor " + p +
                                                                   "batch_norm.running_var: holds a negative variance");
            const float scale = gamma[ch] / std::sqrt(variance[ch] + kBatchNormEpsilon);
            for (std::size_t j = 0; j < std::size_t(k); ++j)
                weight[ch * std::size_t(k) + j] *= scale;
            bias[ch] = (bias[ch] - mean[ch]) * scale + beta[ch];
        }
        // Written as {d, k} in F32 under the names from foldedDepthwiseName and
        // foldedDepthwiseBiasName, which stand in for the checkpoint's depthwise and batch-norm
        // tensors.
        out_.add(foldedDepthwiseName(layer), {d, k}, weight, TensorType::F32);
        out_.add(foldedDepthwiseBiasName(layer), {d}, bias, TensorType::F32);
    }

    void transducer()
    {
        const TransducerConfig& t = config_.transducer;
        const std::int64_t v = t.vocabularySize, h = t.predictionWidth, j = t.jointWidth;
        // The embedding has one row more than the vocabulary.
        copy("decoder.prediction.embed.weight", {v + 1, h});
        for (int l = 0; l < t.predictionLayers; ++l) {
            const std::string s = std::to_string(l);
            const std::string p = "decoder.prediction.dec_rnn.lstm.";
            // Both weight sets are read as 4h x h, so every layer's input must be h wide,
            // including the first, fed by the embedding of width h.
            matrix(p + "weight_ih_l" + s, 4 * h, h);
            matrix(p + "weight_hh_l" + s, 4 * h, h);
            auto bias = in_.floats(p + "bias_ih_l" + s, {4 * h});
            const auto hidden = in_.floats(p + "bias_hh_l" + s, {4 * h});
            // PyTorch's LSTM adds both biases to the same gate inputs, so one summed bias gives
            // the same result.
            for (std::size_t i = 0; i < bias.size(); ++i)
                bias[i] += hidden[i];
            out_.add(lstmBiasName(l), {4 * h}, bias, TensorType::F32);
        }
        linear("joint.pred", j, h, true);
        linear("joint.enc", j, config_.encoder.modelWidth, true);
        // One output per vocabulary entry, one more, and one per duration: a vocabulary of 1024
        // with 5 durations gives 1030 rows.
        linear("joint.joint_net.2", v + 1 + std::int64_t(t.durations.size()), j, true);
        // The CTC head is written only when the configuration gives its class count.
        if (config_.ctcClasses) {
            matrix("ctc_decoder.decoder_layers.0.weight", *config_.ctcClasses, config_.encoder.modelWidth, true);
            copy("ctc_decoder.decoder_layers.0.bias", {*config_.ctcClasses});
        }
    }

    void sortformer()
    {
        const SortformerConfig& s = config_.sortformer;
        const std::int64_t w = s.width, inner = s.innerWidth;
        // Projects encoder frames of modelWidth to the sortformer width w; every matrix in this
        // head carries a bias.
        linear("sortformer_modules.encoder_proj", w, config_.encoder.modelWidth, true);
        for (int l = 0; l < s.layers; ++l) {
            const std::string p = "transformer_encoder.layers." + std::to_string(l) + ".";
            linear(p + "first_sub_layer.query_net", w, w, true);
            linear(p + "first_sub_layer.key_net", w, w, true);
            linear(p + "first_sub_layer.value_net", w, w, true);
            linear(p + "first_sub_layer.out_projection", w, w, true);
            norm(p + "layer_norm_1", w);
            linear(p + "second_sub_layer.dense_in", inner, w, true);
            linear(p + "second_sub_layer.dense_out", w, inner, true);
            norm(p + "layer_norm_2", w);
        }
        linear("sortformer_modules.first_hidden_to_hidden", w, w, true);
        linear("sortformer_modules.single_hidden_to_spks", s.speakers, w, true);
    }

private:
    const Checkpoint& in_;
    ConvertedFileWriter& out_;
    const ModelConfig& config_;
    const ConversionOptions& options_;
};

}  // namespace

void convertNemo(const std::string& nemoPath, const std::string& outPath, const ConversionOptions& options,
                 const std::function<void(double)>& progress)
{
    // Declared first so it is destroyed last, after the writer and checkpoint; the unpacked
    // weights go on return and on any throw.
    const RemovedAtEnd weights{outPath + ".weights"};
    // Clears any earlier output up front, so a failed conversion leaves nothing at outPath, since
    // only finish() renames the partial file into place.
    std::remove(outPath.c_str());
    const NemoContents contents = unpackNemo(nemoPath, weights.path);
    if (progress)
        progress(0.1);
    const ModelConfig config = parseModelConfig(contents.configYaml, nemoPath + ": model_config.yaml");

    std::string tokenizerModel;
    // Only transducers carry a tokenizer; for the sortformer tokenizerModel stays empty and an
    // empty text goes into the index.
    if (config.kind == ModelConfig::Kind::Transducer) {
        const auto it = contents.sideFiles.find(config.tokenizerFile);
        if (it == contents.sideFiles.end())
            throw EngineError(EngineError::Kind::BadModel,
                              nemoPath + ": the tokenizer " + config.tokenizerFile + " is not in the archive");
        const Tokenizer tokenizer(it->second, nemoPath + ": " + config.tokenizerFile);
        // The tokenizer's piece count must equal the decoder's vocabulary, which sizes the
        // embedding and the joint output.
        if (tokenizer.size() != config.transducer.vocabularySize)
            throw EngineError(EngineError::Kind::BadModel,
                              nemoPath + ": the tokenizer has " + std::to_string(tokenizer.size()) +
                                  " pieces where decoder.vocab_size is " + std::to_string(config.transducer.vocabularySize));
        tokenizerModel = it->second;
    }

    // Opened after the configuration and tokenizer checks, labelled with the archive path so its
    // errors name the .nemo file.
    const Checkpoint checkpoint(weights.path, nemoPath + ": model_weights.ckpt");
    if (progress)
        progress(0.2);
    ConvertedFileWriter out(outPath);
    Converter converter(checkpoint, out, config, options);
    // The order is fixed: front end, encoder, then one head. A throw anywhere leaves finish()
    // uncalled, so the writer's destructor removes its partial file.
    converter.frontEnd();
    converter.encoder(progress);
    if (config.kind == ModelConfig::Kind::Transducer)
        converter.transducer();
    else
        converter.sortformer();
    out.finish(contents.configYaml, tokenizerModel);
    if (progress)
        progress(1.0);
}

}  // namespace wendle::parakeet
