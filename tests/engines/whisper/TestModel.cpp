#include "TestModel.h"

#include "WavData.h"

#include "support/TestSupport.h"

#include <filesystem>
#include <fstream>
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
    std::filesystem::create_directories(folder);
    return folder;
}

std::string writeTestModel(const TestModelRecipe& recipe, const std::string& folder, const std::string& fileName)
{
    const std::string path = folder + "/" + fileName;
    writeModelFile(recipe, readTestdata(recipe.vocabFile), path);
    return path;
}

}  // namespace wendle::whisper::test
