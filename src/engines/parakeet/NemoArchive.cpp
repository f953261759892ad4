/*
 * Streams once through a .nemo tar archive, plain or gzipped. It copies the weights member to a
 * file and keeps the configuration and other small regular files in memory. Members are matched by
 * base name, so folder prefixes inside the archive do not matter, and entries that are not regular
 * files are skipped. libarchive errors become BadModel naming the archive, and write errors become
 * Io.
 */
#include "engines/parakeet/NemoArchive.h"

#include "engines/parakeet/EngineError.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace wendle::parakeet {

namespace {

// A member larger than this, or one whose size is unknown, is skipped unread rather than held in
// memory.
constexpr std::int64_t kMaxSideFile = 64 << 20;  // tokenizers are a few hundred kilobytes

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// For example, "./model_config.yaml" becomes "model_config.yaml".
std::string baseName(const std::string& name)
{
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

NemoContents unpackNemo(const std::string& nemoPath, const std::string& weightsPath)
{
    const auto bad = [&](const std::string& why) {
        return EngineError(EngineError::Kind::BadModel, nemoPath + ": " + why);
    };
    std::unique_ptr<archive, ArchiveCloser> in(archive_read_new());
    // Only gzip or uncompressed input in tar or GNU tar format opens. Anything else fails at open
    // as not readable.
    archive_read_support_filter_gzip(in.get());
    archive_read_support_filter_none(in.get());
    archive_read_support_format_tar(in.get());
    archive_read_support_format_gnutar(in.get());
    if (archive_read_open_filename(in.get(), nemoPath.c_str(), 1 << 20) != ARCHIVE_OK)
        throw bad(std::string("not a readable model archive: ") + archive_error_string(in.get()));

    NemoContents contents;
    bool haveConfig = false;
    bool haveWeights = false;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(in.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            throw bad(std::string("damaged model archive: ") + archive_error_string(in.get()));
        if (archive_entry_filetype(entry) != AE_IFREG)
            continue;
        const std::string name = baseName(archive_entry_pathname(entry));
        const std::int64_t size = archive_entry_size(entry);
        // The weights are copied in 1 MiB chunks so they are never held whole, and a read of 0
        // ends the member. A second member of this name reopens the file with "wb" and replaces
        // the first.
        if (name == "model_weights.ckpt") {
            std::unique_ptr<std::FILE, FileCloser> out(std::fopen(weightsPath.c_str(), "wb"));
            if (!out)
                throw EngineError(EngineError::Kind::Io, "cannot write " + weightsPath);
            std::vector<char> buffer(1 << 20);
            for (;;) {
                const la_ssize_t n = archive_read_data(in.get(), buffer.data(), buffer.size());
                if (n < 0)
                    throw bad(std::string("damaged weights member: ") + archive_error_string(in.get()));
                if (n == 0)
                    break;
                if (std::fwrite(buffer.data(), 1, std::size_t(n), out.get()) != std::size_t(n))
                    throw EngineError(EngineError::Kind::Io, "cannot write " + weightsPath + " (disk full?)");
            }
            // Flushing here makes a full disk show up as an error before the file is closed.
            if (std::fflush(out.get()) != 0)
                throw EngineError(EngineError::Kind::Io, "cannot write " + weightsPath + " (disk full?)");
            contents.weightsPath = weightsPath;
            haveWeights = true;
            continue;
        }
        if (size < 0 || size > kMaxSideFile)
            continue;
        // Exactly `size` bytes are read. A read that returns 0 early means the archive ends inside
        // the member, and a zero-length member stores an empty string.
        std::string data(std::size_t(size), '\0');
        std::size_t filled = 0;
        while (filled < data.size()) {
            const la_ssize_t n = archive_read_data(in.get(), data.data() + filled, data.size() - filled);
            if (n < 0)
                throw bad("damaged member " + name + ": " + archive_error_string(in.get()));
            if (n == 0)
                throw bad("member " + name + " is cut short");
            filled += std::size_t(n);
        }
        if (name == "model_config.yaml") {
            contents.configYaml = std::move(data);
            haveConfig = true;
        } else {
            // emplace keeps the first member of a given base name. For model_config.yaml, by
            // contrast, a later member replaces an earlier one.
            contents.sideFiles.emplace(name, std::move(data));
        }
    }
    // Both checks run only after the whole archive has been read.
    if (!haveConfig)
        throw bad("the archive holds no model_config.yaml");
    if (!haveWeights)
        throw bad("the archive holds no model_weights.ckpt");
    return contents;
}

}  // namespace wendle::parakeet
