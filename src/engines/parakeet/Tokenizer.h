#pragma once

#include <memory>
#include <string>
#include <vector>

namespace sentencepiece {
class SentencePieceProcessor;
}

namespace wendle::parakeet {

// The model's SentencePiece tokenizer, loaded from the serialized model the
// checkpoint carries. Ids are those of the recogniser's outputs; the blank
// is the id after the last piece.
class Tokenizer {
public:
    // Throws EngineError naming `label` when `model` is not a SentencePiece model.
    Tokenizer(const std::string& model, const std::string& label);
    ~Tokenizer();
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    int size() const;
    // The piece as the model spells it ("▁" marks a word start).
    std::string piece(int id) const;
    // The piece as text: the word-start mark as a space.
    std::string text(int id) const;
    std::vector<int> encode(const std::string& text) const;
    std::string decode(const std::vector<int>& ids) const;
    const std::string& serialized() const { return serialized_; }

private:
    std::string serialized_;
    std::unique_ptr<sentencepiece::SentencePieceProcessor> processor_;
};

}  // namespace wendle::parakeet
