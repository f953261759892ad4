/*
 * Builds a WhisperEngine from a model file on disk and hands transcription to a Transcriber. The
 * file can come from a given folder, from a per-variant cache, or from a download when one is
 * allowed. create() decides where the file comes from, and every successful path ends in
 * fromFile(). fromFile() loads the model, builds the tokenizer from the model's own vocabulary and
 * records the folder. Each transcribe() call builds a new Transcriber over the shared model and
 * tokenizer, so the engine keeps no decoding state between calls.
 */
#include "engines/whisper/WhisperEngine.h"

#include "engines/whisper/ModelDownload.h"
#include "engines/whisper/ModelVariants.h"
#include "engines/whisper/Transcriber.h"

#include <cstdlib>
#include <filesystem>

namespace wendle::whisper {

namespace fs = std::filesystem;

namespace {

// Empty variables count as unset. Example: XDG_CACHE_HOME=/c gives /c/wendle/whisper-models. With
// it unset and HOME=/h, the result is /h/.cache/wendle/whisper-models. With neither set, a folder
// in the system temp directory is used.
std::string defaultDownloadBase()
{
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return std::string(cache) + "/wendle/whisper-models";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.cache/wendle/whisper-models";
    return (fs::temp_directory_path() / "wendle-whisper-models").string();
}

// Prefixes every line with the engine name and does nothing when no log callback is set.
void say(const EngineConfig& config, const std::string& line)
{
    if (config.log)
        config.log("WhisperEngine: " + line);
}

// The model file inside a folder: the variant's own file name, else the one
// ggml-*.bin there. A path to a file is taken as it is.
Result<std::string> modelFileIn(const std::string& folder, const std::optional<ModelVariant>& variant)
{
    // Filesystem errors land in ec and read as false rather than throwing, so an unreadable path
    // falls through to the matching error below.
    std::error_code ec;
    if (fs::is_regular_file(folder, ec))
        return folder;
    if (!fs::is_directory(folder, ec))
        return makeError(WhisperError::Kind::Io, "The model folder " + folder + " does not exist");
    if (variant && fs::is_regular_file(fs::path(folder) / variant->fileName, ec))
        return (fs::path(folder) / variant->fileName).string();
    // Without the variant's own file, the folder must hold exactly one ggml-*.bin. A second one is
    // an InvalidArgument error rather than a guess, and none at all is an Io error.
    std::string found;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.starts_with("ggml-") && name.ends_with(".bin")) {
            if (!found.empty())
                return makeError(WhisperError::Kind::InvalidArgument,
                                 "The model folder " + folder + " holds more than one model file");
            found = entry.path().string();
        }
    }
    if (found.empty())
        return makeError(WhisperError::Kind::Io, "The model folder " + folder + " holds no model file");
    return found;
}

}  // namespace

WhisperEngine::WhisperEngine(std::shared_ptr<const ModelFile> model, Tokenizer tokenizer, std::string folder)
    : model_(std::move(model)), tokenizer_(std::move(tokenizer)), modelFolder_(std::move(folder))
{
}

Result<std::shared_ptr<WhisperEngine>> WhisperEngine::fromFile(const std::string& path)
{
    auto model = ModelFile::load(path);
    if (!model)
        return model.error();
    // The tokenizer is built from the vocabulary stored inside the model file and sized by its
    // vocabSize, so both always come from the same file.
    auto tokenizer = Tokenizer::create(model.value()->vocabulary(), model.value()->hparams().vocabSize);
    if (!tokenizer)
        return tokenizer.error();
    std::string folder = fs::absolute(fs::path(path)).parent_path().string();
    // Uses new instead of make_shared because the constructor is private.
    return std::shared_ptr<WhisperEngine>(
        new WhisperEngine(std::move(model).value(), std::move(tokenizer).value(), std::move(folder)));
}

Result<std::shared_ptr<WhisperEngine>> WhisperEngine::create(EngineConfig config)
{
    const std::optional<ModelVariant> variant = findModelVariant(config.variant);
    // A given folder wins over the catalogue. The variant only picks a preferred file name there,
    // and an unknown variant still loads the folder's single ggml-*.bin.
    if (config.modelFolder) {
        auto file = modelFileIn(*config.modelFolder, variant);
        if (!file)
            return file.error();
        say(config, "loading " + file.value());
        return fromFile(file.value());
    }
    if (!variant)
        return makeError(WhisperError::Kind::InvalidArgument, "Unknown model variant " + config.variant);

    const fs::path folder = fs::path(config.downloadBase.value_or(defaultDownloadBase())) / variant->name;
    const fs::path file = folder / variant->fileName;
    std::error_code ec;
    // A cached copy that fails to load is deleted and fetched again when downloads are allowed.
    // Otherwise its load error is returned as it is.
    if (fs::is_regular_file(file, ec)) {
        auto engine = fromFile(file.string());
        if (engine || !config.downloadAllowed)
            return engine;
        say(config, "the stored copy does not load (" + engine.error().message + "); fetching it again");
        fs::remove(file, ec);
    }
    if (!config.downloadAllowed)
        return makeError(WhisperError::Kind::Io, "The model " + variant->name + " is not downloaded");
    fs::create_directories(folder, ec);
    if (ec)
        return makeError(WhisperError::Kind::Io, "Cannot create the model folder " + folder.string() + ": " + ec.message());

    DownloadRequest request;
    // A slash is added only when the hub base lacks one, so base and hub path are always joined by
    // exactly one slash.
    request.url = config.hubUrl + (config.hubUrl.ends_with('/') ? "" : "/") + variant->hubPath;
    request.destination = file.string();
    request.fetcher = config.fetcher ? config.fetcher : makePlainHttpFetcher();
    request.progress = config.downloadProgress;
    request.cancel = config.cancel;
    say(config, "downloading " + request.url);
    if (auto status = downloadModelFile(request); !status)
        return status.error();
    say(config, "stored " + file.string());
    // The fresh file goes through fromFile like a cached one, so a download that is not a loadable
    // model still fails here.
    return fromFile(file.string());
}

Result<TranscriptionResult> WhisperEngine::transcribe(std::span<const float> samples, const DecodingOptions& options) const
{
    // A Transcriber holds only references, so building one per call is cheap and concurrent calls
    // each get their own.
    return Transcriber(*model_, tokenizer_).run(samples, options);
}

}  // namespace wendle::whisper
