/*
 * Works out how the subsampling's stride-2 convolutions shrink frequency and time, gives the
 * converted tensors' own names, and binds every encoder tensor by name and expected shape.
 * bindEncoder walks the configuration in a fixed order: the front-end window and filter bank, the
 * first convolution, one stage per further halving, the output projection (whose input width comes
 * from subsampledFeatures), then each conformer layer. Its three lambdas share the file and
 * configuration. The result holds addresses of the tensors the file hands back, so it lives only
 * as long as they do.
 */
#include "engines/parakeet/EncoderWeights.h"

namespace wendle::parakeet {

// Each halving is a kernel-3, stride-2 convolution padded one each side, so n becomes (n + 2 - 3)
// / 2 + 1, truncated. For factor 8 the loop runs at f = 8, 4, 2 and takes 80 features to 40, 20,
// then 10; factor 1 changes nothing.
int subsampledFeatures(int features, int factor)
{
    for (int f = factor; f > 1; f /= 2)
        features = (features + 2 - 3) / 2 + 1;
    return features;
}

// Time passes through the same convolutions as frequency, so the same formula applies.
int subsampledFrames(int frames, int factor) { return subsampledFeatures(frames, factor); }

std::string foldedDepthwiseName(int layer)
{
    return "encoder.layers." + std::to_string(layer) + ".conv.depthwise_conv.folded_weight";
}

std::string foldedDepthwiseBiasName(int layer)
{
    return "encoder.layers." + std::to_string(layer) + ".conv.depthwise_conv.folded_bias";
}

std::string lstmBiasName(int layer) { return "decoder.prediction.dec_rnn.lstm.bias_l" + std::to_string(layer); }

EncoderWeights bindEncoder(const ConvertedFile& file)
{
    const ModelConfig& config = file.config();
    const EncoderConfig& e = config.encoder;
    const std::int64_t d = e.modelWidth;
    const std::int64_t ff = e.feedForwardWidth;
    const std::int64_t c = e.subsamplingChannels;
    // Every lookup passes the shape the configuration implies, so a tensor of the wrong shape
    // fails here rather than during inference.
    const auto t = [&](const std::string& name, std::vector<std::int64_t> shape) { return &file.tensor(name, shape); };
    const auto bias = [&](const std::string& name, std::int64_t width) {
        // Without useBias the model has no linear biases, so no lookup is made and the pointer
        // stays null.
        return e.useBias ? &file.tensor(name, {width}) : nullptr;
    };
    const auto norm = [&](const std::string& name) {
        return LayerNormWeights{t(name + ".weight", {d}), t(name + ".bias", {d})};
    };

    EncoderWeights w;
    const FrontEndConfig& f = config.frontEnd;
    w.frontEnd.window = t("preprocessor.featurizer.window", {f.windowLength});
    w.frontEnd.filters = t("preprocessor.featurizer.fb", {f.melBins, f.fftSize / 2 + 1});
    w.firstConv = t("encoder.pre_encode.conv.0.weight", {c, 1, 3, 3});
    w.firstConvBias = t("encoder.pre_encode.conv.0.bias", {c});
    // The first convolution is index 0, and each further stage's depthwise and pointwise sit at
    // index and index + 1, starting at 2 and stepping by three. For factor 8 the loop runs at 8
    // and 4, binding conv.2/conv.3 and conv.5/conv.6, which makes three halvings with the first
    // convolution.
    int index = 2;
    for (int factor = e.subsamplingFactor; factor > 2; factor /= 2, index += 3) {
        const std::string dw = "encoder.pre_encode.conv." + std::to_string(index);
        const std::string pw = "encoder.pre_encode.conv." + std::to_string(index + 1);
        w.stages.push_back(SubsamplingStage{t(dw + ".weight", {c, 1, 3, 3}), t(dw + ".bias", {c}),
                                            t(pw + ".weight", {c, c}), t(pw + ".bias", {c})});
    }
    // The projection reads all channels of a subsampled frame flattened together: 256 channels, 80
    // features and factor 8 give 256 * 10 = 2560.
    const std::int64_t flat = c * subsampledFeatures(e.featuresIn, e.subsamplingFactor);
    w.subsamplingOut = t("encoder.pre_encode.out.weight", {d, flat});
    w.subsamplingOutBias = t("encoder.pre_encode.out.bias", {d});

    const std::int64_t heads = e.heads;
    for (int l = 0; l < e.layers; ++l) {
        const std::string p = "encoder.layers." + std::to_string(l) + ".";
        ConformerLayerWeights L;
        L.feedForward1Norm = norm(p + "norm_feed_forward1");
        L.feedForward1Up = t(p + "feed_forward1.linear1.weight", {ff, d});
        L.feedForward1UpBias = bias(p + "feed_forward1.linear1.bias", ff);
        L.feedForward1Down = t(p + "feed_forward1.linear2.weight", {d, ff});
        L.feedForward1DownBias = bias(p + "feed_forward1.linear2.bias", d);
        L.attentionNorm = norm(p + "norm_self_att");
        L.query = t(p + "self_attn.linear_q.weight", {d, d});
        L.queryBias = bias(p + "self_attn.linear_q.bias", d);
        L.key = t(p + "self_attn.linear_k.weight", {d, d});
        L.keyBias = bias(p + "self_attn.linear_k.bias", d);
        L.value = t(p + "self_attn.linear_v.weight", {d, d});
        L.valueBias = bias(p + "self_attn.linear_v.bias", d);
        L.out = t(p + "self_attn.linear_out.weight", {d, d});
        L.outBias = bias(p + "self_attn.linear_out.bias", d);
        L.position = t(p + "self_attn.linear_pos.weight", {d, d});
        // d / heads is integer division, so d 1024 and 8 heads give rows of 128.
        L.positionBiasU = t(p + "self_attn.pos_bias_u", {heads, d / heads});
        L.positionBiasV = t(p + "self_attn.pos_bias_v", {heads, d / heads});
        L.convNorm = norm(p + "norm_conv");
        L.convIn = t(p + "conv.pointwise_conv1.weight", {2 * d, d});
        L.convInBias = bias(p + "conv.pointwise_conv1.bias", 2 * d);
        // These use the converted, folded names, and the bias is bound even without useBias.
        L.depthwise = t(foldedDepthwiseName(l), {d, e.convKernel});
        L.depthwiseBias = t(foldedDepthwiseBiasName(l), {d});
        L.convOut = t(p + "conv.pointwise_conv2.weight", {d, d});
        L.convOutBias = bias(p + "conv.pointwise_conv2.bias", d);
        L.feedForward2Norm = norm(p + "norm_feed_forward2");
        L.feedForward2Up = t(p + "feed_forward2.linear1.weight", {ff, d});
        L.feedForward2UpBias = bias(p + "feed_forward2.linear1.bias", ff);
        L.feedForward2Down = t(p + "feed_forward2.linear2.weight", {d, ff});
        L.feedForward2DownBias = bias(p + "feed_forward2.linear2.bias", d);
        L.outNorm = norm(p + "norm_out");
        w.layers.push_back(L);
    }
    return w;
}

}  // namespace wendle::parakeet
