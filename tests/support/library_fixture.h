#pragma once

#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "support/await.h"
#include "support/fake_timing.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>

// A data folder of its own with a phrase store on it, for tests of imports and exports.
struct LibraryFixture {
    TestEnv env;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FileImageStore> images = createImageStore(clock);
    std::unique_ptr<PhraseStore> store = awaitTask(PhraseStore::open(createPhraseStorage(), images, clock));

    QString imageDir() const { return env.appDataDir() + QStringLiteral("/images"); }
    QString imagePath(const QString &name) const { return imageDir() + QLatin1Char('/') + name; }
    QStringList imageFiles() const { return QDir(imageDir()).entryList(QDir::Files, QDir::Name); }

    // A small picture of the given colour, encoded as `format`.
    static QByteArray picture(QRgb colour = 0xff2060a0, const char *format = "PNG")
    {
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }

    void putFile(const QString &name, const QByteArray &bytes) const
    {
        QDir().mkpath(imageDir());
        QFile f(imagePath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }

    // Writes bytes to a file of the test's folder and returns its path.
    QString writeOutside(const QString &name, const QByteArray &bytes) const
    {
        const QString path = env.root() + QStringLiteral("/picked/") + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    }

    // Every file under the test's root, relative to it.
    QStringList allFiles() const
    {
        QStringList out;
        QDirIterator it(env.root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(env.root()).relativeFilePath(it.next()));
        out.sort();
        return out;
    }

    // One line per phrase, groups in store order: "A/B: text [n pictures] {attachment titles (kind)}".
    QStringList summary() const
    {
        QStringList out;
        const QList<PhraseGroup> groups = store->groups();
        for (const PhraseGroup &g : groups) {
            QStringList path{g.name()};
            std::optional<QString> parent = g.parentId();
            while (parent) {
                const auto p = store->groupById(*parent);
                if (!p)
                    break;
                path.prepend(p->name());
                parent = p->parentId();
            }
            for (const Phrase &p : store->phrasesIn(g.id())) {
                QString line = path.join(QLatin1Char('/')) + QStringLiteral(": ") + p.content();
                if (!p.images().isEmpty())
                    line += QStringLiteral(" [%1 pictures]").arg(p.images().size());
                QStringList titles;
                for (const PhraseAttachment &a : p.attachments())
                    titles.append(a.title() + QStringLiteral(" (") + attachmentKindName(a.kind()) + QLatin1Char(')'));
                if (!titles.isEmpty())
                    line += QStringLiteral(" {") + titles.join(QStringLiteral(", ")) + QLatin1Char('}');
                out.append(line);
            }
        }
        return out;
    }
};
