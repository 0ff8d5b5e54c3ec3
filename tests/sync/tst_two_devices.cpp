// Two devices on one account, random edits on both sides between syncs, faults in the exchanges;
// after every quiet round both equal a reference model and no acknowledged edit is lost (see
// tests/support/two_device_harness.h). QUIPSTOW_TWO_DEVICE_SEED and QUIPSTOW_TWO_DEVICE_ROUNDS
// change the seed and the number of rounds (200 by default, well under two minutes on a small
// machine); bench/soak_two_devices runs the long soak.
#include "l10n/lang.h"
#include "support/loopback_service.h"
#include "support/test_env.h"
#include "support/two_device_harness.h"

#include <QtTest>

class TstTwoDevices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void randomEditsConverge()
    {
        Lang::setCurrent(AppLang::en);
        TestEnv env;
        LoopbackService service;
        QVERIFY2(!service.baseUrl().isEmpty(), qPrintable(service.error()));
        TwoDeviceOptions options;
        bool ok = false;
        const quint64 seed = qEnvironmentVariable("QUIPSTOW_TWO_DEVICE_SEED").toULongLong(&ok);
        if (ok)
            options.seed = seed;
        const int rounds = qEnvironmentVariableIntValue("QUIPSTOW_TWO_DEVICE_ROUNDS", &ok);
        options.rounds = ok ? rounds : 200;
        options.log = [](const QString &line) {
            if (line.startsWith("two devices") || line.startsWith("trace"))
                qInfo("%s", qPrintable(line));
        };
        const TwoDeviceResult result = runTwoDevices(service, env.root() + "/devices", options);
        QVERIFY2(result.ok, qPrintable(result.failure));
        QCOMPARE(result.rounds, options.rounds);
        QVERIFY(result.faults > 0);
    }
};

QTEST_MAIN(TstTwoDevices)
#include "tst_two_devices.moc"
