/*
 * Tests converting a .nemo archive into a converted model file and loading that file back. Each
 * test writes a small generated archive into a scratch folder through Files and runs convertNemo.
 * It then either loads the result with TransducerModel::load or captures the EngineError message
 * with errorOf. A failure must name the archive or file path and leave nothing in the folder
 * besides the archive, which leftovers checks. The last test cuts and damages a good converted
 * file to check that loading refuses it.
 */
#include "CheckpointWriter.h"
#include "TinyModels.h"

#include "engines/parakeet/Conversion.h"
#include "engines/parakeet/ConvertedFile.h"
#include "engines/parakeet/EngineError.h"
#include "engines/parakeet/TransducerModel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace wendle::parakeet;
using namespace wendle::parakeet::test;
namespace fs = std::filesystem;

namespace {

// Paths in a models folder under the scratch directory. folder is declared first because nemo and
// converted are built from it, and the constructor body creates the folder only after all three
// are set.
struct Files {
    Files() { fs::create_directories(folder); }
    std::string folder = wendle::test::scratchDir().toStdString() + "/models";
    std::string nemo = folder + "/model.nemo";
    std::string converted = folder + "/model.wpk";
    // Everything left in the folder besides the checkpoint.
    std::vector<std::string> leftovers() const
    {
        // Directory order is unspecified, so callers only compare the result with an empty list or
        // a one-name list.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path() != nemo)
                names.push_back(entry.path().filename().string());
        return names;
    }
};


TEST(Conversion, ConvertsOnceIntoAFileThatLoadsWithItsTokenizer)
{
    Files files;
    TinyTransducer dims;
    dims.ctc = true;
    writeTransducerNemo(files.nemo, dims);
    std::vector<double> reports;
    // The callback gathers every progress fraction, so the test can check that they never decrease
    // and end at exactly 1.0.
    convertNemo(files.nemo, files.converted, {}, [&](double fraction) { reports.push_back(fraction); });
    EXPECT_EQ(files.leftovers(), std::vector<std::string>{"model.wpk"});  // no unpacked weights remain
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), 1.0);

    const auto model = TransducerModel::load(files.converted);
    EXPECT_TRUE(model->hasCtcHead());
    EXPECT_EQ(model->tokenizer().serialized(), tinyTokenizer());
    // 16.0 * 8 / 16000 is 0.008 seconds per encoder frame.
    EXPECT_DOUBLE_EQ(model->frameDuration(), 16.0 * 8 / 16000);
    // Batch norm is folded away; the checkpoint's own statistics are not kept.
    EXPECT_EQ(model->file().find("encoder.layers.0.conv.batch_norm.running_var"), nullptr);
}

// f32 tensors are read where the file maps them: loading copies nothing,
// so a model takes no memory beyond the pages it reads.
TEST(Conversion, F32TensorsAreUsedFromTheMappedFile)
{
    Files files;
    writeTransducerNemo(files.nemo, {});
    // Forcing F32 output lets the loop check each tensor for use straight from the mapping, by
    // comparing the start of values with the raw data pointer.
    convertNemo(files.nemo, files.converted, ConversionOptions{wendle::whisper::TensorType::F32});
    const auto model = TransducerModel::load(files.converted);
    int f32 = 0;
    for (const wendle::whisper::Tensor& t : model->file().tensors()) {
        ASSERT_EQ(t.type, wendle::whisper::TensorType::F32) << t.name;
        ++f32;
        EXPECT_EQ(static_cast<const void*>(t.values.data()), static_cast<const void*>(t.data)) << t.name;
        EXPECT_EQ(t.values.size(), std::size_t(t.elements())) << t.name;
    }
    // Keeps the loop from passing by visiting no tensors at all.
    EXPECT_GT(f32, 10);
}

TEST(Conversion, AShapeThatDoesNotMatchTheConfigurationNamesTheTensorAndLeavesNothing)
{
    Files files;
    writeTransducerNemo(files.nemo, {}, [](StateDictionary& weights) {
        for (auto& [name, tensor] : weights)
            if (name == "encoder.layers.1.self_attn.linear_v.weight") {
                // Values are resized to 16 * 15 = 240, so the stored tensor stays self-consistent
                // and only its shape disagrees with the configuration.
                tensor.shape = {16, 15};
                tensor.values.resize(16 * 15);
            }
    });
    const std::string error = errorOf([&] { convertNemo(files.nemo, files.converted); });
    EXPECT_NE(error.find(files.nemo), std::string::npos) << error;
    EXPECT_NE(error.find("tensor encoder.layers.1.self_attn.linear_v.weight: has shape [16, 15] where the "
                         "configuration gives [16, 16]"),
              std::string::npos)
        << error;
    // A folder holding only the archive shows that a failed conversion removes its partial output.
    EXPECT_TRUE(files.leftovers().empty());
}

TEST(Conversion, MissingTensorsTokenizersAndCutArchivesAreClearErrors)
{
    const struct {
        const char* what;
        std::function<void(const std::string&)> write;
        const char* error;
    } cases[] = {
        {"a missing tensor",
         [](const std::string& path) {
             writeTransducerNemo(path, {}, [](StateDictionary& weights) {
                 std::erase_if(weights, [](const auto& entry) { return entry.first == "joint.pred.bias"; });
             });
         },
         "tensor joint.pred.bias: missing"},
        {"a negative batch-norm variance",
         [](const std::string& path) {
             writeTransducerNemo(path, {}, [](StateDictionary& weights) {
                 for (auto& [name, tensor] : weights)
                     if (name == "encoder.layers.0.conv.batch_norm.running_var")
                         tensor.values[3] = -1.0f;
             });
         },
         "negative variance"},
        {"a cut archive",
         [](const std::string& path) {
             // Keeps the first two thirds of the archive. The expected text is empty because
             // find("") is 0 on any string, so this case only requires a non-empty message that
             // names the path.
             writeTransducerNemo(path, {});
             const std::string whole = readFile(path);
             writeFile(path, whole.substr(0, whole.size() * 2 / 3));
         },
         ""},
        {"a tokenizer of another size",
         [](const std::string& path) {
             // The configuration and the weights are made for 64 pieces, while the tokenizer has
             // 80.
             writeNemo(path, {{"model_config.yaml", transducerConfig({}, 64, "t.model")},
                              {"model_weights.ckpt", torchZip(transducerWeights({}, 64))},
                              {"t.model", tinyTokenizer(80)}});
         },
         "the tokenizer has 80 pieces where decoder.vocab_size is 64"},
        {"no tokenizer",
         [](const std::string& path) {
             writeNemo(path, {{"model_config.yaml", transducerConfig({}, 64, "t.model")},
                              {"model_weights.ckpt", torchZip(transducerWeights({}, 64))}});
         },
         "the tokenizer t.model is not in the archive"},
    };
    for (const auto& c : cases) {
        // Constructing a temporary Files creates the folder and remove_all then deletes it, so the
        // Files below starts each case in a fresh, empty folder.
        fs::remove_all(Files().folder);
        Files files;
        c.write(files.nemo);
        const std::string error = errorOf([&] { convertNemo(files.nemo, files.converted); });
        EXPECT_NE(error, "") << c.what;
        EXPECT_NE(error.find(files.nemo), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(files.leftovers().empty()) << c.what;
    }
}

// A converted file cut anywhere is refused; random damage is refused or, if
// it only hits weight values, loads: never a crash or a read out of bounds.
TEST(ConvertedFile, RefusesCutFilesAndSurvivesRandomDamage)
{
    Files files;
    TinyTransducer dims;
    // One layer keeps the file small, since it is cut and rewritten many times below.
    dims.layers = 1;
    writeTransducerNemo(files.nemo, dims);
    convertNemo(files.nemo, files.converted);
    const std::string genuine = readFile(files.converted);
    const std::string damaged = files.folder + "/damaged.wpk";
    // The step 1 + length / 9 grows with the length: cuts fall at 0 through 9, then at 11, 13, 15
    // and so on, and about 11% apart further out. Lengths stay below the full size.
    for (std::size_t length = 0; length < genuine.size(); length += 1 + length / 9) {
        writeFile(damaged, genuine.substr(0, length));
        const std::string error = errorOf([&] { TransducerModel::load(damaged); });
        EXPECT_NE(error.find(damaged), std::string::npos) << length;
    }
    // A fixed seed makes the damage the same on every run.
    std::mt19937 random(5);
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        // Each round starts from the genuine bytes and overwrites three bytes, each within the
        // last 4000, with random values.
        std::string bytes = genuine;
        // Damage near the end, where the index and footer are.
        for (int i = 0; i < 3; ++i)
            bytes[bytes.size() - 1 - random() % 4000] = char(random());
        writeFile(damaged, bytes);
        refused += errorOf([&] { TransducerModel::load(damaged); }).empty() ? 0 : 1;
    }
    // At most 49 of the 300 damaged files may still load, when the damage hits only weight values.
    EXPECT_GT(refused, 250);
}

}  // namespace
