#include "library_generator.h"

#include <QRandomGenerator>

namespace {

const QStringList &vocabulary(int script)
{
    static const QList<QStringList> words = {
        {"hello",   "thanks",  "order", "shipping", "tomorrow", "price",  "discount", "please",
         "contact", "support", "your",  "package",  "arrives",  "within", "three",    "days",
         "Let",     "me",      "know",  "if",       "you",      "need",   "anything"},
        {"您好", "感谢", "订单",   "发货", "明天", "价格", "优惠", "请",     "联系", "客服",
         "您的", "包裹", "三天内", "送达", "如有", "需要", "随时", "告诉我", "。",   "，"},
        {"Здравствуйте", "спасибо", "заказ", "доставка", "завтра", "цена", "скидка", "пожалуйста", "свяжитесь",
         "поддержка", "ваш", "посылка"},
        {"مرحبا", "شكرا", "طلب", "الشحن", "غدا", "السعر", "خصم", "من فضلك", "اتصل", "الدعم"},
        {"नमस्ते", "धन्यवाद", "ऑर्डर", "शिपिंग", "कल", "कीमत", "छूट", "कृपया", "संपर्क"},
        {"こんにちは", "ありがとう", "注文", "発送", "明日", "価格", "割引", "お願いします", "サポート"},
        {"👋", "🙏", "📦", "🚚", "✅", "💰"},
    };
    return words[script];
}

QString text(QRandomGenerator &rng)
{
    const int script = int(rng.bounded(7)) == 6 ? 6 : int(rng.bounded(6));
    const QStringList &words = vocabulary(script);
    const int target = int(rng.bounded(10, 201));
    const bool spaced = script != 1 && script != 5;
    QString out;
    while (out.size() < target) {
        if (!out.isEmpty() && spaced)
            out += QLatin1Char(' ');
        out += words[int(rng.bounded(words.size()))];
        if (rng.bounded(12) == 0)
            out += QStringLiteral(" ") + vocabulary(6)[int(rng.bounded(6))];
    }
    if (rng.bounded(5) == 0)
        out += QStringLiteral("\n") + QString::number(rng.bounded(1000000));
    return out;
}

}  // namespace

GeneratedLibrary generateLibrary(int phraseCount, quint32 seed)
{
    QRandomGenerator rng(seed);
    GeneratedLibrary lib;
    qint64 micros = 1'750'000'000'000'000LL;
    int counter = 0;
    auto newId = [&] { return QString::number(micros += 137) + QLatin1Char('_') + QString::number(counter++); };
    QStringList leafIds;
    for (int a = 0; a < 10; ++a) {
        const QString top = newId();
        lib.groups.append(PhraseGroup(top, QStringLiteral("Group %1 %2").arg(a).arg(text(rng).left(12))));
        leafIds.append(top);
        for (int b = 0; b < 5; ++b) {
            const QString mid = newId();
            lib.groups.append(PhraseGroup(mid, text(rng).left(16), top));
            leafIds.append(mid);
            for (int c = 0; c < 4; ++c) {
                const QString low = newId();
                lib.groups.append(PhraseGroup(low, text(rng).left(16), mid));
                leafIds.append(low);
            }
        }
    }
    lib.phrases.reserve(phraseCount);
    for (int i = 0; i < phraseCount; ++i) {
        const QString id = newId();
        QStringList images;
        if (rng.bounded(10) == 0) {
            const int n = int(rng.bounded(1, 4));
            for (int k = 0; k < n; ++k)
                images.append(newId() + QStringLiteral(".jpg"));
        }
        QList<PhraseAttachment> attachments;
        if (rng.bounded(50) == 0)
            attachments.append(PhraseAttachment(QStringLiteral("att_%1_%2.pdf").arg(micros).arg(i),
                                                AttachmentKind::file, QStringLiteral("Price list %1.pdf").arg(i),
                                                qint64(rng.bounded(10'000'000))));
        lib.phrases.append(Phrase(id, leafIds[int(rng.bounded(leafIds.size()))], text(rng), images, attachments));
    }
    return lib;
}
