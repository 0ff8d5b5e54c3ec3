#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ImageStore;
class PhraseStore;
class SampleSeedGate;

// The words of the interface language for a Chinese and an English text (the program's tr).
using TextOf = std::function<QString(const QString &zh, const QString &en)>;

// One group of the first-run samples.
struct SampleGroupSpec {
    QString id;
    QString zhName;
    QString enName;
    std::optional<QString> parentId;
};

// The first-run sample set. The sync engine recognises untouched samples by these ids, the picture
// name and the texts in every language, so none of them may change.
namespace samples {
inline const QString kPhraseId = QStringLiteral("sample-p1");
inline const QString kPictureName = QStringLiteral("sample-product.jpg");
inline const QString kAsset = QStringLiteral(":/assets/sample/sample.jpg");
inline const QString kPhraseZh = QStringLiteral("你好，这是我们公司的产品");
inline const QString kPhraseEn = QStringLiteral("Hello, this is our company's product");
// The four groups, parents before their children; "sample-g3" sits at level 3.
const QList<SampleGroupSpec> &groups();
}  // namespace samples

// Puts the sample groups and the sample phrase with its picture (copied unchanged from the asset)
// into the store, named in the interface language through `text`. A missing or unreadable asset
// gives the phrase no picture. Applied with replaceAll, which writes "phrases.json" and notifies;
// its failure reaches the caller. Returns false, writing nothing, when the store gained a group or
// a phrase while the picture was being stored: samples never replace what is there.
QCoro::Task<bool> seedSampleData(PhraseStore *store, std::shared_ptr<ImageStore> images, TextOf text,
                                 QString asset = samples::kAsset);

// Seeds the samples when the store has no group and the gate is not blocked. Returns whether it
// seeded.
QCoro::Task<bool> seedSamplesIfFresh(PhraseStore *store, std::shared_ptr<ImageStore> images, SampleSeedGate *gate,
                                     TextOf text, QString asset = samples::kAsset);
