/*
 * Tests reading PyTorch-style checkpoints and NeMo model archives for the parakeet engine.
 * Checkpoint opens a zip, reads the state dictionary from its pickle, and serves each tensor as
 * floats by name and expected shape. readStateDictionary accepts only the pickle subset a state
 * dictionary needs, and unpackNemo extracts the configuration, weights and side files for
 * parseModelConfig and Tokenizer. The test files are generated into the scratch folder, and
 * failures are checked through errorOf by the file and tensor names in the message.
 */
#include "CheckpointWriter.h"
#include "TinyModels.h"

#include "engines/parakeet/Checkpoint.h"
#include "engines/parakeet/EngineError.h"
#include "engines/parakeet/ModelConfig.h"
#include "engines/parakeet/NemoArchive.h"
#include "engines/parakeet/PickleReader.h"
#include "engines/parakeet/Tokenizer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

using namespace wendle::parakeet;
using namespace wendle::parakeet::test;
using namespace std::string_literals;

namespace {

std::string scratch(const std::string& name)
{
    // Returns a path under the scratch folder as a std::string, the type the engine's paths take.
    return (wendle::test::scratchDir() + "/").toStdString() + name;
}

// The error a call throws, or "" when it succeeds.

StoredTensor tensor(std::vector<std::int64_t> shape, std::vector<float> values,
                    StoredTensor::Type type = StoredTensor::Type::F32)
{
    // Builds a stored tensor from float values; the stored type defaults to F32.
    StoredTensor t;
    t.shape = std::move(shape);
    t.values = std::move(values);
    t.type = type;
    return t;
}

TEST(Checkpoint, ReadsEveryTensorOfAGeneratedStateDictionaryInOrder)
{
    const TinyTransducer dims;
    const StateDictionary weights = transducerWeights(dims, 64);
    // As PyTorch writes it, and with every offset in a zip64 field.
    for (const ZipLayout layout : {ZipLayout::Torch, ZipLayout::Zip64Everywhere}) {
        const std::string path = scratch(layout == ZipLayout::Torch ? "torch.ckpt" : "zip64.ckpt");
        writeFile(path, torchZip(weights, "model_weights", layout));
        // records() keeps the dictionary's order, and floats checks the shape before returning the
        // values.
        const Checkpoint checkpoint(path);
        ASSERT_EQ(checkpoint.records().size(), weights.size());
        for (std::size_t i = 0; i < weights.size(); ++i) {
            const auto& [name, stored] = weights[i];
            EXPECT_EQ(checkpoint.records()[i].name, name);
            EXPECT_EQ(checkpoint.floats(name, stored.shape), stored.values) << name;
        }
    }
}

// Storages first and data.pkl last, as a checkpoint written tensor by
// tensor lies: the same tensors come out.
TEST(Checkpoint, ReadsACheckpointWrittenTensorByTensor)
{
    const TinyTransducer dims;
    const StateDictionary weights = transducerWeights(dims, 64);
    const std::string path = scratch("streamed.ckpt");
    // Each storage is written as its tensor is added, and data.pkl only at finish, so the pickle
    // comes last in the file.
    StreamingTorchZip zip(path);
    for (const auto& [name, tensor] : weights)
        zip.add(name, tensor);
    zip.finish();
    const Checkpoint checkpoint(path);
    ASSERT_EQ(checkpoint.records().size(), weights.size());
    for (const auto& [name, stored] : weights)
        EXPECT_EQ(checkpoint.floats(name, stored.shape), stored.values) << name;
}

// The largest checkpoints hold members past 4 GiB: a storage of that size
// has its sizes, and the one after it its offset, in zip64 fields, as
// PyTorch writes them. The big storage is a hole, so the file costs no disk.
TEST(Checkpoint, ReadsStoragesPastFourGibibytes)
{
    const std::string path = scratch("past4g.ckpt");
    StoredTensor big;
    big.shape = {(std::int64_t(1) << 30) + 16};  // 4 GiB and 64 bytes of floats
    const StoredTensor after = tensor({2, 3}, {1, 2, 3, 4, 5, 6});
    {
        StreamingTorchZip zip(path, "model_weights");
        zip.addZeros("encoder.big", big);
        zip.add("encoder.after", after);
        zip.finish();
    }
    // Only the tensor after the big one is read back, which tests its offset past 4 GiB; the big
    // one is checked by shape alone.
    const Checkpoint checkpoint(path);
    ASSERT_EQ(checkpoint.records().size(), 2u);
    EXPECT_EQ(checkpoint.records()[0].shape, big.shape);
    EXPECT_EQ(checkpoint.floats("encoder.after", after.shape), after.values);
    // The file is deleted at once because its apparent size is over 4 GiB.
    std::filesystem::remove(path);
}

TEST(Checkpoint, ExpandsHalfBfloatAndIntegerStorages)
{
    // Each value is exact in its type: 65504 is the largest finite half, 0.333251953125 is a half
    // close to one third, and the bfloat values need few mantissa bits. An empty shape makes the
    // integer a single scalar.
    const StateDictionary weights{
        {"half", tensor({2, 2}, {1.0f, -0.5f, 0.333251953125f, 65504.0f}, StoredTensor::Type::F16)},
        {"bfloat", tensor({3}, {1.0f, -2.0f, 0.5f}, StoredTensor::Type::BF16)},
        {"count", tensor({}, {42.0f}, StoredTensor::Type::I64)},
    };
    const std::string path = scratch("typed.ckpt");
    writeFile(path, torchZip(weights));
    const Checkpoint checkpoint(path);
    EXPECT_EQ(checkpoint.floats("half", {2, 2}), (std::vector<float>{1.0f, -0.5f, 0.333251953125f, 65504.0f}));
    EXPECT_EQ(checkpoint.floats("bfloat", {3}), (std::vector<float>{1.0f, -2.0f, 0.5f}));
    EXPECT_EQ(checkpoint.floats("count", {}), (std::vector<float>{42.0f}));
}

TEST(Checkpoint, NamesTheFileAndTensorWhenAShapeOrTensorDoesNotFit)
{
    const std::string path = scratch("shapes.ckpt");
    writeFile(path, torchZip({{"encoder.w", tensor({2, 3}, {1, 2, 3, 4, 5, 6})}}));
    const Checkpoint checkpoint(path);
    // A shape with the same element count but a different layout is refused, and the message names
    // the file, the tensor and both shapes.
    const std::string wrongShape = errorOf([&] { checkpoint.floats("encoder.w", {3, 2}); });
    EXPECT_NE(wrongShape.find(path), std::string::npos) << wrongShape;
    EXPECT_NE(wrongShape.find("tensor encoder.w: has shape [2, 3] where the configuration gives [3, 2]"), std::string::npos)
        << wrongShape;
    const std::string missing = errorOf([&] { checkpoint.floats("decoder.w", {1}); });
    EXPECT_NE(missing.find("tensor decoder.w: missing"), std::string::npos) << missing;
}

// Hand-written pickles, each breaking one rule of a state dictionary.
TEST(Checkpoint, RefusesPicklesOutsideTheStateDictionarySubset)
{
    // A hand-built one-tensor dictionary, used as the accepted case and, with its end cut off, as
    // the truncated one.
    const std::string storage = "\x80\x02}q\x00(X\x01\x00\x00\x00wctorch._utils\n_rebuild_tensor_v2\n("
                                "(X\x07\x00\x00\x00storagectorch\nFloatStorage\nX\x01\x00\x00\x00"
                                "0X\x03\x00\x00\x00" "cpuK\x01tQK\x00K\x01\x85K\x01\x85\x89}tRu."s;
    const struct {
        const char* what;
        std::string pickle;
        const char* error;
    } cases[] = {
        {"a genuine one-tensor dictionary", storage, ""},
        {"a call of os.system", "\x80\x02\x63os\nsystem\nX\x02\x00\x00\x00lsR."s, "the global os.system"},
        {"a builtins eval by STACK_GLOBAL",
         "\x80\x04\x8c\x08\x62uiltins\x8c\x04\x65val\x93."s, "the global builtins.eval"},
        {"an INST opcode", "\x80\x02(i__builtin__\nobject\n."s, "the pickle opcode 0x69"},
        {"a non-tensor entry", "\x80\x02}X\x01\x00\x00\x00xK\x05s."s, "the entry x, which is not a tensor"},
        {"a storage key that climbs folders",
         "\x80\x02}q\x00(X\x01\x00\x00\x00wctorch._utils\n_rebuild_tensor_v2\n((X\x07\x00\x00\x00storagectorch\n"
         "FloatStorage\nX\x04\x00\x00\x00../0X\x03\x00\x00\x00" "cpuK\x01tQK\x00K\x01\x85K\x01\x85\x89}tRu."s,
         "not a plain member name"},
        {"a cut-off stream", storage.substr(0, storage.size() - 3), "ends before its STOP"},
        {"a memo lookup of nothing", "\x80\x02h\x07."s, "never stored"},
        {"an empty stack reduced", "\x80\x02R."s, "more values than the stack holds"},
        {"a string longer than the stream", "\x80\x02X\xff\xff\xff\x7f" "abc."s, "runs past the end"},
    };
    // readStateDictionary gets the raw bytes and a file name; every refusal must name that file
    // and the rule that was broken.
    for (const auto& c : cases) {
        const std::string error = errorOf([&] {
            readStateDictionary({reinterpret_cast<const std::uint8_t*>(c.pickle.data()), c.pickle.size()}, "w.ckpt");
        });
        // An empty expected error marks the case that must read without an error.
        if (*c.error == '\0') {
            EXPECT_EQ(error, "") << c.what;
            continue;
        }
        EXPECT_NE(error.find("w.ckpt"), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

TEST(Checkpoint, RefusesTensorsReachingOutsideTheirStorage)
{
    // A shape larger than its storage.
    const std::string overrun = scratch("overrun.ckpt");
    // A shape of 100 over a four-element storage is refused when the checkpoint opens, before any
    // call to floats.
    writeFile(overrun, torchZip({{"encoder.big", tensor({100}, {1, 2, 3, 4})}}));
    EXPECT_NE(errorOf([&] { Checkpoint{overrun}; }).find("tensor encoder.big: its elements lie outside its storage"),
              std::string::npos);

    // A storage member shorter than the pickle states.
    const StateDictionary one{{"encoder.short", tensor({4}, {1, 2, 3, 4})}};
    const std::string shortStorage = scratch("short.ckpt");
    // The storage holds 8 bytes where four floats need 16.
    writeFile(shortStorage, zipOf({{"archive/data.pkl", pickleStateDictionary(one)}, {"archive/data/0", "12345678"}}));
    EXPECT_NE(errorOf([&] { Checkpoint{shortStorage}; }).find("tensor encoder.short: its storage 0 is shorter"),
              std::string::npos);

    // A storage member that is not there at all.
    const std::string missing = scratch("missing.ckpt");
    // The pickle refers to storage 0, but the zip holds no member for it.
    writeFile(missing, zipOf({{"archive/data.pkl", pickleStateDictionary(one)}}));
    EXPECT_NE(errorOf([&] { Checkpoint{missing}; }).find("tensor encoder.short: its storage 0 is missing"),
              std::string::npos);
}

// Every truncation and thousands of random byte changes of a genuine
// checkpoint either read or fail with an error: never a crash or an
// out-of-bounds read (run under AddressSanitizer to see the latter).
TEST(Checkpoint, SurvivesTruncationsAndRandomBytes)
{
    TinyTransducer dims;
    dims.layers = 1;
    // A single layer keeps the file small, since every truncation and every mutation rewrites and
    // rereads it.
    const std::string genuine = torchZip(transducerWeights(dims, 64));
    const std::string path = scratch("fuzz.ckpt");
    int refused = 0;
    // Each attempt opens the file and reads every tensor. Only EngineError counts as a refusal, so
    // any other exception fails the test.
    const auto attempt = [&](const std::string& bytes) {
        writeFile(path, bytes);
        try {
            const Checkpoint checkpoint(path);
            for (const auto& record : checkpoint.records())
                checkpoint.floats(record.name, record.shape);
        } catch (const EngineError&) {
            ++refused;
        }
    };
    // Each step grows the length by about a thirteenth: 0, 1, ..., 13, 15, 17 and so on, which
    // covers short prefixes densely and long ones sparsely.
    for (std::size_t length = 0; length < genuine.size(); length += 1 + length / 13)
        attempt(genuine.substr(0, length));
    // A fixed seed makes the damage the same on every run.
    std::mt19937 random(11);
    for (int round = 0; round < 1000; ++round) {
        std::string damaged = genuine;
        const int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i)
            damaged[random() % damaged.size()] = char(random());
        attempt(damaged);
    }
    EXPECT_GT(refused, 100);  // most damage is caught, not silently read
}

TEST(NemoArchive, UnpacksConfigurationWeightsAndTokenizer)
{
    const std::string nemo = scratch("tiny.nemo");
    writeTransducerNemo(nemo, TinyTransducer{});
    // unpackNemo writes the weights to the given path and returns the configuration text and the
    // other members by name.
    const NemoContents contents = unpackNemo(nemo, scratch("weights.ckpt"));
    const ModelConfig config = parseModelConfig(contents.configYaml, "model_config.yaml");
    // The tokenizer file named in the configuration must be among the side files, holding exactly
    // the bytes that were packed.
    ASSERT_TRUE(contents.sideFiles.count(config.tokenizerFile)) << config.tokenizerFile;
    EXPECT_EQ(contents.sideFiles.at(config.tokenizerFile), tinyTokenizer());
    const Checkpoint checkpoint(contents.weightsPath);
    EXPECT_TRUE(checkpoint.has("encoder.layers.1.self_attn.pos_bias_u"));
}

TEST(NemoArchive, NamesTheFileOfADamagedOrIncompleteArchive)
{
    const std::string nemo = scratch("tiny.nemo");
    writeTransducerNemo(nemo, TinyTransducer{});
    const std::string whole = readFile(nemo);
    const std::string cut = scratch("cut.nemo");
    // Half an archive is refused, with the archive's path in the message.
    writeFile(cut, whole.substr(0, whole.size() / 2));
    const std::string cutError = errorOf([&] { unpackNemo(cut, scratch("w.ckpt")); });
    EXPECT_NE(cutError.find(cut), std::string::npos) << cutError;

    const std::string noWeights = scratch("noweights.nemo");
    // An archive holding only a configuration is refused for lacking model_weights.ckpt.
    writeNemo(noWeights, {{"model_config.yaml", "a: 1\n"}});
    EXPECT_NE(errorOf([&] { unpackNemo(noWeights, scratch("w.ckpt")); }).find("holds no model_weights.ckpt"),
              std::string::npos);

    const std::string text = scratch("text.nemo");
    writeFile(text, "this is not an archive at all");
    // Plain text must fail with some message; the wording is not pinned down.
    EXPECT_NE(errorOf([&] { unpackNemo(text, scratch("w.ckpt")); }), "");
}

TEST(ModelConfig, ReadsTheDimensionsOfATransducerWithItsCtcHead)
{
    TinyTransducer dims;
    dims.ctc = true;
    dims.useBias = false;
    const ModelConfig config = parseModelConfig(transducerConfig(dims, 64, "t.model"), "cfg");
    EXPECT_EQ(config.kind, ModelConfig::Kind::Transducer);
    EXPECT_EQ(config.frontEnd.melBins, 16);
    EXPECT_EQ(config.frontEnd.windowLength, 40);
    EXPECT_EQ(config.frontEnd.hopLength, 16);
    EXPECT_EQ(config.frontEnd.fftSize, 64);
    EXPECT_EQ(config.encoder.modelWidth, 16);
    EXPECT_EQ(config.encoder.feedForwardWidth, 32);
    EXPECT_EQ(config.encoder.layers, 2);
    EXPECT_FALSE(config.encoder.useBias);
    EXPECT_EQ(config.transducer.vocabularySize, 64);
    EXPECT_EQ(config.transducer.durations, (std::vector<int>{0, 1, 2, 3, 4}));
    // With the CTC head, ctcClasses is the vocabulary of 64 plus the blank, 65.
    EXPECT_EQ(config.ctcClasses, 65);
    EXPECT_EQ(config.tokenizerFile, "t.model");
}

TEST(ModelConfig, NamesTheKeyThatIsMissingOrUnsupported)
{
    const std::string good = transducerConfig(TinyTransducer{}, 64, "t.model");
    // replaced edits one exact substring of the valid YAML and flags the case if that substring is
    // absent, so each case breaks one key.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string yaml = good;
        const auto at = yaml.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return yaml.replace(at, from.size(), to);
    };
    // For example, 3 heads do not divide the model width of 16, and an empty duration list is
    // refused as well.
    const struct {
        std::string yaml;
        const char* error;
    } cases[] = {
        {replaced("  d_model: 16\n", ""), "encoder.d_model is missing"},
        {replaced("subsampling: dw_striding", "subsampling: striding"), "encoder.subsampling = striding is not supported"},
        {replaced("self_attention_model: rel_pos", "self_attention_model: abs_pos"), "abs_pos is not supported"},
        {replaced("n_heads: 2", "n_heads: 3"), "encoder.n_heads does not divide"},
        {replaced("  num_classes: 64\n", "  num_classes: 63\n"), "joint.num_classes differs"},
        {replaced("tdt_durations: [0, 1, 2, 3, 4]", "tdt_durations: []"), "model_defaults.tdt_durations"},
        {replaced("features: 16", "features: many"), "preprocessor.features does not hold"},
        {"{unclosed: [", "not valid YAML"},
    };
    for (const auto& c : cases) {
        const std::string error = errorOf([&] { parseModelConfig(c.yaml, "model_config.yaml"); });
        // Every message names the configuration file that was passed in.
        EXPECT_NE(error.find("model_config.yaml"), std::string::npos) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.error << " / " << error;
    }
}

TEST(Tokenizer, EncodesAndDecodesWithTheCheckpointsSentencePieceModel)
{
    const Tokenizer tokenizer(tinyTokenizer(), "t.model");
    // The tiny tokenizer has 64 pieces, the vocabulary size the transducer configurations use.
    EXPECT_EQ(tokenizer.size(), 64);
    const std::vector<int> ids = tokenizer.encode("ask what you can do");
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(tokenizer.decode(ids), "ask what you can do");
    // Pieces carry a leading space where a word starts, so joining them gives the text with one
    // space in front, which decode drops.
    std::string joined;
    for (const int id : ids)
        joined += tokenizer.text(id);
    EXPECT_EQ(joined, " ask what you can do");
    // Bytes that are not a SentencePiece model are refused, with the file name in the message.
    EXPECT_NE(errorOf([] { Tokenizer("not a model", "bad.model"); }).find("bad.model"), std::string::npos);
}

}  // namespace
