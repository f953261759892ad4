/*
 * Wraps a SentencePiece processor loaded from the serialized model, of which the object keeps its
 * own copy; ids map to pieces and display text, and whole id sequences map to text and back.
 */
#include "engines/parakeet/Tokenizer.h"

#include "engines/parakeet/EngineError.h"

#include <sentencepiece_processor.h>

namespace wendle::parakeet {

Tokenizer::Tokenizer(const std::string& model, const std::string& label)
    : serialized_(model), processor_(std::make_unique<sentencepiece::SentencePieceProcessor>())
{
    const auto status = processor_->LoadFromSerializedProto(serialized_);
    // A model that parses but holds no pieces is rejected as well, since every id lookup would
    // then fall out of range.
    if (!status.ok() || processor_->GetPieceSize() <= 0)
        throw EngineError(EngineError::Kind::BadModel, label + ": not a SentencePiece tokenizer: " + status.ToString());
}

Tokenizer::~Tokenizer() = default;

int Tokenizer::size() const { return processor_->GetPieceSize(); }

std::string Tokenizer::piece(int id) const
{
    // Out-of-range ids, including the blank at size(), give an empty piece and so an empty text.
    if (id < 0 || id >= size())
        return {};
    return processor_->IdToPiece(id);
}

std::string Tokenizer::text(int id) const
{
    static const std::string wordStart = "\xe2\x96\x81";
    const std::string spelled = piece(id);
    std::string text;
    text.reserve(spelled.size());
    // Copies byte by byte, turning each word-start mark into one space, so a piece spelled as the
    // mark followed by "the" becomes " the".
    for (std::size_t at = 0; at < spelled.size();) {
        if (spelled.compare(at, wordStart.size(), wordStart) == 0) {
            text.push_back(' ');
            at += wordStart.size();
        } else {
            text.push_back(spelled[at++]);
        }
    }
    return text;
}

std::vector<int> Tokenizer::encode(const std::string& text) const
{
    std::vector<int> ids;
    processor_->Encode(text, &ids);
    return ids;
}

std::string Tokenizer::decode(const std::vector<int>& ids) const
{
    std::string text;
    processor_->Decode(ids, &text);
    return text;
}

}  // namespace wendle::parakeet
