#pragma once

#include "engines/parakeet/MappedFile.h"
#include "engines/parakeet/ModelConfig.h"
#include "engines/whisper/ModelFile.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace wendle::parakeet {

// Our engine's own model file: a checkpoint converted once into the layout
// the engine runs from, memory-mapped at load.
//
//   "WPKTv001"                       8 bytes
//   tensor data, each 64-byte aligned
//   index: configuration YAML, tokenizer model, tensor entries
//   footer: index offset (u64), index size (u64), CRC-32 of the index (u32), "DONE"
//
// The footer is written last and the file renamed into place only after it,
// so a file cut short anywhere fails the footer or index check.
class ConvertedFileWriter {
public:
    // Writes to `path` + ".partial" until finish().
    explicit ConvertedFileWriter(std::string path);
    ~ConvertedFileWriter();
    ConvertedFileWriter(const ConvertedFileWriter&) = delete;
    ConvertedFileWriter& operator=(const ConvertedFileWriter&) = delete;

    // Stores `values` (row-major, `shape`) in `type`; block types need rows
    // that are a multiple of the block.
    void add(const std::string& name, const std::vector<std::int64_t>& shape, const std::vector<float>& values,
             whisper::TensorType type);
    void finish(const std::string& configYaml, const std::string& tokenizer);

private:
    void write(const void* data, std::size_t size);

    std::string path_;
    std::FILE* file_ = nullptr;
    std::uint64_t position_ = 0;
    std::string index_;
    std::uint32_t tensorCount_ = 0;
    bool finished_ = false;
};

class ConvertedFile {
public:
    // Maps and checks the file; throws EngineError (BadModel) naming the
    // file when it is truncated, damaged or not ours.
    static std::shared_ptr<const ConvertedFile> open(const std::string& path);

    const std::string& path() const { return file_->path(); }
    const ModelConfig& config() const { return config_; }
    const std::string& configYaml() const { return configYaml_; }
    const std::string& tokenizer() const { return tokenizer_; }
    const std::vector<whisper::Tensor>& tensors() const { return tensors_; }
    std::uint64_t bytes() const { return file_->bytes().size(); }

    // The named tensor with exactly this shape (row-major), else an error
    // naming the file and the tensor.
    const whisper::Tensor& tensor(const std::string& name, const std::vector<std::int64_t>& shape) const;
    const whisper::Tensor* find(const std::string& name) const;

private:
    ConvertedFile() = default;

    std::unique_ptr<MappedFile> file_;
    std::string configYaml_;
    std::string tokenizer_;
    ModelConfig config_;
    std::vector<whisper::Tensor> tensors_;
};

}  // namespace wendle::parakeet
