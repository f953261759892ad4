#pragma once

#include "app/AppState.h"

#include <gtest/gtest.h>

#include <cmath>

namespace wendle::test {

// Rebuilds the list from the export folders under `root`, as the app does
// when its stored list is lost, and checks each rebuilt entry against the
// entry that wrote its folder.
inline void expectRecoveredFromFolders(const QString& root, const QList<FileTranscriptionEntry>& written)
{
    const QList<FileTranscriptionEntry> recovered = AppState::recoverTranscriptionsFromDisk(root);
    ASSERT_EQ(recovered.size(), written.size());
    for (const FileTranscriptionEntry& r : recovered) {
        const auto original = std::find_if(written.cbegin(), written.cend(),
                                           [&](const FileTranscriptionEntry& e) { return e.folderName == r.folderName; });
        ASSERT_NE(original, written.cend());
        EXPECT_EQ(r.segments, original->segments);
        EXPECT_EQ(r.analysis, original->analysis);
        EXPECT_EQ(r.fileName, original->fileName);
        EXPECT_EQ(r.profile, original->profile);
        EXPECT_NEAR(r.duration, original->duration, 0.051);  // stored with one decimal
    }
}

}  // namespace wendle::test
