/*
 * Fills a fresh store with the first-run samples in two stages. seedSamplesIfFresh makes the cheap
 * checks, on the store's groups and the gate, and seedSampleData then does the work: it stores the
 * picture first and puts the groups and the phrase in place afterwards. Other code can change or
 * destroy the store during a wait, so the store is looked at again once the picture is saved.
 */
#include "data/sample_data.h"

#include "data/image_store.h"
#include "data/phrase_store.h"
#include "data/sample_seed_gate.h"
#include "foundation/logging.h"

#include <QFile>
#include <QPointer>

namespace samples {
const QList<SampleGroupSpec> &groups()
{
    static const QList<SampleGroupSpec> specs{
        {QStringLiteral("sample-g0"), QStringLiteral("默认"), QStringLiteral("Default"), std::nullopt},
        {QStringLiteral("sample-g1"), QStringLiteral("客户咨询"), QStringLiteral("Customer inquiries"), std::nullopt},
        {QStringLiteral("sample-g2"), QStringLiteral("产品介绍"), QStringLiteral("Product info"),
         QStringLiteral("sample-g1")},
        {QStringLiteral("sample-g3"), QStringLiteral("价格说明"), QStringLiteral("Pricing"),
         QStringLiteral("sample-g2")},
    };
    return specs;
}
}  // namespace samples

namespace {
bool isEmpty(const PhraseStore &store) { return store.groups().isEmpty() && store.phrases().isEmpty(); }

// The asset's bytes; empty when it is missing or cannot be read.
QByteArray readAsset(const QString &asset)
{
    QFile file(asset);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcStorage, "sample picture asset %s not readable", qPrintable(asset));
        return {};
    }
    return file.readAll();
}

void logPictureFailure(const std::exception &e) { qCWarning(lcStorage, "sample picture not stored: %s", e.what()); }

QList<PhraseGroup> sampleGroups(const TextOf &text)
{
    QList<PhraseGroup> groups;
    for (const SampleGroupSpec &spec : samples::groups())
        groups << PhraseGroup(spec.id, text(spec.zhName, spec.enName), spec.parentId);
    return groups;
}

Phrase samplePhrase(const TextOf &text, bool withPicture)
{
    QStringList pictures;
    if (withPicture)
        pictures << samples::kPictureName;
    // The first spec is "sample-g0", a top-level group, so the phrase lands there whatever the
    // interface language; just the text differs between languages.
    return Phrase(samples::kPhraseId, samples::groups().first().id, text(samples::kPhraseZh, samples::kPhraseEn),
                  pictures);
}
}  // namespace

QCoro::Task<bool> seedSampleData(PhraseStore *store, std::shared_ptr<ImageStore> images, TextOf text, QString asset)
{
    // Turns null when the store is destroyed during a wait, which the plain pointer could not
    // show.
    QPointer<PhraseStore> alive(store);
    bool withPicture = false;
    const QByteArray bytes = readAsset(asset);
    if (!bytes.isEmpty() && images) {
        try {
            const QString name = samples::kPictureName;
            QCoro::Task<> saving = images->saveRaw(name, bytes);
            co_await std::move(saving);
            // Set after the save has finished, so a failed save leaves the phrase without a
            // picture instead of naming a file that was not stored.
            withPicture = true;
        } catch (const std::exception &e) {
            logPictureFailure(e);
        }
    }
    if (!alive)
        co_return false;
    if (!isEmpty(*store)) {
        // Something arrived meanwhile (a sync, the user): keep it, and drop the picture unless a
        // phrase names it.
        if (withPicture) {
            const QString name = samples::kPictureName;
            QCoro::Task<> deleting = store->deleteImageFile(name);
            co_await std::move(deleting);
        }
        co_return false;
    }
    // Nothing waits between the emptiness check and the point where replaceAll changes the lists,
    // so nothing added in between can be overwritten. A co_await placed here would need the check
    // repeated.
    const QList<PhraseGroup> groups = sampleGroups(text);
    const QList<Phrase> phrases{samplePhrase(text, withPicture)};
    QCoro::Task<> replacing = store->replaceAll(groups, phrases);
    co_await std::move(replacing);
    co_return true;
}

QCoro::Task<bool> seedSamplesIfFresh(PhraseStore *store, std::shared_ptr<ImageStore> images, SampleSeedGate *gate,
                                     TextOf text, QString asset)
{
    // Looks at the groups alone; a store that has phrases but no group passes here and is turned
    // away by isEmpty in seedSampleData.
    if (!store || !store->groups().isEmpty())
        co_return false;
    // Without a gate, seeding counts as not blocked.
    if (gate) {
        const bool blocked = co_await gate->blocked();
        if (blocked)
            co_return false;
    }
    QCoro::Task<bool> seeding = seedSampleData(store, std::move(images), std::move(text), std::move(asset));
    const bool seeded = co_await std::move(seeding);
    co_return seeded;
}
