/*
 * Builds tiny NeMo-style models for tests: a YAML config, seeded random weights under NeMo's
 * tensor names, tokenizer members, all packed into a .nemo archive, plus synthetic tone-burst
 * audio. One `Weights` generator draws every value from a single mt19937 in the order the tensors
 * are added and hands each tensor to a sink. Both `transducerWeights` and `sortformerWeights`
 * begin with `addEncoder`, so reordering or inserting an `add` call shifts every later value. The
 * writers either collect a `StateDictionary` and zip it in memory, or stream tensors into a
 * scratch checkpoint file, pass it to `writeNemo`, then delete it.
 */
#include "TinyModels.h"

#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <sstream>

namespace wendle::parakeet::test {

namespace {

// The tokenizer's members as NeMo names them: a hash, then the file's role.
constexpr const char* kTokenizerMember = "0123abcd_tokenizer.model";
constexpr const char* kTokenizerVocabularyMember = "0123abcd_tokenizer.vocab";
constexpr const char* kVocabularyMember = "0123abcd_vocab.txt";

// Feeds named tensors to a sink while drawing all their values from one seeded generator, so a
// seed and a call order fix every value.
class Weights {
public:
    Weights(unsigned seed, const TensorSink& sink) : random_(seed), sink_(sink) {}

    // Uniform in +-1/sqrt(fanIn), as NeMo's initialisation gives.
    void add(const std::string& name, std::vector<std::int64_t> shape, int fanIn, float gain = 1.0f)
    {
        // The bound is gain / sqrt(fanIn); for example fanIn 16 with gain 1 gives ±0.25, and fanIn
        // 9 with gain 2.5 gives about ±0.833.
        const float bound = gain / std::sqrt(float(fanIn));
        std::uniform_real_distribution<float> uniform(-bound, bound);
        // The fill ignores the element index and draws one value per element, in element order,
        // from the shared generator.
        add(name, std::move(shape), [&](std::size_t) { return uniform(random_); });
    }
    // Calls `fill(i)` once for each flat index in order and stores the result as float, whatever
    // `type` is declared.
    template <typename Fill>
    void add(const std::string& name, std::vector<std::int64_t> shape, Fill fill,
             StoredTensor::Type type = StoredTensor::Type::F32)
    {
        // The element count is the product of the dimensions, so an empty shape gives one element
        // (a scalar) and any zero dimension gives none.
        std::size_t count = 1;
        for (const auto e : shape)
            count *= std::size_t(e);
        StoredTensor t;
        t.shape = std::move(shape);
        t.type = type;
        t.values.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            t.values[i] = fill(i);
        sink_(name, std::move(t));
    }
    // Builds a fresh distribution on each call, but it draws from the same generator, so these
    // calls advance the sequence that `add` uses.
    float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random_); }
private:
    std::mt19937 random_;
    // Held by reference: the sink passed in must outlive this object.
    const TensorSink& sink_;
};

// Applies the output-length rule of a kernel-3, stride-2, padding-1 convolution once per halving
// of `factor`. For bins 80 and factor 8 it runs three times: 80 → 40 → 20 → 10. An odd count
// rounds up, so 65 gives 33.
int subsampledFrequencies(int bins, int factor)
{
    for (int f = factor; f > 1; f /= 2)
        bins = (bins + 2 - 3) / 2 + 1;
    return bins;
}

// Triangular mel filters (Slaney scale, as librosa's default) of shape
// [1, bins, fft/2 + 1].
std::vector<float> melFilterBank(int bins, int fftSize, int sampleRate)
{
    // One-sided spectrum bins: for example an FFT size of 512 gives 257.
    const int frequencies = fftSize / 2 + 1;
    // Slaney's mel scale is linear below 1000 Hz at 200/3 Hz per mel, so 1000 Hz is 15 mel. Above
    // that it is logarithmic, with a step of log(6.4)/27 per mel. `melToHz` inverts it piecewise
    // at the same point.
    const auto hzToMel = [](double hz) {
        const double linear = hz / (200.0 / 3);
        return hz < 1000 ? linear : 15.0 + std::log(hz / 1000) / (std::log(6.4) / 27);
    };
    const auto melToHz = [](double mel) {
        return mel < 15 ? mel * (200.0 / 3) : 1000 * std::exp((std::log(6.4) / 27) * (mel - 15));
    };
    // `bins + 2` edge frequencies, spaced evenly in mel from 0 to the Nyquist mel. Filter m takes
    // points m, m+1 and m+2 as its low, centre and high.
    std::vector<double> points(std::size_t(bins) + 2);
    const double top = hzToMel(sampleRate / 2.0);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = melToHz(top * double(i) / double(bins + 1));
    // Row-major: filter m's weight for FFT bin k sits at m * frequencies + k.
    std::vector<float> bank(std::size_t(bins * frequencies));
    for (int m = 0; m < bins; ++m) {
        const double low = points[std::size_t(m)], centre = points[std::size_t(m) + 1], high = points[std::size_t(m) + 2];
        for (int k = 0; k < frequencies; ++k) {
            // The centre frequency of FFT bin k; with 16000 Hz and a 512-point FFT, bin 1 is 31.25
            // Hz.
            const double hz = double(k) * sampleRate / fftSize;
            const double rise = (hz - low) / (centre - low);
            const double fall = (high - hz) / (high - centre);
            // A triangle that peaks at the centre frequency, clipped to zero outside [low, high].
            // It is scaled by 2 / (high - low), so wider filters have lower peaks.
            const double weight = std::max(0.0, std::min(rise, fall)) * 2.0 / (high - low);
            bank[std::size_t(m * frequencies + k)] = float(weight);
        }
    }
    return bank;
}

}  // namespace

namespace {

// The preprocessor and encoder sections both models share.
std::string encoderConfig(const TinyTransducer& d)
{
    std::ostringstream y;
    // Window and hop are written in seconds; for example a 400-sample window at 16 kHz prints as
    // 0.025. The stream's default six-digit precision applies.
    y << "sample_rate: 16000\n"
      << "preprocessor:\n"
      << "  _target_: nemo.collections.asr.modules.AudioToMelSpectrogramPreprocessor\n"
      << "  sample_rate: 16000\n"
      << "  normalize: per_feature\n"
      << "  window_size: " << d.windowLength / 16000.0 << "\n"
      << "  window_stride: " << d.hopLength / 16000.0 << "\n"
      << "  window: hann\n"
      << "  features: " << d.melBins << "\n"
      << "  n_fft: " << d.fftSize << "\n"
      << "  log: true\n"
      << "  frame_splicing: 1\n"
      << "  dither: 1.0e-05\n"
      << "  pad_to: 0\n"
      << "  pad_value: 0.0\n"
      << "encoder:\n"
      << "  _target_: nemo.collections.asr.modules.ConformerEncoder\n"
      << "  feat_in: " << d.melBins << "\n"
      << "  feat_out: -1\n"
      << "  n_layers: " << d.layers << "\n"
      << "  d_model: " << d.modelWidth << "\n"
      << "  use_bias: " << (d.useBias ? "true" : "false") << "\n"
      << "  subsampling: dw_striding\n"
      << "  subsampling_factor: " << d.subsamplingFactor << "\n"
      << "  subsampling_conv_channels: " << d.subsamplingChannels << "\n"
      << "  causal_downsampling: false\n"
      << "  ff_expansion_factor: " << d.feedForwardExpansion << "\n"
      << "  self_attention_model: rel_pos\n"
      << "  n_heads: " << d.heads << "\n"
      << "  att_context_size: [-1, -1]\n"
      << "  xscaling: " << (d.xscaling ? "true" : "false") << "\n"
      << "  untie_biases: true\n"
      << "  pos_emb_max_len: 5000\n"
      << "  conv_kernel_size: " << d.convKernel << "\n"
      << "  conv_norm_type: batch_norm\n"
;
    return y.str();
}

}  // namespace

// Appends the decoder, joint, TDT, decoding and tokenizer sections to the shared encoder sections.
// `num_extra_outputs` is the number of durations, matching the joint's output rows in
// `transducerWeights`.
std::string transducerConfig(const TinyTransducer& d, int vocabulary, const std::string& tokenizerMember)
{
    std::ostringstream y;
    y << encoderConfig(d)
      << "decoder:\n"
      << "  _target_: nemo.collections.asr.modules.RNNTDecoder\n"
      << "  normalization_mode: null\n"
      << "  blank_as_pad: true\n"
      << "  vocab_size: " << vocabulary << "\n"
      << "  prednet:\n"
      << "    pred_hidden: " << d.predictionWidth << "\n"
      << "    pred_rnn_layers: " << d.predictionLayers << "\n"
      << "joint:\n"
      << "  _target_: nemo.collections.asr.modules.RNNTJoint\n"
      << "  num_classes: " << vocabulary << "\n"
      << "  num_extra_outputs: " << d.durations.size() << "\n"
      << "  jointnet:\n"
      << "    joint_hidden: " << d.jointWidth << "\n"
      << "    activation: relu\n"
      << "    encoder_hidden: " << d.modelWidth << "\n"
      << "    pred_hidden: " << d.predictionWidth << "\n"
      << "model_defaults:\n"
      << "  enc_hidden: " << d.modelWidth << "\n"
      << "  pred_hidden: " << d.predictionWidth << "\n"
      << "  tdt_durations: [";
    // Writes the durations as a flow list; for example durations 0, 1, 2 print as "[0, 1, 2]".
    for (std::size_t i = 0; i < d.durations.size(); ++i)
        y << (i ? ", " : "") << d.durations[i];
    y << "]\n"
      << "  num_tdt_durations: " << d.durations.size() << "\n";
    // The aux_ctc section appears only when `d.ctc` is set, the same condition under which
    // `transducerWeights` adds the `ctc_decoder` tensors.
    if (d.ctc) {
        y << "aux_ctc:\n"
          << "  ctc_loss_weight: 0.3\n"
          << "  decoder:\n"
          << "    _target_: nemo.collections.asr.modules.ConvASRDecoder\n"
          << "    feat_in: " << d.modelWidth << "\n"
          << "    num_classes: " << vocabulary << "\n";
    }
    // The `nemo:` paths below name archive members; `tokenizerMembers` writes members under these
    // same constant names.
    y << "decoding:\n"
      << "  strategy: greedy_batch\n"
      << "  model_type: tdt\n"
      << "  durations: [";
    for (std::size_t i = 0; i < d.durations.size(); ++i)
        y << (i ? ", " : "") << d.durations[i];
    y << "]\n"
      << "  greedy:\n"
      << "    max_symbols: 10\n"
      << "  beam:\n"
      << "    beam_size: 2\n"
      << "    return_best_hypothesis: false\n"
      << "tokenizer:\n"
      << "  dir: null\n"
      << "  type: bpe\n"
      << "  model_path: nemo:" << tokenizerMember << "\n"
      << "  vocab_path: nemo:" << kVocabularyMember << "\n"
      << "  spe_tokenizer_vocab: nemo:" << kTokenizerVocabularyMember << "\n"
      << "target: nemo.collections.asr.models.EncDecRNNTBPEModel\n";
    return y.str();
}

// Collects the streamed tensors in the order they are emitted.
StateDictionary transducerWeights(const TinyTransducer& dims, int vocabulary)
{
    StateDictionary dictionary;
    transducerWeights(dims, vocabulary,
                      [&](const std::string& name, StoredTensor&& tensor) { dictionary.emplace_back(name, std::move(tensor)); });
    return dictionary;
}

namespace {

// The front end's buffers and the FastConformer encoder, as both models have them.
void addEncoder(Weights& w, const TinyTransducer& d)
{
    // `headWidth` uses integer division, so these shapes assume `heads` divides `modelWidth`.
    const std::int64_t width = d.modelWidth;
    const std::int64_t ff = width * d.feedForwardExpansion;
    const std::int64_t c = d.subsamplingChannels;
    const std::int64_t headWidth = width / d.heads;

    // The front end's buffers: a periodic-free (symmetric) Hann window and
    // the mel filter bank, as the featurizer registers them.
    w.add("preprocessor.featurizer.window", {d.windowLength}, [&](std::size_t i) {
        // The symmetric form divides by N - 1, so the first and last samples are both zero.
        return float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(d.windowLength - 1)));
    });
    const auto bank = melFilterBank(d.melBins, d.fftSize, 16000);
    // The leading dimension of 1 follows the featurizer's buffer shape. `bank` holds exactly
    // melBins × (fft/2 + 1) values, one per element.
    w.add("preprocessor.featurizer.fb", {1, d.melBins, d.fftSize / 2 + 1}, [&](std::size_t i) { return bank[i]; });

    // Depthwise-striding subsampling: a full 3x3 convolution, then a
    // depthwise 3x3 plus pointwise 1x1 pair per further halving.
    // Gains that keep the signal's variation over time through the ReLUs
    // (He-style), with small biases, so encoder frames differ as in speech.
    const float gain = 2.5f, biasGain = 0.3f;
    // The fan-in is 9: one input channel times a 3×3 kernel.
    w.add("encoder.pre_encode.conv.0.weight", {c, 1, 3, 3}, 9, gain);
    w.add("encoder.pre_encode.conv.0.bias", {c}, 9, biasGain);
    // Index 0 is the first convolution. Each further halving uses the depthwise layer at `index`
    // and the pointwise layer at `index + 1`, then skips one index, so indices 1, 4, 7… carry no
    // tensors. Factor 8 gives conv.2/3 and conv.5/6: three halvings in all.
    int index = 2;
    for (int f = d.subsamplingFactor; f > 2; f /= 2) {
        const std::string dw = "encoder.pre_encode.conv." + std::to_string(index);
        const std::string pw = "encoder.pre_encode.conv." + std::to_string(index + 1);
        w.add(dw + ".weight", {c, 1, 3, 3}, 9, gain);
        w.add(dw + ".bias", {c}, 9, biasGain);
        w.add(pw + ".weight", {c, c, 1, 1}, int(c), gain);
        w.add(pw + ".bias", {c}, int(c), biasGain);
        index += 3;
    }
    // The output projection sees the channels times the frequency rows left after subsampling; for
    // example 80 bins at factor 8 give 10 rows per channel.
    const std::int64_t flat = c * subsampledFrequencies(d.melBins, d.subsamplingFactor);
    w.add("encoder.pre_encode.out.weight", {width, flat}, int(flat));
    w.add("encoder.pre_encode.out.bias", {width}, int(flat));

    // Norm scales are drawn near 1 and shifts near 0, so every norm is used but none is the
    // identity.
    const auto norm = [&](const std::string& name) {
        w.add(name + ".weight", {width}, [&](std::size_t) { return w.uniform(0.8f, 1.2f); });
        w.add(name + ".bias", {width}, [&](std::size_t) { return w.uniform(-0.1f, 0.1f); });
    };
    const auto linear = [&](const std::string& name, std::int64_t out, std::int64_t in, bool bias) {
        w.add(name + ".weight", {out, in}, int(in));
        if (bias)
            w.add(name + ".bias", {out}, int(in));
    };
    // Per layer, tensors are added in the order ff1, conv, self-attention, ff2, out norm. Tests
    // that compare generated checkpoints depend on this order through the shared generator.
    for (int l = 0; l < d.layers; ++l) {
        const std::string p = "encoder.layers." + std::to_string(l) + ".";
        norm(p + "norm_feed_forward1");
        linear(p + "feed_forward1.linear1", ff, width, d.useBias);
        linear(p + "feed_forward1.linear2", width, ff, d.useBias);
        norm(p + "norm_conv");
        w.add(p + "conv.pointwise_conv1.weight", {2 * width, width, 1}, int(width));
        if (d.useBias)
            w.add(p + "conv.pointwise_conv1.bias", {2 * width}, int(width));
        // A depthwise kernel sees one input channel, so its fan-in is the kernel length.
        w.add(p + "conv.depthwise_conv.weight", {width, 1, d.convKernel}, d.convKernel);
        if (d.useBias)
            w.add(p + "conv.depthwise_conv.bias", {width}, d.convKernel);
        // Running statistics away from 0 and 1 make the eval-time batch norm a real affine
        // transform that a reference must reproduce.
        w.add(p + "conv.batch_norm.weight", {width}, [&](std::size_t) { return w.uniform(0.8f, 1.2f); });
        w.add(p + "conv.batch_norm.bias", {width}, [&](std::size_t) { return w.uniform(-0.1f, 0.1f); });
        w.add(p + "conv.batch_norm.running_mean", {width}, [&](std::size_t) { return w.uniform(-0.2f, 0.2f); });
        w.add(p + "conv.batch_norm.running_var", {width}, [&](std::size_t) { return w.uniform(0.5f, 1.5f); });
        // A scalar (empty shape, one element) stored as I64.
        w.add(p + "conv.batch_norm.num_batches_tracked", {}, [](std::size_t) { return 12345.0f; },
              StoredTensor::Type::I64);
        w.add(p + "conv.pointwise_conv2.weight", {width, width, 1}, int(width));
        if (d.useBias)
            w.add(p + "conv.pointwise_conv2.bias", {width}, int(width));
        norm(p + "norm_self_att");
        // Position terms strong enough to matter, as in trained models.
        w.add(p + "self_attn.pos_bias_u", {d.heads, headWidth}, int(headWidth), 2.0f);
        w.add(p + "self_attn.pos_bias_v", {d.heads, headWidth}, int(headWidth), 4.0f);
        linear(p + "self_attn.linear_q", width, width, d.useBias);
        linear(p + "self_attn.linear_k", width, width, d.useBias);
        linear(p + "self_attn.linear_v", width, width, d.useBias);
        w.add(p + "self_attn.linear_out.weight", {width, width}, int(width), 3.0f);
        if (d.useBias)
            w.add(p + "self_attn.linear_out.bias", {width}, int(width));
        // `linear_pos` never gets a bias, whatever `useBias` says.
        w.add(p + "self_attn.linear_pos.weight", {width, width}, int(width), 4.0f);
        norm(p + "norm_feed_forward2");
        linear(p + "feed_forward2.linear1", ff, width, d.useBias);
        linear(p + "feed_forward2.linear2", width, ff, d.useBias);
        norm(p + "norm_out");
    }
}

}  // namespace

// Emits the encoder first, then the prediction network, the joint, and the CTC head when it is
// requested, all from one generator seeded with `d.seed`.
void transducerWeights(const TinyTransducer& d, int vocabulary, const TensorSink& sink)
{
    Weights w(d.seed, sink);
    addEncoder(w, d);
    const std::int64_t width = d.modelWidth;
    const auto linear = [&](const std::string& name, std::int64_t out, std::int64_t in, bool bias) {
        w.add(name + ".weight", {out, in}, int(in));
        if (bias)
            w.add(name + ".bias", {out}, int(in));
    };
    const std::int64_t h = d.predictionWidth;
    // The embedding has `vocabulary + 1` rows; the extra index `vocabulary` is the blank, the same
    // index the joint bias below favours.
    w.add("decoder.prediction.embed.weight", {vocabulary + 1, h}, int(h));
    for (int l = 0; l < d.predictionLayers; ++l) {
        const std::string s = std::to_string(l);
        // PyTorch LSTM layout: four gates stacked in 4h rows. The input width is h for every
        // layer, because the embedding is also h wide.
        w.add("decoder.prediction.dec_rnn.lstm.weight_ih_l" + s, {4 * h, h}, int(h));
        w.add("decoder.prediction.dec_rnn.lstm.weight_hh_l" + s, {4 * h, h}, int(h));
        w.add("decoder.prediction.dec_rnn.lstm.bias_ih_l" + s, {4 * h}, int(h));
        w.add("decoder.prediction.dec_rnn.lstm.bias_hh_l" + s, {4 * h}, int(h));
    }
    linear("joint.pred", d.jointWidth, h, true);
    linear("joint.enc", d.jointWidth, width, true);
    // Biases that let the blank and the longer durations win often, as in
    // a trained model, so decoding takes every kind of step.
    const std::int64_t outputs = vocabulary + 1 + std::int64_t(d.durations.size());
    w.add("joint.joint_net.2.weight", {outputs, d.jointWidth}, d.jointWidth, 3.0f);
    // The blank gets a fixed 1.0. Duration slot n (i = vocabulary + n) gets 0.3·n ± 0.3, so longer
    // durations lean higher. Token logits get ±0.2.
    w.add("joint.joint_net.2.bias", {outputs}, [&](std::size_t i) {
        if (i == std::size_t(vocabulary))
            return 1.0f;
        if (i > std::size_t(vocabulary))
            return 0.3f * float(i - std::size_t(vocabulary)) + w.uniform(-0.3f, 0.3f);
        return w.uniform(-0.2f, 0.2f);
    });
    if (d.ctc) {
        // A kernel-1 Conv1d head with one row per token plus the blank.
        w.add("ctc_decoder.decoder_layers.0.weight", {vocabulary + 1, width, 1}, int(width));
        w.add("ctc_decoder.decoder_layers.0.bias", {vocabulary + 1}, int(width));
    }
}

namespace {

// The tokenizer's three members of a NeMo BPE checkpoint: the SentencePiece
// model, its vocabulary with scores, and the vocabulary as NeMo lists it
// (word starts bare, word pieces after "##").
std::map<std::string, std::string> tokenizerMembers(int vocabulary)
{
    const TinyTokenizer& tokenizer = tinyTokenizerFiles(vocabulary);
    std::ostringstream listed;
    std::istringstream lines(tokenizer.vocabulary);
    // U+2581, the character SentencePiece puts before a piece that starts a word.
    const std::string wordStart = "\u2581";
    for (std::string line; std::getline(lines, line);) {
        // Keeps the piece before the tab. A word-start piece is listed without its marker; any
        // other piece is listed after "##". For example "▁the" becomes "the" and "ing" becomes
        // "##ing".
        const std::string piece = line.substr(0, line.find('\t'));
        listed << (piece.rfind(wordStart, 0) == 0 ? piece.substr(wordStart.size()) : "##" + piece) << "\n";
    }
    return {{kTokenizerMember, tokenizer.model},
            {kTokenizerVocabularyMember, tokenizer.vocabulary},
            {kVocabularyMember, listed.str()}};
}

}  // namespace

// Builds the whole checkpoint in memory with a fixed vocabulary of 64. `edit`, when set, can alter
// the weights before they are zipped, so a test can make a deliberately changed archive.
void writeTransducerNemo(const std::string& path, const TinyTransducer& dims,
                         const std::function<void(StateDictionary&)>& edit)
{
    const int vocabulary = 64;
    StateDictionary weights = transducerWeights(dims, vocabulary);
    if (edit)
        edit(weights);
    auto members = tokenizerMembers(vocabulary);
    members.emplace("model_config.yaml", transducerConfig(dims, vocabulary, kTokenizerMember));
    members.emplace("model_weights.ckpt", torchZip(weights, "model_weights"));
    writeNemo(path, members);
}

}  // namespace wendle::parakeet::test

namespace wendle::parakeet::test {

// Streams each tensor into a checkpoint file under `scratch` as it is generated, so the full
// dictionary is never held. The finished file is then packed into the archive and deleted.
void streamTransducerNemo(const std::string& path, const TinyTransducer& dims, int vocabulary, const std::string& scratch)
{
    const std::string weights = scratch + "/model_weights.ckpt";
    {
        StreamingTorchZip zip(weights, "model_weights");
        transducerWeights(dims, vocabulary, [&](const std::string& name, StoredTensor&& tensor) { zip.add(name, tensor); });
        zip.finish();
    }
    auto members = tokenizerMembers(vocabulary);
    members.emplace("model_config.yaml", transducerConfig(dims, vocabulary, kTokenizerMember));
    writeNemo(path, members, weights);
    std::remove(weights.c_str());
}

// The same encoder sections, followed by the Sortformer head. `pre_ln: false` selects post-norm
// transformer layers.
std::string sortformerConfig(const TinySortformer& d)
{
    std::ostringstream y;
    y << encoderConfig(d.encoder)
      << "sortformer_modules:\n"
      << "  _target_: nemo.collections.asr.modules.sortformer_modules.SortformerModules\n"
      << "  num_spks: " << d.speakers << "\n"
      << "  fc_d_model: " << d.encoder.modelWidth << "\n"
      << "  tf_d_model: " << d.width << "\n"
      << "transformer_encoder:\n"
      << "  _target_: nemo.collections.asr.modules.transformer.transformer_encoders.TransformerEncoder\n"
      << "  num_layers: " << d.layers << "\n"
      << "  hidden_size: " << d.width << "\n"
      << "  inner_size: " << d.innerWidth << "\n"
      << "  num_attention_heads: " << d.heads << "\n"
      << "  hidden_act: relu\n"
      << "  pre_ln: false\n"
      << "target: nemo.collections.asr.models.sortformer_diar_models.SortformerEncLabelModel\n";
    return y.str();
}

StateDictionary sortformerWeights(const TinySortformer& dims)
{
    StateDictionary dictionary;
    sortformerWeights(dims, [&](const std::string& name, StoredTensor&& tensor) { dictionary.emplace_back(name, std::move(tensor)); });
    return dictionary;
}

// Seeds from `d.encoder.seed` and emits the encoder first, so its encoder tensors equal a
// transducer's built with the same encoder dimensions. Every linear here has a bias.
void sortformerWeights(const TinySortformer& d, const TensorSink& sink)
{
    Weights w(d.encoder.seed, sink);
    addEncoder(w, d.encoder);
    const std::int64_t width = d.width, inner = d.innerWidth;
    const auto linear = [&](const std::string& name, std::int64_t out, std::int64_t in, float gain = 1.0f) {
        w.add(name + ".weight", {out, in}, int(in), gain);
        w.add(name + ".bias", {out}, int(in));
    };
    const auto norm = [&](const std::string& name) {
        w.add(name + ".weight", {width}, [&](std::size_t) { return w.uniform(0.8f, 1.2f); });
        w.add(name + ".bias", {width}, [&](std::size_t) { return w.uniform(-0.1f, 0.1f); });
    };
    linear("sortformer_modules.encoder_proj", width, d.encoder.modelWidth);
    for (int l = 0; l < d.layers; ++l) {
        const std::string p = "transformer_encoder.layers." + std::to_string(l) + ".";
        linear(p + "first_sub_layer.query_net", width, width, 2.0f);
        linear(p + "first_sub_layer.key_net", width, width, 2.0f);
        linear(p + "first_sub_layer.value_net", width, width);
        linear(p + "first_sub_layer.out_projection", width, width);
        norm(p + "layer_norm_1");
        linear(p + "second_sub_layer.dense_in", inner, width);
        linear(p + "second_sub_layer.dense_out", width, inner);
        norm(p + "layer_norm_2");
    }
    // Present in the published checkpoints, unused by the per-frame head.
    linear("sortformer_modules.hidden_to_spks", d.speakers, 2 * width);
    linear("sortformer_modules.first_hidden_to_hidden", width, width, 2.0f);
    linear("sortformer_modules.single_hidden_to_spks", d.speakers, width, 3.0f);
}

void streamSortformerNemo(const std::string& path, const TinySortformer& dims, const std::string& scratch)
{
    const std::string weights = scratch + "/model_weights.ckpt";
    {
        StreamingTorchZip zip(weights, "model_weights");
        sortformerWeights(dims, [&](const std::string& name, StoredTensor&& tensor) { zip.add(name, tensor); });
        zip.finish();
    }
    writeNemo(path, {{"model_config.yaml", sortformerConfig(dims)}}, weights);
    std::remove(weights.c_str());
}

// The in-memory variant; a Sortformer archive carries no tokenizer members.
void writeSortformerNemo(const std::string& path, const TinySortformer& dims)
{
    writeNemo(path, {
                        {"model_config.yaml", sortformerConfig(dims)},
                        {"model_weights.ckpt", torchZip(sortformerWeights(dims), "model_weights")},
                    });
}

// Random-length bursts between `shortest` and `longest` samples, each at one pitch from 150 to
// 3150 Hz. A burst is silent with probability 0.3; otherwise its amplitude is up to 0.5. Gaussian
// noise with a standard deviation of 0.02 runs throughout, and the same seed gives the same
// samples.
std::vector<float> toneBursts(double seconds, unsigned seed, int shortest, int longest)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    // Truncates to whole samples at 16 kHz; 0.6 s gives 9600.
    std::vector<float> samples(std::size_t(seconds * 16000));
    double pitch = 0, loudness = 0;
    std::size_t burstEnd = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i >= burstEnd) {
            burstEnd = i + std::size_t(shortest + (longest - shortest) * uniform(random));
            pitch = 150 + 3000 * uniform(random);
            loudness = uniform(random) < 0.3 ? 0.0 : 0.5 * uniform(random);
        }
        // The phase comes from the absolute sample index, so a new pitch starts mid-cycle rather
        // than at phase zero.
        samples[i] = float(loudness * std::sin(2 * std::numbers::pi * pitch * double(i) / 16000)) + noise(random);
    }
    return samples;
}

}  // namespace wendle::parakeet::test
