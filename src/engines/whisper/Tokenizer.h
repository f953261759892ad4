#pragma once

#include "engines/whisper/WhisperError.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wendle::whisper {

// Byte-level BPE over a model file's vocabulary, with the special tokens
// that follow the ordinary ones. Merge priority is the id of the merged
// token: the vocabulary lists tokens in the order their merges were learnt,
// so the lowest id is the earliest merge. Immutable after construction.
class Tokenizer {
public:
    // `words` are the ordinary tokens as stored in the model file, `vocabSize`
    // the model's full vocabulary (ordinary, special and timestamp tokens).
    static Result<Tokenizer> create(std::vector<std::string> words, int vocabSize);

    // Ordinary tokens of `text` (UTF-8); never produces special tokens.
    std::vector<int> encode(std::string_view text) const;
    // The bytes of the tokens; special tokens appear as "<|name|>" and
    // timestamps as "<|1.24|>" unless skipped.
    std::string decode(std::span<const int> tokens, bool skipSpecial = false) const;
    std::string tokenText(int token) const;

    bool isMultilingual() const { return multilingual_; }
    int vocabSize() const { return vocabSize_; }

    // First id of the special range: every id from here up is not text.
    int specialTokenBegin() const { return endOfText_; }
    int endOfText() const { return endOfText_; }
    int startOfTranscript() const { return startOfTranscript_; }
    int translate() const { return startOfTranscript_ + 1 + languageCount_; }
    int transcribe() const { return translate() + 1; }
    int startOfLm() const { return translate() + 2; }
    int previousText() const { return translate() + 3; }
    int noSpeech() const { return translate() + 4; }
    int noTimestamps() const { return translate() + 5; }
    int timestampBegin() const { return translate() + 6; }
    bool isTimestamp(int token) const { return token >= timestampBegin(); }

    // Language tokens exist in every vocabulary, but only multilingual models
    // were trained on them.
    int languageCount() const { return languageCount_; }
    std::optional<int> languageToken(std::string_view code) const;
    std::optional<std::string> languageCode(int token) const;

private:
    Tokenizer() = default;
    void bytePairMerge(std::string_view piece, std::vector<int>& out) const;
    void joinStuckBytes(std::string_view piece, std::vector<std::size_t>& bounds) const;

    std::vector<std::string> words_;
    std::unordered_map<std::string, int> ids_;
    int byteToken_[256] = {};
    int vocabSize_ = 0;
    int endOfText_ = 0;
    int startOfTranscript_ = 0;
    int languageCount_ = 0;
    bool multilingual_ = false;
};

// The language codes in the order of their tokens (the last one exists only
// in vocabularies with the extra language).
std::span<const std::string_view> languageCodes();

}  // namespace wendle::whisper
