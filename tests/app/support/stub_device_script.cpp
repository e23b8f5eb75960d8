/*
 * Connects the stub synchroniser to page scripts. calls() turns the stub's recorded calls into
 * JSON, play() parses a JSON description into the stub's device answers, and answerReset and
 * answerResetSteps register "doReset" handlers that drive the bridge's slots as the device would.
 * The timing chosen by answerInside is read when an answer is registered, not when it is played.
 * answerResetSteps shares a counter with its handler, which lets resetStepsPlayed see how far the
 * steps got. connected() checks the bridge's own signals for receivers.
 */
#include "tests/app/support/stub_device_script.h"

#include "app/bridge/jsobject.h"
#include "connectlib/common/common.h"
#include "tests/app/support/stub_synchroniser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>

namespace RavoSync::Test {

namespace {

// The flags a text names, by the names the pages see.
ConnectLib::CPStateFlags flagsFromText(const QString& text)
{
    // Tries bits 0 to 30 one at a time, asks for each bit's name, and sets the bit when any
    // comma-separated, trimmed entry equals that name. Entries that match no single bit are
    // ignored, and an empty text gives no flags.
    ConnectLib::CPStateFlags flags;
    const QStringList names = text.split(QLatin1Char(','));
    for (int bit = 0; bit < 31; ++bit) {
        const auto flag = static_cast<ConnectLib::CPStateFlag>(1 << bit);
        const QString name = ConnectLib::Common::stringFromStateFlags(flag);
        // Bits without a name cannot be asked for by a page, so they are skipped.
        if (name.isEmpty())
            continue;
        for (const QString& wanted : names) {
            if (wanted.trimmed() == name)
                flags |= flag;
        }
    }
    return flags;
}

// Reads QObject's protected isSignalConnected through a member pointer
// named in a derived class.
struct SignalProbe : QObject {
    static bool isConnected(const QObject* object, const QMetaMethod& signal)
    {
        // The pointer is taken in the derived class, where the protected member is accessible, but
        // it is typed as a pointer to a QObject member, so it can be applied to any QObject.
        bool (QObject::*connected)(const QMetaMethod&) const = &SignalProbe::isSignalConnected;
        return (object->*connected)(signal);
    }
};

// Byte arrays become Base64 inside an object, string lists become arrays and bools stay bools;
// every other type goes through toString, so numbers arrive as text.
QJsonValue argumentJson(const QVariant& value)
{
    if (value.userType() == QMetaType::QByteArray)
        return QJsonObject{{"bytes", QString::fromLatin1(value.toByteArray().toBase64())}};
    if (value.userType() == QMetaType::QStringList)
        return QJsonArray::fromStringList(value.toStringList());
    if (value.userType() == QMetaType::Bool)
        return value.toBool();
    return value.toString();
}

// What the program answers a reset with: the worker's refusal, or the
// device leaving and coming back. A window that awaits the device hears of
// both from its synchroniser; one that does not loses the device's
// variables as it leaves, so it hears only the answer.
void answerTheReset(JsObject* bridge, const QString& deviceId, ConnectLib::CPStateFlags flags,
                    const QString& keptBackup)
{
    // The current device id is read before any slot runs, because the disappearance below can
    // clear the window's device variables.
    const QString gone = bridge->SLOT_getVariable(QStringLiteral("tcdeviceid"));
    // With OK missing, only the refusal is delivered, naming the new id and the kept backup
    // folder.
    if (!flags.testFlag(ConnectLib::OK)) {
        bridge->SLOT_resetNotDone(deviceId, flags, keptBackup);
        return;
    }
    if (!bridge->awaitsDevice(gone)) {
        bridge->SLOT_continueWithDevice(deviceId, flags);
        return;
    }
    // The id variable holds hex text, so it is parsed base 16; for example "4242" becomes 0x4242.
    bridge->SLOT_tcDisappeared(ConnectLib::TCData(
        gone.toULongLong(nullptr, 16), QString(),
        bridge->SLOT_getVariable(QStringLiteral("tcmodel")), true, QStringLiteral("HID"), QString(),
        QString(), QString(), QString(), QString(), ConnectLib::OK));
    // The return is deferred one turn of the event loop. QPointer turns it into a no-op if the
    // bridge is destroyed in the meantime.
    QPointer<JsObject> alive = bridge;
    QTimer::singleShot(0, bridge, [alive, deviceId, flags] {
        if (alive)
            alive->SLOT_continueWithDevice(deviceId, flags);
    });
}

// The device's signs after a reset request, one per turn of the event loop;
// left counts those not yet played. A window that no longer awaits the
// device loses it as it leaves, as in answerTheReset, and hears no more.
void playResetSteps(QPointer<JsObject> bridge, const QString& deviceId, QStringList steps,
                    std::shared_ptr<int> left)
{
    *left = bridge ? steps.size() : 0;
    // The counter was set to the number of steps still queued, or to 0 when the bridge is gone.
    // For "back,left" it reads 2, then 1 after "back", then 0 after "left", and the third call
    // finds no steps left and ends.
    if (steps.isEmpty() || !bridge)
        return;
    // Entries are trimmed, so "back, left" works. An unknown entry is consumed without any effect.
    const QString step = steps.takeFirst().trimmed();
    --*left;
    if (step == QLatin1String("left") && bridge->awaitsDevice(deviceId)) {
        bridge->SLOT_tcDisappeared(ConnectLib::TCData(
            deviceId.toULongLong(nullptr, 16), QString(),
            bridge->SLOT_getVariable(QStringLiteral("tcmodel")), true, QStringLiteral("HID"),
            QString(), QString(), QString(), QString(), QString(), ConnectLib::OK));
    } else if (step == QLatin1String("back")) {
        bridge->SLOT_continueWithDevice(deviceId, ConnectLib::OK);
    }
    // Each step schedules the next with its own copy of the remaining list, so steps play one per
    // turn of the event loop for as long as the bridge lives.
    QTimer::singleShot(0, bridge, [bridge, deviceId, steps, left] {
        playResetSteps(bridge, deviceId, steps, left);
    });
}

} // namespace

StubDeviceScript::StubDeviceScript(JsObject* bridge, StubSynchroniser* stub)
    : m_bridge(bridge)
    , m_stub(stub)
{
}

QString StubDeviceScript::calls() const
{
    QJsonArray list;
    for (const StubSynchroniser::Call& call : m_stub->calls()) {
        QJsonArray arguments;
        for (const QVariant& argument : call.arguments)
            arguments.append(argumentJson(argument));
        list.append(QJsonObject{{"name", call.name}, {"args", arguments}});
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

bool StubDeviceScript::connected(const QString& signalName) const
{
    const QMetaObject* meta = m_bridge->metaObject();
    // Only methods from methodOffset upward are checked, which means signals the bridge's own
    // class declares, not inherited ones.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal &&
            QString::fromLatin1(method.name()) == signalName &&
            SignalProbe::isConnected(m_bridge, method))
            return true;
    }
    return false;
}

void StubDeviceScript::clear()
{
    m_stub->clearCalls();
}

void StubDeviceScript::play(const QString& answersJson)
{
    const QJsonObject given = QJsonDocument::fromJson(answersJson.toUtf8()).object();
    StubSynchroniser::DeviceAnswers answers;
    // When "flags" is absent the default is "OK".
    answers.flags =
        flagsFromText(given.value(QStringLiteral("flags")).toString(QStringLiteral("OK")));
    const QJsonObject own = given.value(QStringLiteral("flagsFor")).toObject();
    // Per-request flags, keyed by the name of the request they override.
    for (auto it = own.begin(); it != own.end(); ++it)
        answers.flagsFor[it.key()] = flagsFromText(it.value().toString());
    answers.fileData = given.value(QStringLiteral("fileData")).toString();
    answers.offlineData = given.value(QStringLiteral("offlineData")).toString();
    // JSON numbers are doubles, so free space above 2^53 bytes loses precision on the way in.
    answers.freeSpace =
        static_cast<qulonglong>(given.value(QStringLiteral("freeSpace")).toDouble());
    for (const QJsonValue& entry : given.value(QStringLiteral("entries")).toArray())
        answers.entries.append(entry.toString());
    // The stub is given the timing in force now; a later answerInside does not change answers
    // already played.
    m_stub->playDevice(m_when, answers);
}

void StubDeviceScript::silence()
{
    m_stub->clearAnswers();
}

void StubDeviceScript::answerInside(bool inside)
{
    m_when = inside ? StubSynchroniser::When::Inside : StubSynchroniser::When::Later;
}

void StubDeviceScript::answerReset(const QString& deviceId, const QString& flagsText,
                                   const QString& keptBackup)
{
    const ConnectLib::CPStateFlags flags = flagsFromText(flagsText);
    m_stub->answer(QStringLiteral("doReset"), m_when,
                   [deviceId, flags, keptBackup](JsObject* bridge, const QVariantList&) {
                       answerTheReset(bridge, deviceId, flags, keptBackup);
                   });
}

void StubDeviceScript::answerResetSteps(const QString& deviceId, const QString& steps)
{
    // SkipEmptyParts means that an empty text, or stray commas, add no steps, so an empty text
    // leaves the counter at 0.
    const QStringList each = steps.split(QLatin1Char(','), Qt::SkipEmptyParts);
    *m_stepsLeft = int(each.size());
    // The handler captures the same shared counter the object keeps, so resetStepsPlayed sees the
    // handler's progress, and a later answerResetSteps resets that same counter.
    m_stub->answer(QStringLiteral("doReset"), m_when,
                   [deviceId, each, left = m_stepsLeft](JsObject* bridge, const QVariantList&) {
                       playResetSteps(bridge, deviceId, each, left);
                   });
}

bool StubDeviceScript::resetStepsPlayed() const
{
    return *m_stepsLeft == 0;
}

} // namespace RavoSync::Test
