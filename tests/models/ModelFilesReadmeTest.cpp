// The README's table of where each on-device model's file goes on a machine
// without the network is the catalogue's own data: it is made here from the
// catalogue, the engine's variant table and the app's folders, and the README
// must hold exactly that (a failure prints the table to paste).
#include "engines/whisper/ModelVariants.h"
#include "models/ModelManager.h"
#include "models/records/ByteCountText.h"
#include "models/records/ModelCatalog.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString tableStart = QStringLiteral("<!-- model files: made by tests/models/ModelFilesReadmeTest.cpp -->\n");
const QString tableEnd = QStringLiteral("<!-- end of model files -->");

QString modelFilesTable()
{
    QString table = QStringLiteral("| Model | File, below `~/.local/share/Wendle/Models/` | Size, about | SHA-1 |\n"
                                   "|---|---|---|---|\n");
    for (const ModelInfo& model : ModelCatalog::localModels()) {
        if (model.runtime != ModelRuntime::whisperEngine) {
            table += QStringLiteral("| %1 | none: fetched as a NeMo checkpoint and converted at download | %2 | |\n")
                         .arg(model.name, fileSizeText(model.sizeBytes));
            continue;
        }
        const auto variant =
            wendle::whisper::findModelVariant(ModelManager::whisperVariantName(model.id).toStdString());
        EXPECT_TRUE(variant) << model.id.toStdString();
        if (!variant)
            continue;
        const QString sha1 = QString::fromStdString(variant->sha1);
        table += QStringLiteral("| %1 | `Whisper/%2/%3` | %4 | %5 |\n")
                     .arg(model.name, QString::fromStdString(variant->name), QString::fromStdString(variant->fileName),
                          fileSizeText(model.sizeBytes),
                          sha1.isEmpty() ? QStringLiteral("none published") : QStringLiteral("`%1`").arg(sha1));
    }
    return table;
}

TEST(ModelFilesReadme, TheTableIsTheCatalogues)
{
    QFile readme(QStringLiteral(WENDLE_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype start = text.indexOf(tableStart);
    const qsizetype end = text.indexOf(tableEnd);
    ASSERT_TRUE(start >= 0 && end > start) << "the README has no model files table between its markers";
    const QString made = modelFilesTable();
    EXPECT_EQ(text.mid(start + tableStart.size(), end - start - tableStart.size()).toStdString(), made.toStdString())
        << "the README's table should read:\n"
        << made.toStdString();
}

}  // namespace
