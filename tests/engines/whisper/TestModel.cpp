/*
 * Helpers for the whisper tests: reading test-data files, decoding WAV through parseWav, creating
 * scratch folders, writing a generated model around a vocabulary file, and measuring a loaded
 * model. The measurements are the bytes of each half and the resident size of the model's mapping.
 * Failures throw std::runtime_error with the path or message, so the calling test fails with a
 * readable reason.
 */
#include "TestModel.h"

#include "WavData.h"

#include "support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wendle::whisper::test {

std::vector<std::uint8_t> readTestdata(const std::string& relative)
{
    const std::string path = wendle::test::testdataPath(QString::fromStdString(relative)).toStdString();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing test data " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<float> readWavSamples(const std::string& relative)
{
    std::string error;
    auto samples = parseWav(readTestdata(relative), error);
    if (!samples)
        throw std::runtime_error(relative + ": " + error);
    return *samples;
}

std::string freshFolder(const std::string& name)
{
    const std::string folder = wendle::test::scratchDir().toStdString() + "/" + name;
    // An existing folder is reused as it is, not emptied, so a later write of the same file name
    // replaces the earlier file.
    std::filesystem::create_directories(folder);
    return folder;
}

std::string writeTestModel(const TestModelRecipe& recipe, const std::string& folder, const std::string& fileName)
{
    const std::string path = folder + "/" + fileName;
    // recipe.vocabFile is a test-data path, and its raw bytes go into the written model.
    writeModelFile(recipe, readTestdata(recipe.vocabFile), path);
    return path;
}

std::vector<const Tensor*> tensorsOf(const ModelFile& model, ModelHalf half)
{
    std::vector<const Tensor*> tensors;
    for (const Tensor& t : model.tensors())
        if (inHalf(t, half))
            tensors.push_back(&t);
    return tensors;
}

std::size_t halfBytes(const ModelFile& model, ModelHalf half)
{
    std::size_t bytes = 0;
    for (const Tensor* t : tensorsOf(model, half))
        bytes += t->bytes();
    return bytes;
}

std::size_t residentModelBytes(const ModelFile& model)
{
    // The mapping is the /proc/self/smaps entry whose range holds the
    // weights; its "Rss:" line counts the pages this process has mapped in.
    const auto inside = reinterpret_cast<std::uintptr_t>(model.tensors().front().data);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inMapping = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        // Only mapping header lines parse as "hex-hex". Attribute lines such as "AnonHugePages:"
        // can begin with hex letters, so the dash check is what rejects them.
        if (head >> std::hex >> begin >> dash >> end && dash == '-') {
            inMapping = begin <= inside && inside < end;
            continue;
        }
        if (inMapping && line.rfind("Rss:", 0) == 0)
            return std::size_t(std::stoull(line.substr(4))) * 1024;
    }
    throw std::runtime_error("the model's mapping is not in /proc/self/smaps");
}

}  // namespace wendle::whisper::test
