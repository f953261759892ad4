#include "engines/whisper/Tokenizer.h"

#include <array>
#include <cstdint>
#include <clocale>
#include <cstdio>
#include <cwctype>
#include <limits>
#include <locale.h>
#include <mutex>

namespace wendle::whisper {

namespace {

constexpr std::array<std::string_view, 100> kLanguages = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue",
};

// The smallest vocabulary with all special and timestamp tokens (English-only
// models); multilingual ones have one ordinary token more, large-v3 one
// language more.
constexpr int kEnglishVocabSize = 51864;
constexpr int kMultilingualVocabSize = 51865;
constexpr int kBaseLanguages = 99;
constexpr int kTimestampTokens = 1501;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Byte-level vocabularies list the 256 single bytes first: the printable
// ones ('!'..'~', U+00A1..U+00AC, U+00AE..U+00FF) in byte order, then the
// rest in byte order.
std::vector<std::uint8_t> byteTokenOrder()
{
    std::vector<std::uint8_t> order;
    auto printable = [](int b) { return (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255); };
    for (int b = 0; b < 256; ++b)
        if (printable(b))
            order.push_back(std::uint8_t(b));
    for (int b = 0; b < 256; ++b)
        if (!printable(b))
            order.push_back(std::uint8_t(b));
    return order;
}

enum class CharClass { Letter, Number, Space, Other };

locale_t utf8Locale()
{
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return loc;
}

CharClass classify(char32_t c)
{
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return CharClass::Letter;
        if (c >= '0' && c <= '9')
            return CharClass::Number;
        if (c == ' ' || (c >= '\t' && c <= '\r'))
            return CharClass::Space;
        return CharClass::Other;
    }
    const auto wc = static_cast<wint_t>(c);
    if (iswdigit_l(wc, utf8Locale()))
        return CharClass::Number;
    if (iswalpha_l(wc, utf8Locale()))
        return CharClass::Letter;
    if (iswspace_l(wc, utf8Locale()) || c == 0x85 || c == 0xA0)
        return CharClass::Space;
    return CharClass::Other;
}

// Decodes one UTF-8 sequence at `pos`; a malformed byte counts as one
// character of its own so that any input can be tokenised.
char32_t nextChar(std::string_view s, std::size_t pos, std::size_t& length)
{
    const auto b0 = static_cast<unsigned char>(s[pos]);
    int extra = b0 < 0x80 ? 0 : (b0 >> 5) == 0x6 ? 1 : (b0 >> 4) == 0xE ? 2 : (b0 >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || pos + std::size_t(extra) >= s.size()) {
        length = 1;
        return b0 < 0x80 ? b0 : 0xFFFD;
    }
    char32_t c = extra == 0 ? b0 : b0 & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + std::size_t(i)]);
        if ((b & 0xC0) != 0x80) {
            length = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    length = std::size_t(extra) + 1;
    return c;
}

// Splits text into the pieces that BPE works on, following the usual GPT-2
// pattern: contractions, an optional space with a run of letters, of digits
// or of other symbols, and runs of white space (a run before a word leaves
// its last space to the word).
std::vector<std::string_view> splitPieces(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    auto classAt = [&](std::size_t pos, std::size_t& len) { return classify(nextChar(text, pos, len)); };
    while (i < text.size()) {
        if (text[i] == '\'') {
            std::string_view rest = text.substr(i + 1);
            std::size_t n = 0;
            for (std::string_view suffix : {"re", "ve", "ll", "s", "t", "m", "d"})
                if (rest.starts_with(suffix)) {
                    n = suffix.size();
                    break;
                }
            if (n) {
                pieces.push_back(text.substr(i, n + 1));
                i += n + 1;
                continue;
            }
        }
        std::size_t len = 0;
        std::size_t start = i;
        std::size_t j = i;
        if (text[j] == ' ' && j + 1 < text.size())
            ++j;
        const CharClass cls = classAt(j, len);
        if (cls != CharClass::Space) {
            std::size_t k = j;
            while (k < text.size()) {
                std::size_t l = 0;
                if (classAt(k, l) != cls)
                    break;
                k += l;
            }
            pieces.push_back(text.substr(start, k - start));
            i = k;
            continue;
        }
        // White space: the run, less its last character when a non-space follows.
        std::size_t k = i;
        std::size_t lastLen = 0;
        while (k < text.size()) {
            std::size_t l = 0;
            if (classAt(k, l) != CharClass::Space)
                break;
            lastLen = l;
            k += l;
        }
        if (k < text.size() && k - i > lastLen)
            k -= lastLen;
        pieces.push_back(text.substr(i, k - i));
        i = k;
    }
    return pieces;
}

}  // namespace

std::span<const std::string_view> languageCodes() { return kLanguages; }

Result<Tokenizer> Tokenizer::create(std::vector<std::string> words, int vocabSize)
{
    if (vocabSize < kEnglishVocabSize)
        return makeError(WhisperError::Kind::BadModel,
                         "Unsupported vocabulary of " + std::to_string(vocabSize) + " tokens");
    Tokenizer t;
    t.vocabSize_ = vocabSize;
    t.multilingual_ = vocabSize >= kMultilingualVocabSize;
    t.languageCount_ = vocabSize - kEnglishVocabSize + kBaseLanguages - (t.multilingual_ ? 1 : 0);
    if (t.languageCount_ > int(kLanguages.size()))
        return makeError(WhisperError::Kind::BadModel,
                         "Unsupported vocabulary of " + std::to_string(vocabSize) + " tokens");
    // Ordinary tokens fill everything below the special range.
    t.endOfText_ = vocabSize - kTimestampTokens - 8 - t.languageCount_;
    t.startOfTranscript_ = t.endOfText_ + 1;
    if (words.size() < 256 || words.size() > std::size_t(t.endOfText_) + 1)
        return makeError(WhisperError::Kind::BadModel,
                         "The vocabulary holds " + std::to_string(words.size()) + " tokens, which does not fit the model");
    // The file stores tokens as text, so the 128 single-byte tokens that are
    // not valid UTF-8 (and merged tokens that end inside a character) were
    // written as U+FFFD. The single-byte tokens come in a fixed order, which
    // gives their true bytes back; merged tokens that lost bytes cannot be
    // produced by encoding.
    const std::vector<std::uint8_t> order = byteTokenOrder();
    for (std::size_t id = 0; id < 256; ++id) {
        std::string& w = words[id];
        if (w.size() != 1)
            w = std::string(1, char(order[id]));
    }
    for (int& id : t.byteToken_)
        id = -1;
    t.ids_.reserve(words.size());
    for (std::size_t id = 0; id < words.size() && id < std::size_t(t.endOfText_); ++id) {
        const std::string& w = words[id];
        if (w.empty() || (id >= 256 && w.find(kReplacement) != std::string::npos))
            continue;
        t.ids_.emplace(w, int(id));
        if (w.size() == 1 && t.byteToken_[static_cast<unsigned char>(w[0])] < 0)
            t.byteToken_[static_cast<unsigned char>(w[0])] = int(id);
    }
    for (int id : t.byteToken_)
        if (id < 0)
            return makeError(WhisperError::Kind::BadModel, "The vocabulary lacks a token for some single byte");
    t.words_ = std::move(words);
    return t;
}

void Tokenizer::bytePairMerge(std::string_view piece, std::vector<int>& out) const
{
    if (auto it = ids_.find(std::string(piece)); it != ids_.end()) {
        out.push_back(it->second);
        return;
    }
    // Part boundaries; parts[i]..parts[i+1] is one current token.
    std::vector<std::size_t> bounds(piece.size() + 1);
    for (std::size_t i = 0; i <= piece.size(); ++i)
        bounds[i] = i;
    std::string key;
    auto rankOf = [&](std::size_t i) {
        key.assign(piece.substr(bounds[i], bounds[i + 2] - bounds[i]));
        auto it = ids_.find(key);
        return it == ids_.end() ? std::numeric_limits<int>::max() : it->second;
    };
    while (bounds.size() > 2) {
        int best = std::numeric_limits<int>::max();
        std::size_t bestAt = 0;
        for (std::size_t i = 0; i + 2 < bounds.size(); ++i) {
            const int rank = rankOf(i);
            if (rank < best) {
                best = rank;
                bestAt = i;
            }
        }
        if (best == std::numeric_limits<int>::max())
            break;
        bounds.erase(bounds.begin() + std::ptrdiff_t(bestAt) + 1);
    }
    joinStuckBytes(piece, bounds);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        std::string_view part = piece.substr(bounds[i], bounds[i + 1] - bounds[i]);
        if (part.size() == 1) {
            out.push_back(byteToken_[static_cast<unsigned char>(part[0])]);
        } else {
            out.push_back(ids_.at(std::string(part)));
        }
    }
}

// Merges into a character can pass through tokens whose bytes the file lost
// (a character's first two bytes, say), which then leave the character as
// single bytes. Runs of such bytes are joined into the longest tokens the
// vocabulary has for them.
void Tokenizer::joinStuckBytes(std::string_view piece, std::vector<std::size_t>& bounds) const
{
    auto stuck = [&](std::size_t i) {
        return bounds[i + 1] - bounds[i] == 1 && static_cast<unsigned char>(piece[bounds[i]]) >= 0x80;
    };
    std::string key;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        if (!stuck(i))
            continue;
        std::size_t end = i + 1;
        while (end + 1 < bounds.size() && stuck(end))
            ++end;
        // parts i..end-1 are single high bytes; take the longest known prefix.
        for (std::size_t last = end; last > i + 1; --last) {
            key.assign(piece.substr(bounds[i], bounds[last] - bounds[i]));
            if (ids_.count(key)) {
                bounds.erase(bounds.begin() + std::ptrdiff_t(i) + 1, bounds.begin() + std::ptrdiff_t(last));
                break;
            }
        }
    }
}

std::vector<int> Tokenizer::encode(std::string_view text) const
{
    std::vector<int> out;
    for (std::string_view piece : splitPieces(text))
        bytePairMerge(piece, out);
    return out;
}

std::string Tokenizer::tokenText(int token) const
{
    if (token >= 0 && token < endOfText_)
        return std::size_t(token) < words_.size() ? words_[std::size_t(token)] : std::string();
    if (token == endOfText_)
        return "<|endoftext|>";
    if (token == startOfTranscript_)
        return "<|startoftranscript|>";
    if (auto code = languageCode(token))
        return "<|" + *code + "|>";
    if (token == translate())
        return "<|translate|>";
    if (token == transcribe())
        return "<|transcribe|>";
    if (token == startOfLm())
        return "<|startoflm|>";
    if (token == previousText())
        return "<|startofprev|>";
    if (token == noSpeech())
        return "<|nospeech|>";
    if (token == noTimestamps())
        return "<|notimestamps|>";
    if (token >= timestampBegin() && token < vocabSize_) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "<|%.2f|>", double(token - timestampBegin()) * 0.02);
        return buf;
    }
    return {};
}

std::string Tokenizer::decode(std::span<const int> tokens, bool skipSpecial) const
{
    std::string text;
    for (int token : tokens) {
        if (skipSpecial && token >= endOfText_)
            continue;
        text += tokenText(token);
    }
    return text;
}

std::optional<int> Tokenizer::languageToken(std::string_view code) const
{
    for (int i = 0; i < languageCount_; ++i)
        if (kLanguages[std::size_t(i)] == code)
            return startOfTranscript_ + 1 + i;
    return std::nullopt;
}

std::optional<std::string> Tokenizer::languageCode(int token) const
{
    const int index = token - startOfTranscript_ - 1;
    if (index < 0 || index >= languageCount_)
        return std::nullopt;
    return std::string(kLanguages[std::size_t(index)]);
}

}  // namespace wendle::whisper
