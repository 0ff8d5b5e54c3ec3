/*
 * Turns a key's usage id into platform key codes and a label, and keeps one global shortcut in
 * step between the host, the storage and this object. Each lookup goes through keyInfo(), so a key
 * it doesn't know is invalid, has no code and is labelled "?". At start-up the stored chord
 * replaces the default if it is valid, and is then registered. A new chord is registered first,
 * then written, and only then becomes the current one. The coroutines that touch members after a
 * wait hold a QPointer to the object and test it first, since the object may be destroyed
 * meanwhile.
 */
#include "platform/desktop_hotkey.h"

#include "foundation/app_error.h"
#include "foundation/file_storage.h"
#include "foundation/json_reading.h"

#include <QPointer>

#include <array>

using Json = nlohmann::ordered_json;

namespace {

// Plain integers and a literal, so that the table below can be constexpr; keyInfo() copies a match
// into a KeyInfo, whose label is a QString.
struct KeyCodes {
    int mac;
    int windows;
    int x11;
    const char *label;
};

// Keys other than letters, digits and F1..F12, by usage id.
struct OtherKey {
    int hid;
    KeyCodes codes;
};
// The ids have gaps: 50, for example, has no row, so keyInfo(50) finds nothing and a chord with it
// is invalid. A row added above id 82 also needs the upper bound in hidForX11KeyCode() raised.
constexpr std::array<OtherKey, 25> kOtherKeys{{
    {40, {36, 13, 36, "Enter"}},    {41, {53, 27, 9, "Esc"}},       {42, {51, 8, 22, "Backspace"}},
    {43, {48, 9, 23, "Tab"}},       {44, {49, 32, 65, "Space"}},    {45, {27, 189, 20, "-"}},
    {46, {24, 187, 21, "="}},       {47, {33, 219, 34, "["}},       {48, {30, 221, 35, "]"}},
    {49, {42, 220, 51, "\\"}},      {51, {41, 186, 47, ";"}},       {52, {39, 222, 48, "'"}},
    {53, {50, 192, 49, "`"}},       {54, {43, 188, 59, ","}},       {55, {47, 190, 60, "."}},
    {56, {44, 191, 61, "/"}},       {74, {115, 36, 110, "Home"}},   {75, {116, 33, 112, "PageUp"}},
    {76, {117, 46, 119, "Delete"}}, {77, {119, 35, 115, "End"}},    {78, {121, 34, 117, "PageDown"}},
    {79, {124, 39, 114, "\u2192"}}, {80, {123, 37, 113, "\u2190"}}, {81, {125, 40, 116, "\u2193"}},
    {82, {126, 38, 111, "\u2191"}},
}};

// A..Z (usage ids 4..29).
constexpr std::array<int, 26> kLetterMac{0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                         45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
constexpr std::array<int, 26> kLetterX11{38, 56, 54, 40, 26, 41, 42, 43, 31, 44, 45, 46, 58,
                                         57, 32, 33, 24, 27, 39, 28, 30, 55, 25, 53, 29, 52};
// 1..9, 0 (usage ids 30..39).
constexpr std::array<int, 10> kDigitMac{18, 19, 20, 21, 23, 22, 26, 28, 25, 29};
// F1..F12 (usage ids 58..69).
constexpr std::array<int, 12> kFunctionMac{122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
// F11 and F12 break the run of consecutive codes (76 is followed by 95), so these are listed and
// not computed.
constexpr std::array<int, 12> kFunctionX11{67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 95, 96};

struct KeyInfo {
    int mac;
    int windows;
    int x11;
    QString label;
};

// The three ranges and the table don't overlap, so the order of the tests doesn't matter. Example:
// 19 is letter index 15, which gives "P" with codes 35 (mac), 80 (windows) and 33 (x11).
std::optional<KeyInfo> keyInfo(int hid)
{
    if (hid >= 4 && hid <= 29) {
        const int i = hid - 4;
        return KeyInfo{kLetterMac[i], hid + 61, kLetterX11[i], QString(QChar(u'A' + i))};
    }
    if (hid >= 30 && hid <= 39) {
        const int i = hid - 30;
        // Zero comes last in usage order but first among the Windows codes, hence the special
        // case: id 30 gives 49 and "1", id 39 gives 48 and, through (9 + 1) % 10, "0".
        return KeyInfo{kDigitMac[i], hid == 39 ? 48 : hid + 19, 10 + i, QString::number((i + 1) % 10)};
    }
    if (hid >= 58 && hid <= 69) {
        const int i = hid - 58;
        return KeyInfo{kFunctionMac[i], hid + 54, kFunctionX11[i], QStringLiteral("F%1").arg(hid - 57)};
    }
    for (const OtherKey &k : kOtherKeys) {
        if (k.hid == hid)
            return KeyInfo{k.codes.mac, k.codes.windows, k.codes.x11, QString::fromUtf8(k.codes.label)};
    }
    return std::nullopt;
}

const QString kChannel = QStringLiteral("quipnest/hotkey");

}  // namespace

// A mask of 0 is refused, so a key without a modifier can't become the shortcut.
bool DesktopHotkeyChord::valid() const { return modifiers >= 1 && modifiers <= 15 && keyInfo(hid).has_value(); }

std::optional<int> DesktopHotkeyChord::keyCode(Platform platform) const
{
    const auto info = keyInfo(hid);
    if (!info)
        return std::nullopt;
    switch (platform) {
    case Platform::mac:
        return info->mac;
    case Platform::windows:
        return info->windows;
    case Platform::x11:
        return info->x11;
    }
    return std::nullopt;
}

QString DesktopHotkeyChord::keyLabel() const
{
    const auto info = keyInfo(hid);
    return info ? info->label : QStringLiteral("?");
}

// The order of the modifiers is fixed by the tests, whatever order they were pressed in: mask 5
// with key 19 reads "Ctrl+Shift+P".
QString DesktopHotkeyChord::label() const
{
    QString out;
    if (modifiers & 1)
        out += QStringLiteral("Ctrl+");
    if (modifiers & 2)
        out += QStringLiteral("Alt+");
    if (modifiers & 4)
        out += QStringLiteral("Shift+");
    if (modifiers & 8)
        out += QStringLiteral("Super+");
    return out + keyLabel();
}

Json DesktopHotkeyChord::toJson() const { return Json{{"hid", hid}, {"modifiers", modifiers}}; }

// Checks only the shape. A well-formed chord can still name an unknown key or a bad mask, so
// callers must test valid() as well.
DesktopHotkeyChord DesktopHotkeyChord::fromJson(const Json &json)
{
    if (!json.is_object())
        throw AppError(AppError::Kind::format, QStringLiteral("a hot key is not an object"));
    const auto hid = json.find("hid");
    const auto modifiers = json.find("modifiers");
    if (hid == json.end() || !hid->is_number_integer() || modifiers == json.end() || !modifiers->is_number_integer())
        throw AppError(AppError::Kind::format,
                       QStringLiteral("a hot key needs whole numbers \"hid\" and \"modifiers\""));
    // Values far outside any key or mask are kept out of int range trouble; they stay invalid.
    const auto clampInt = [](const Json &v) {
        // Clamping comes before the narrowing cast, which could otherwise turn a huge number into
        // a plausible key: 5000000000 becomes 65536 and -7 becomes -1, and valid() refuses both.
        return static_cast<int>(std::clamp<qint64>(v.get<qint64>(), -1, 1 << 16));
    };
    return DesktopHotkeyChord{clampInt(*hid), clampInt(*modifiers)};
}

// Searches keyInfo() upwards from A (4) to the up arrow (82), the lowest and highest known ids, so
// the reverse mapping needs no table of its own.
std::optional<int> DesktopHotkeyChord::hidForX11KeyCode(int keyCode)
{
    for (int hid = 4; hid <= 82; ++hid) {
        const auto info = keyInfo(hid);
        if (info && info->x11 == keyCode)
            return hid;
    }
    return std::nullopt;
}

std::shared_ptr<PhraseStorage> DesktopHotkey::defaultStorage()
{
    return std::make_shared<FileStorage>(QStringLiteral("desktop_hotkey.json"));
}

DesktopHotkey::DesktopHotkey(BinaryMessenger *messenger, std::shared_ptr<PhraseStorage> storage, QObject *parent)
    : QObject(parent), m_channel(kChannel, messenger), m_storage(std::move(storage))
{
}

DesktopHotkey::~DesktopHotkey()
{
    // The handler is installed only by initialize(), so there is nothing to remove before that.
    if (m_initialized)
        m_channel.setMethodCallHandler({});
}

QCoro::Task<> DesktopHotkey::initialize()
{
    if (m_initialized)
        co_return;
    // Set before the first wait, so a second call made while the file is being read returns at
    // once instead of registering twice. It therefore means "begun", not "finished".
    m_initialized = true;
    QPointer<DesktopHotkey> self(this);
    // Installed before registration, so that a report arriving right after it finds a handler. The
    // host gets a success reply for every call, even an unknown method or one with no onCaptured
    // set.
    m_channel.setMethodCallHandler([self](const MethodCall &call, MethodResult result) {
        if (self && call.method == QLatin1String("captured") && self->onCaptured)
            self->onCaptured(self->m_current);
        result.success();
    });
    try {
        const std::optional<QString> text = co_await m_storage->read();
        if (!self)
            co_return;
        if (text) {
            const DesktopHotkeyChord saved = DesktopHotkeyChord::fromJson(jsonreading::parse(text->toStdString()));
            // A readable but invalid chord is passed over silently: the default stays and no error
            // is set.
            if (saved.valid())
                m_current = saved;
        }
    } catch (const std::exception &) {
        if (!self)
            co_return;
        m_error = QStringLiteral("load");
    }
    const DesktopHotkeyChord chord = m_current;
    const bool ok = co_await registerChord(chord);
    if (!self)
        co_return;
    m_registered = ok;
    emit changed();
}

// Sets m_error for the outcome but leaves m_current, m_registered and the changed() signal to the
// callers, which update them together.
QCoro::Task<bool> DesktopHotkey::registerChord(DesktopHotkeyChord chord)
{
    QPointer<DesktopHotkey> self(this);
    const Value message(
        Value::Map{{Value("hid"), Value(chord.hid)},
                   {Value("modifiers"), Value(chord.modifiers)},
                   {Value("keyCode"), Value(chord.keyCode(DesktopHotkeyChord::Platform::x11).value_or(-1))}});
    const QString method = QStringLiteral("register");
    Value reply;
    try {
        reply = co_await m_channel.invokeMethod(method, message);
    } catch (const std::exception &) {
        if (self)
            m_error = QStringLiteral("register");
        co_return false;
    }
    if (!self)
        co_return false;
    // Anything but a map with a boolean true under "success" counts as a refusal.
    if (reply.isMap() && reply["success"].isBool() && reply["success"].toBool()) {
        m_error.reset();
        co_return true;
    }
    m_error = reply["error"].toString() == QLatin1String("occupied") ? QStringLiteral("occupied")
                                                                     : QStringLiteral("register");
    co_return false;
}

QCoro::Task<bool> DesktopHotkey::save(DesktopHotkeyChord chord)
{
    // The test and the setting of m_saving have no wait between them, so two overlapping saves
    // can't both get through.
    if (m_saving || !chord.valid())
        co_return false;
    QPointer<DesktopHotkey> self(this);
    m_saving = true;
    emit changed();
    // Copied before the first wait; needed to go back if the write fails.
    const DesktopHotkeyChord previous = m_current;
    const bool wasRegistered = m_registered;
    try {
        // Registering comes before writing, so a chord the host refuses never reaches the file.
        // m_current is then unchanged and m_error already holds the reason.
        if (!co_await registerChord(chord)) {
            if (self) {
                m_saving = false;
                emit changed();
            }
            co_return false;
        }
        if (!self)
            co_return false;
        // The failure is carried out of the handler in a flag because C++ forbids co_await inside
        // a catch block, and going back needs another call to the host.
        bool written = true;
        try {
            const QString text = QString::fromStdString(chord.toJson().dump());
            co_await m_storage->write(text);
        } catch (const StorageError &) {
            written = false;
        }
        if (!self)
            co_return false;
        if (!written) {
            // Give the host back the old shortcut when it had one; otherwise the new one stays.
            bool restored = false;
            if (wasRegistered)
                restored = co_await registerChord(previous);
            if (!self)
                co_return false;
            m_current = restored ? previous : chord;
            m_registered = true;
            // Must follow the second registerChord(), which clears m_error on success or replaces
            // it on failure.
            m_error = QStringLiteral("save");
            m_saving = false;
            emit changed();
            co_return false;
        }
        m_current = chord;
        m_registered = true;
        m_saving = false;
        emit changed();
        co_return true;
    } catch (...) {
        // Reached by failures other than StorageError. Without the reset m_saving would stay true
        // and every later save would return false.
        if (self) {
            m_saving = false;
            emit changed();
        }
        throw;
    }
}

// Touches no member after the wait, so it needs no QPointer.
QCoro::Task<> DesktopHotkey::capture(bool enabled)
{
    const Value message(Value::Map{{Value("enabled"), Value(enabled)}});
    const QString method = QStringLiteral("capture");
    co_await m_channel.invokeMethod(method, message);
}
