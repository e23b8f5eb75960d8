#pragma once

#include "tests/app/support/stub_synchroniser.h"

#include <QObject>
#include <QString>

#include <memory>

class JsObject;

namespace RavoSync::Test {

// The stub synchroniser as a page-script object ("StubDevice"), so that
// script tables can play the device and read what reached it: the calls as
// JSON, the device's answers from JSON, a reset that ends with a device id.
class StubDeviceScript : public QObject {
    Q_OBJECT
public:
    StubDeviceScript(JsObject* bridge, StubSynchroniser* stub);

    // [{"name": ..., "args": [...]}] in order; a byte array argument comes
    // as {"bytes": <Base64>}, a list as an array.
    Q_INVOKABLE QString calls() const;
    Q_INVOKABLE void clear();
    // Answers every request with a result after control returns to the
    // event loop: {"flags": "OK", "flagsFor": {"getEntries": "..."},
    // "fileData", "offlineData", "freeSpace", "entries": [...]}; a flags
    // text lists flag names as the pages see them.
    Q_INVOKABLE void play(const QString& answersJson);
    // No answers at all: requests only record.
    Q_INVOKABLE void silence();
    // Whether the answers play, answerReset and answerResetSteps set from
    // now on come inside the request call, as the provider answers a device
    // it does not know (the first of a reset's steps; the rest follow a turn
    // of the event loop apart), or after control returns to the event loop
    // (the default).
    Q_INVOKABLE void answerInside(bool inside);
    // A reset request is answered as the program answers it: with flags
    // holding OK the window's device, when the window awaits it, leaves and
    // then comes back as deviceId (else only the answer comes); with any
    // other flags only the refusal comes, naming deviceId, with keptBackup
    // as the folder that holds the device's data.
    Q_INVOKABLE void answerReset(const QString& deviceId, const QString& flagsText,
                                 const QString& keptBackup = QString());
    // A reset request answered only by the device's own signs, in order and
    // each after control returns to the event loop: "left" (deviceId
    // leaves, heard only by a window that awaits it) or "back" (deviceId is
    // back, OK), as in "back,left,back" or "left"; an empty text gives none.
    Q_INVOKABLE void answerResetSteps(const QString& deviceId, const QString& steps);
    // Whether every step of the last such answer was played (true when none
    // was asked for).
    Q_INVOKABLE bool resetStepsPlayed() const;

    // Whether the bridge's signal of that name (a page signal such as
    // "SIGNAL_fileRead") has any receiver left.
    Q_INVOKABLE bool connected(const QString& signalName) const;

private:
    JsObject* m_bridge;
    StubSynchroniser* m_stub;
    StubSynchroniser::When m_when = StubSynchroniser::When::Later;
    // The steps of the last answerResetSteps not yet played.
    std::shared_ptr<int> m_stepsLeft = std::make_shared<int>(0);
};

} // namespace RavoSync::Test
