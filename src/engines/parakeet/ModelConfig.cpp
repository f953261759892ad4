/*
 * Turns a checkpoint's YAML configuration into a ModelConfig, checking each value the engine
 * relies on and refusing settings it cannot run. A local Reader looks values up by dotted key
 * paths and converts them. It throws BadModel for missing, mistyped or out-of-range values, and
 * Unsupported for keys whose values the engine does not implement. parseModelConfig reads the
 * front end and the encoder first and checks that they agree. It then fills the diarizer section
 * when sortformer_modules is present, and otherwise fills the transducer section, the CTC head and
 * the tokenizer name.
 */
#include "engines/parakeet/ModelConfig.h"

#include "engines/parakeet/EngineError.h"

#include <yaml-cpp/yaml.h>

#include <cmath>

namespace wendle::parakeet {

namespace {

// label_ is a reference, so a Reader must not outlive the label string it was built with.
class Reader {
public:
    Reader(const YAML::Node& root, const std::string& label) : root_(root), label_(label) {}

    [[noreturn]] void fail(const std::string& key, const std::string& why) const
    {
        throw EngineError(EngineError::Kind::BadModel, label_ + ": " + key + " " + why);
    }
    [[noreturn]] void unsupported(const std::string& key, const std::string& value) const
    {
        throw EngineError(EngineError::Kind::Unsupported, label_ + ": " + key + " = " + value + " is not supported");
    }

    // Descends one mapping per dot-separated part; "decoder.prednet.pred_hidden" walks three
    // levels. It returns an Undefined node as soon as a level is not a mapping or lacks the key.
    // The walk reassigns `at`, and yaml-cpp node assignment writes through to the shared node
    // data, so it runs on a clone to leave root_ unchanged.
    YAML::Node node(const std::string& path) const
    {
        YAML::Node at = YAML::Clone(root_);
        std::size_t start = 0;
        while (start <= path.size()) {
            const auto dot = path.find('.', start);
            const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            if (!at.IsMap() || !at[part])
                return YAML::Node(YAML::NodeType::Undefined);
            at = at[part];
            if (dot == std::string::npos)
                break;
            start = dot + 1;
        }
        return at;
    }
    // A key written as null counts as absent, so the fallback overload of get and the n_fft
    // default apply to it.
    bool has(const std::string& path) const
    {
        const YAML::Node n = node(path);
        return n.IsDefined() && !n.IsNull();
    }
    // Both a missing value and a value that yaml-cpp cannot convert become a BadModel error naming
    // the key.
    template <typename T>
    T get(const std::string& path) const
    {
        const YAML::Node n = node(path);
        if (!n.IsDefined() || n.IsNull())
            fail(path, "is missing");
        try {
            return n.as<T>();
        } catch (const YAML::Exception&) {
            fail(path, "does not hold the expected kind of value");
        }
    }
    // The fallback is used only when the key is absent or null. A present value of the wrong kind
    // still throws rather than silently falling back.
    template <typename T>
    T get(const std::string& path, T fallback) const
    {
        return has(path) ? get<T>(path) : fallback;
    }
    // Accepts 1 through 1<<20 (1048576), so 0, negatives and absurd sizes are all rejected as
    // BadModel.
    int positive(const std::string& path) const
    {
        const int value = get<int>(path);
        if (value <= 0 || value > (1 << 20))
            fail(path, "must be a positive size");
        return value;
    }

private:
    YAML::Node root_;
    const std::string& label_;
};

// Window and hop are given in seconds and converted to samples at the sample rate, and the only
// accepted rate is 16000.
FrontEndConfig readFrontEnd(const Reader& in)
{
    FrontEndConfig c;
    c.sampleRate = in.positive("preprocessor.sample_rate");
    if (c.sampleRate != 16000)
        in.unsupported("preprocessor.sample_rate", std::to_string(c.sampleRate));
    // For example, window_size 0.025 rounds to 400 samples and window_stride 0.01 rounds to 160.
    c.windowLength = int(std::lround(in.get<double>("preprocessor.window_size") * c.sampleRate));
    c.hopLength = int(std::lround(in.get<double>("preprocessor.window_stride") * c.sampleRate));
    c.melBins = in.positive("preprocessor.features");
    c.fftSize = in.has("preprocessor.n_fft") ? in.positive("preprocessor.n_fft") : 512;
    // A very small stride can round to 0 samples, and a window longer than the FFT cannot be
    // transformed; both are refused here.
    if (c.windowLength <= 0 || c.hopLength <= 0 || c.windowLength > c.fftSize)
        in.fail("preprocessor.window_size", "does not fit the FFT size");
    const std::string window = in.get<std::string>("preprocessor.window", "hann");
    if (window != "hann")
        in.unsupported("preprocessor.window", window);
    c.preemphasis = in.get<double>("preprocessor.preemph", 0.97);
    if (!in.get<bool>("preprocessor.log", true))
        in.unsupported("preprocessor.log", "false");
    const std::string guardType = in.get<std::string>("preprocessor.log_zero_guard_type", "add");
    if (guardType != "add")
        in.unsupported("preprocessor.log_zero_guard_type", guardType);
    c.logGuard = in.get<double>("preprocessor.log_zero_guard_value", 5.960464477539063e-08);
    const std::string normalise = in.get<std::string>("preprocessor.normalize", "per_feature");
    // "NA" turns normalisation off, and the flag below records which of the two values was given.
    if (normalise != "per_feature" && normalise != "NA")
        in.unsupported("preprocessor.normalize", normalise);
    c.perFeatureNormalise = normalise == "per_feature";
    if (in.get<int>("preprocessor.frame_splicing", 1) != 1)
        in.unsupported("preprocessor.frame_splicing", in.get<std::string>("preprocessor.frame_splicing"));
    return c;
}

// Reads the encoder section; the feed-forward width is derived, for example d_model 1024 with
// factor 4 gives 4096.
EncoderConfig readEncoder(const Reader& in)
{
    EncoderConfig c;
    c.featuresIn = in.positive("encoder.feat_in");
    c.layers = in.positive("encoder.n_layers");
    c.modelWidth = in.positive("encoder.d_model");
    c.heads = in.positive("encoder.n_heads");
    // The model width must split evenly across the heads, for example 1024 across 8 heads gives
    // 128 each.
    if (c.modelWidth % c.heads != 0)
        in.fail("encoder.n_heads", "does not divide encoder.d_model");
    c.feedForwardWidth = c.modelWidth * in.get<int>("encoder.ff_expansion_factor", 4);
    c.convKernel = in.positive("encoder.conv_kernel_size");
    if (c.convKernel % 2 == 0)
        in.fail("encoder.conv_kernel_size", "must be odd");
    const std::string subsampling = in.get<std::string>("encoder.subsampling", "dw_striding");
    if (subsampling != "dw_striding")
        in.unsupported("encoder.subsampling", subsampling);
    c.subsamplingFactor = in.positive("encoder.subsampling_factor");
    // Only the factors 2, 4, 8 and 16 are accepted; any other positive value is Unsupported rather
    // than BadModel.
    if (c.subsamplingFactor != 2 && c.subsamplingFactor != 4 && c.subsamplingFactor != 8 && c.subsamplingFactor != 16)
        in.unsupported("encoder.subsampling_factor", std::to_string(c.subsamplingFactor));
    c.subsamplingChannels = in.positive("encoder.subsampling_conv_channels");
    const std::string attention = in.get<std::string>("encoder.self_attention_model", "rel_pos");
    if (attention != "rel_pos")
        in.unsupported("encoder.self_attention_model", attention);
    if (!in.get<bool>("encoder.untie_biases", true))
        in.unsupported("encoder.untie_biases", "false");
    if (in.get<bool>("encoder.causal_downsampling", false))
        in.unsupported("encoder.causal_downsampling", "true");
    const std::string norm = in.get<std::string>("encoder.conv_norm_type", "batch_norm");
    if (norm != "batch_norm")
        in.unsupported("encoder.conv_norm_type", norm);
    c.xscaling = in.get<bool>("encoder.xscaling", true);
    c.useBias = in.get<bool>("encoder.use_bias", true);
    if (c.featuresIn <= 0)
        in.fail("encoder.feat_in", "must be positive");
    return c;
}

}  // namespace

// Parse errors and a root that is not a mapping both become BadModel naming the label, before any
// key is looked up.
ModelConfig parseModelConfig(const std::string& yaml, const std::string& label)
{
    YAML::Node root;
    try {
        root = YAML::Load(yaml);
    } catch (const YAML::Exception& e) {
        throw EngineError(EngineError::Kind::BadModel, label + ": not valid YAML: " + e.what());
    }
    if (!root.IsMap())
        throw EngineError(EngineError::Kind::BadModel, label + ": the configuration is not a mapping");
    const Reader in(root, label);

    ModelConfig config;
    config.frontEnd = readFrontEnd(in);
    config.encoder = readEncoder(in);
    // The front end's mel bins are the encoder's input features, so the two counts must be equal.
    if (config.encoder.featuresIn != config.frontEnd.melBins)
        in.fail("encoder.feat_in", "differs from preprocessor.features");

    // The diarizer branch returns early, which leaves the transducer fields, ctcClasses and
    // tokenizerFile at their defaults.
    if (in.has("sortformer_modules")) {
        config.kind = ModelConfig::Kind::Diarizer;
        auto& s = config.sortformer;
        s.speakers = in.positive("sortformer_modules.num_spks");
        s.width = in.positive("transformer_encoder.hidden_size");
        s.innerWidth = in.positive("transformer_encoder.inner_size");
        s.heads = in.positive("transformer_encoder.num_attention_heads");
        s.layers = in.positive("transformer_encoder.num_layers");
        if (s.width % s.heads != 0)
            in.fail("transformer_encoder.num_attention_heads", "does not divide transformer_encoder.hidden_size");
        // The fallback is the expected value itself, so an absent key always passes this check.
        if (in.get<int>("sortformer_modules.fc_d_model", config.encoder.modelWidth) != config.encoder.modelWidth)
            in.fail("sortformer_modules.fc_d_model", "differs from encoder.d_model");
        if (in.get<int>("sortformer_modules.tf_d_model", s.width) != s.width)
            in.fail("sortformer_modules.tf_d_model", "differs from transformer_encoder.hidden_size");
        if (in.get<bool>("transformer_encoder.pre_ln", false))
            in.unsupported("transformer_encoder.pre_ln", "true");
        const std::string activation = in.get<std::string>("transformer_encoder.hidden_act", "relu");
        if (activation != "relu")
            in.unsupported("transformer_encoder.hidden_act", activation);
        return config;
    }

    auto& t = config.transducer;
    t.vocabularySize = in.positive("decoder.vocab_size");
    t.predictionWidth = in.positive("decoder.prednet.pred_hidden");
    t.predictionLayers = in.positive("decoder.prednet.pred_rnn_layers");
    t.jointWidth = in.positive("joint.jointnet.joint_hidden");
    const std::string activation = in.get<std::string>("joint.jointnet.activation", "relu");
    if (activation != "relu")
        in.unsupported("joint.jointnet.activation", activation);
    if (!in.get<bool>("decoder.blank_as_pad", true))
        in.unsupported("decoder.blank_as_pad", "false");
    // joint.num_classes has no fallback, so a transducer configuration without it fails as
    // missing.
    if (in.get<int>("joint.num_classes") != t.vocabularySize)
        in.fail("joint.num_classes", "differs from decoder.vocab_size");
    // Allows 1 to 64 duration classes, each advancing 0 to 64 frames, for example [0, 1, 2, 3, 4]
    // is five classes. num_extra_outputs defaults to that count.
    t.durations = in.get<std::vector<int>>("model_defaults.tdt_durations");
    if (t.durations.empty() || t.durations.size() > 64)
        in.fail("model_defaults.tdt_durations", "must list the duration classes");
    for (const int d : t.durations) {
        if (d < 0 || d > 64)
            in.fail("model_defaults.tdt_durations", "holds an impossible duration");
    }
    if (in.get<int>("joint.num_extra_outputs", int(t.durations.size())) != int(t.durations.size()))
        in.fail("joint.num_extra_outputs", "differs from the number of durations");

    // With vocab_size 1024, a num_classes of -1, an absent num_classes or an explicit 1024 all
    // give 1025 classes.
    if (in.has("aux_ctc")) {
        const int classes = in.get<int>("aux_ctc.decoder.num_classes", -1);
        // NeMo writes -1 for "the vocabulary's size"; the blank comes on top.
        config.ctcClasses = (classes <= 0 ? t.vocabularySize : classes) + 1;
    }

    // Keeps only the archive member name: "nemo:tok.model" becomes "tok.model", and
    // "/a/b/tok.model" also becomes "tok.model". A path ending in a slash leaves an empty name and
    // fails.
    std::string tokenizer = in.get<std::string>("tokenizer.model_path");
    if (tokenizer.rfind("nemo:", 0) == 0)
        tokenizer = tokenizer.substr(5);
    const auto slash = tokenizer.rfind('/');
    config.tokenizerFile = slash == std::string::npos ? tokenizer : tokenizer.substr(slash + 1);
    if (config.tokenizerFile.empty())
        in.fail("tokenizer.model_path", "is empty");
    return config;
}

}  // namespace wendle::parakeet
