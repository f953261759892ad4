#pragma once

#include "engines/parakeet/EngineError.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wendle::parakeet::test {

// One tensor of a generated state dictionary.
struct StoredTensor {
    enum class Type { F32, F16, BF16, I64 };
    std::vector<std::int64_t> shape;
    std::vector<float> values;  // row-major; the pickle states their count (the shape's when empty)
    Type type = Type::F32;
};

// Tensors in the order they are saved.
using StateDictionary = std::vector<std::pair<std::string, StoredTensor>>;

// The bytes of data.pkl as torch.save writes a state dictionary: protocol 2,
// an OrderedDict with its _metadata state, each tensor rebuilt by
// torch._utils._rebuild_tensor_v2 from a persistent storage reference, with
// memo puts as the pickler makes them.
std::string pickleStateDictionary(const StateDictionary& tensors);

// How a zip is laid out. Torch: as PyTorch's writer lays out checkpoints:
// each member's real sizes and offset in its header and directory entry,
// a zip64 field only for a member whose size or offset passes 32 bits, and
// the zip64 end records before the classic one, which holds what fits.
// Zip64Everywhere: every directory entry's offset in a zip64 field and the
// classic end record all ones, as some other zip tools write large archives.
enum class ZipLayout { Torch, Zip64Everywhere };

// A PyTorch zip checkpoint as torch.save writes it: uncompressed members
// under `folder`/ (the file's name without its extension: "model_weights"
// in a .nemo), data.pkl, the format, alignment and byte-order records, one
// member per storage with its data aligned to 64 bytes through PyTorch's
// padding field, then the version and serialisation id.
std::string torchZip(const StateDictionary& tensors, const std::string& folder = "archive",
                     ZipLayout layout = ZipLayout::Torch);
// Writes a PyTorch checkpoint to a file tensor by tensor, so that a model
// of the real size never has to fit in memory; data.pkl comes last.
class StreamingTorchZip {
public:
    explicit StreamingTorchZip(const std::string& path, std::string folder = "archive");
    ~StreamingTorchZip();
    void add(const std::string& name, const StoredTensor& tensor);
    // A tensor of zeros of the outline's shape and type, left as a hole in
    // the file (its values are not used).
    void addZeros(const std::string& name, const StoredTensor& outline);
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A zip of the given members (stored) with an arbitrary pickle; for tests of
// hostile contents.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& members, ZipLayout layout = ZipLayout::Torch);
std::string storageBytes(const StoredTensor& tensor);

// A .nemo archive: a tar of the members, each under "./"; a checkpoint
// already on disk is copied in as model_weights.ckpt when given.
void writeNemo(const std::string& path, const std::map<std::string, std::string>& members,
               const std::string& weightsFile = {});

// A small SentencePiece BPE model trained on a fixed English text, with
// `pieces` pieces (cached per process), and the vocabulary file the trainer
// writes beside it (a piece and its score per line).
struct TinyTokenizer {
    std::string model;
    std::string vocabulary;
};
const TinyTokenizer& tinyTokenizerFiles(int pieces = 64);
const std::string& tinyTokenizer(int pieces = 64);

void writeFile(const std::string& path, const std::string& bytes);

// The message of the EngineError a call throws, or "" when it succeeds.
template <typename Call>
std::string errorOf(Call&& call)
{
    try {
        call();
    } catch (const EngineError& e) {
        return e.what();
    }
    return {};
}
std::string readFile(const std::string& path);

}  // namespace wendle::parakeet::test
